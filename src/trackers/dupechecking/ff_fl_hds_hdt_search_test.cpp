/*
 * Runs the four searches against a fake site and checks the parsed entries, the query parameters
 * sent and the skip notes. Handlers registered on the site's server supply canned pages, and its
 * request log shows how often and with what query a search called. Responses and cookies are
 * replaced between the steps of a test, so the order of its statements matters.
 */
#include "trackers/dupechecking/ff_fl_hds_hdt_search.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"

namespace pomex::trackers::dupechecking {
namespace {

using testing::FakeResponse;
using testing::RecordedRequest;

// The default resolution passes the HDS and HDT gate, and ID 4242 appears in queries as tt0004242.
// ReleaseName is not set, so clearing the title leaves no search term to fall back on.
api::PreparedMetadata classicFilm(std::string res = "1080p") {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 4242;
  m.ExternalIDs.Category = "MOVIE";
  m.Release.Title = "Example";
  m.Release.Resolution = std::move(res);
  return m;
}

std::vector<std::string> classicNames(const SearchResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back(e.Name);
  return out;
}

TEST(FFSearch, ReadsEachGroupPageOnce) {
  PageFakeSite site("FF");
  site.server.Handle("GET", "/torrents.php", [](const RecordedRequest& req) {
    // One path serves both the search and the group pages, so the id parameter tells them apart:
    // 10 gives a group page, 11 fails, and no id gives the result page.
    if (req.QueryValue("id") == "10") {
      return FakeResponse::Text(
          PageHTML("<table><tr id='torrent55'><td><a onclick='gtoggle(55)'> Example.1080p.BluRay </a>"
                   "</td></tr><tr id='group55'><td><a onclick='gtoggle(1)'>not a torrent row</a></td></tr>"
                   "<tr id='torrent56'><td>no toggle</td></tr></table>"));
    }
    if (req.QueryValue("id") == "11") return FakeResponse::Text("gone", 404);
    return FakeResponse::Text(
        PageHTML("<a href='torrents.php?id=10'>G</a><a href='/torrents.php?id=10'>G</a>"
                 "<a href='torrents.php?id=10&torrentid=3'>t</a><a href='torrents.php?id=11'>H</a>"));
  });
  auto r = SearchFF(Context::Background(), site.env, classicFilm());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(classicNames(*r), std::vector<std::string>{"Example.1080p.BluRay"});
  EXPECT_EQ(r->entries[0].ID, "10");
  EXPECT_EQ(r->entries[0].Link, site.server.URL("/torrents.php?id=10"));
  EXPECT_EQ(site.server.RequestCount(), 3u);  // result page, group 10 once, group 11
  EXPECT_EQ(site.server.Requests()[0].QueryValue("searchstr"), "tt0004242");

  auto noID = classicFilm();
  noID.ExternalIDs.IMDBID = 0;
  // Cookies fail as well here, so the expected note proves that the ID check runs first.
  site.FailCookies();
  EXPECT_EQ(SearchFF(Context::Background(), site.env, noID)->notes,
            std::vector<std::string>{"skip: missing IMDb ID for FF dupe search"});
}

TEST(FLSearch, TitlesWinAndExtraParametersAreNotResults) {
  PageFakeSite site("FL");
  std::string host;
  // Replaces the cookie source to capture the domain it is asked for. The empty list is still a
  // success, so the search goes on.
  site.env.cookies = [&host](const Context&, const std::string&,
                             const std::string& h) -> Result<std::vector<web::Cookie>> {
    host = h;
    return std::vector<web::Cookie>{};
  };
  // Link 7 has a fuller title attribute than its text, link 8 carries an extra parameter, and link
  // 9 has no title and falls back to its text.
  site.server.Respond(
      "GET", "/browse.php",
      FakeResponse::Text(PageHTML("<a href='details.php?id=7' title=' Example.2019.1080p.BluRay.x264-GRP '>"
                                  "Example.2019.1080p...</a><a href='details.php?id=8&hit=1'>x</a>"
                                  "<a href='details.php?id=9'>Example.720p</a>")));
  auto r = SearchFL(Context::Background(), site.env, classicFilm());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(classicNames(*r), (std::vector<std::string>{"Example.2019.1080p.BluRay.x264-GRP", "Example.720p"}));
  EXPECT_EQ(r->entries[0].ID, "7");
  EXPECT_EQ(host, ".filelist.io");
  auto req = site.server.LastRequest();
  EXPECT_EQ(req->QueryValue("searchin"), "3");
  EXPECT_EQ(req->QueryValue("cat"), "4");

  auto byTitle = classicFilm();
  byTitle.ExternalIDs.IMDBID = 0;
  ASSERT_TRUE(SearchFL(Context::Background(), site.env, byTitle).has_value());
  EXPECT_EQ(site.server.LastRequest()->QueryValue("searchin"), "0");
  EXPECT_EQ(site.server.LastRequest()->QueryValue("search"), "Example");
  byTitle.Release.Title = "";
  EXPECT_EQ(SearchFL(Context::Background(), site.env, byTitle)->notes,
            std::vector<std::string>{"skip: missing FL search query"});
}

// Builds a page whose menu link with id 999 stands before the marker and must not become an entry.
// The first lista cell of each row holds "x", so the size has to come from the second. Page 1, row
// 0 is named Example.1.0.
std::string hdsPage(int page, int rows, bool next) {
  std::string out =
      "<html><body><div>menu <a href='index.php?page=torrent-details&id=999'>outside</a></div>"
      "Show/Hide Categories<table>";
  for (int i = 0; i < rows; ++i) {
    out += Sprintf(
        "<tr><td class='lista'>x</td><td><a href='index.php?page=torrent-details&id=%d%d'>Example.%d.%d</a></td>"
        "<td class='lista'>4.37 GiB</td></tr>",
        page, i, page, i);
  }
  if (next) out += Sprintf("<a href='index.php?page=torrents&pages=%d'>Next</a>", page + 1);
  return out + "</table></body></html>";
}

TEST(HDSSearch, FollowsPagesAfterTheCategoryBox) {
  PageFakeSite site("HDS");
  site.server.Handle("GET", "/index.php", [](const RecordedRequest& req) {
    int page = std::stoi(req.QueryValue("pages"));
    // Pages 0 and 1 have two rows each and page 2 has none, yet each offers a next link, so only
    // the missing rows can stop the walk.
    return FakeResponse::Text(hdsPage(page, page < 2 ? 2 : 0, true));
  });
  auto r = SearchHDS(Context::Background(), site.env, classicFilm("720p"));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 4u);
  EXPECT_EQ(r->entries[0].Name, "Example.0.0");
  // 4.37 GiB is 4692251770.88 bytes; adding 0.5 before the cast rounds it to 4692251771.
  EXPECT_EQ(r->entries[0].SizeBytes, static_cast<int64_t>(4.37 * 1073741824.0 + 0.5));
  EXPECT_EQ(site.server.RequestCount(), 3u);  // the third page added nothing

  site.server.Handle("GET", "/index.php", [](const RecordedRequest& req) {
    // Pages 0 and 1 succeed before this failure, and the test expects their entries to be given up
    // for the note.
    if (req.QueryValue("pages") == "2") return FakeResponse::Text("", 500);
    return FakeResponse::Text(hdsPage(0, 1, true));
  });
  EXPECT_EQ(SearchHDS(Context::Background(), site.env, classicFilm())->notes,
            std::vector<std::string>{"skip: HDS search failed"});
  site.server.Handle("GET", "/index.php",
                     [](const RecordedRequest&) { return FakeResponse::Text(hdsPage(0, 1, true) + "<a>"); });
  site.server.Respond("GET", "/index.php", FakeResponse::Text(PageHTML("login")));
  // The page has no category marker, which ends the search with neither entries nor a skip note.
  r = SearchHDS(Context::Background(), site.env, classicFilm());
  EXPECT_TRUE(r->entries.empty() && r->notes.empty());
}

TEST(HDTSearch, GatesAndRows) {
  PageFakeSite site("HDT");
  // The result table sits inside a layout table, so both rows contain the link. The first cell of
  // the class holds no size, and the second spells the class in another case but must still match.
  site.server.Respond("GET", "/torrents.php",
                      FakeResponse::Text(PageHTML(
                          "<table><tr><td><table><tr><td><a href='details.php?id=1&x'>Example.1080p.BluRay</a></td>"
                          "<td class='mainblockcontent'>n/a</td>"
                          "<td class='MainBlockContent'>12.5 GB</td></tr></table></td></tr></table>")));
  for (std::string res : {"576p", "480p", "1080P"}) {
    EXPECT_EQ(SearchHDT(Context::Background(), site.env, classicFilm(res))->notes,
              std::vector<std::string>{"skip: resolution below HDT dupe-check minimum"});
    EXPECT_EQ(SearchHDS(Context::Background(), site.env, classicFilm(res))->notes,
              std::vector<std::string>{"skip: resolution below HDS dupe-check minimum"});
  }
  EXPECT_EQ(site.server.RequestCount(), 0u);
  auto r = SearchHDT(Context::Background(), site.env, classicFilm());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 2u);  // the layout table's row and the result row
  EXPECT_EQ(r->entries[1].SizeText, "12.5 GB");
  EXPECT_EQ(site.server.LastRequest()->QueryValue("options"), "2");
  auto blank = classicFilm();
  blank.ExternalIDs.IMDBID = 0;
  blank.Release.Title = "";
  ASSERT_TRUE(SearchHDT(Context::Background(), site.env, blank).has_value());
  EXPECT_EQ(site.server.LastRequest()->QueryValue("options"), "3");
  auto query = site.server.LastRequest()->query;
  EXPECT_NE(std::find(query.begin(), query.end(), std::pair<std::string, std::string>{"search", ""}), query.end());
  site.FailCookies();
  EXPECT_EQ(SearchHDT(Context::Background(), site.env, classicFilm())->notes,
            std::vector<std::string>{"skip: missing valid HDT cookies"});
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
