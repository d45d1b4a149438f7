/*
 * Runs the BT search against a fake tracker site and checks the requests it sends, the names it
 * returns and the notes it leaves when it has to skip. One handler plays both roles of
 * torrents.php: a request with a searchstr gets the list of group links, any other gets the page
 * of the group in its id. The second test also calls the page parser and the search term resolver
 * directly, without a site.
 */
#include "trackers/impl/bt/dupe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"

namespace pomex::trackers::impl::bt {
namespace {

using dupechecking::PageFakeSite;
using dupechecking::PageHTML;
using dupechecking::PageMemoryLogger;

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// Group g holds a disc row with only a folder path and an encode row with both a folder and a file
// table, so the name picked shows which rule was used.
std::string btGroupPage(int g) {
  std::string discRow = Sprintf(
      "<tr id='torrent%d1'><td><a onclick='gtoggle(1)'>Blu-ray BD50</a></td></tr>"
      "<tr id='files_%d1'><td><div class='filelist_path'> /Example.%d.BluRay/ </div></td></tr>",
      g, g, g);
  std::string encodeRow = Sprintf(
      "<tr id='torrent%d2'><td><a onclick='gtoggle(2)'>1080p x264</a></td></tr>"
      "<tr id='files_%d2'><td><div class='filelist_path'>/Folder.%d/</div><table class='filelist_table'>"
      "<tr class='colhead_dark'><td>Name</td></tr><tr><td> Example.%d.1080p.mkv </td></tr><tr><td>extra.nfo</td></tr>"
      "</table></td></tr>",
      g, g, g, g);
  // This row has no number in its id and no files row after it, and the expected names leave it
  // out.
  std::string noise = "<tr id='torrent_x'><td><a onclick='gtoggle(9)'>x</a></td></tr>";
  return PageHTML("<table>" + discRow + encodeRow + noise + "</table>");
}

TEST(BTSearch, ReadsEveryGroupFiveAtATime) {
  PageFakeSite site("BT");
  std::string links;
  for (int g = 1; g <= 7; ++g) links += Sprintf("<a href='torrents.php?id=%d'>g</a>", g);
  // Group 1 is linked three times in all, once with a torrentid, to show that links are reduced to
  // distinct groups.
  links += "<a href='torrents.php?id=1'>again</a><a href='torrents.php?id=1&torrentid=5'>single</a>";
  std::atomic<int> inFlight{0}, peak{0};
  site.server.Handle("GET", "/torrents.php", [&](const RecordedRequest& req) {
    if (!req.QueryValue("searchstr").empty()) {
      return FakeResponse::Text(PageHTML("<table id='torrent_table'><tr><td>" + links + "</td></tr></table>"));
    }
    int now = ++inFlight;
    int seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once peak is at least now, even when
    // handlers overlap.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // Holding each request open makes parallel fetches overlap; without it the peak could stay low
    // whatever the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    --inFlight;
    int g = std::stoi(req.QueryValue("id"));
    // One failing group must cost only a log line, not the names from the other six.
    if (g == 7) return FakeResponse::Text("gone", 404);
    return FakeResponse::Text(btGroupPage(g));
  });
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 99;
  auto logger = std::make_shared<PageMemoryLogger>();
  site.env.logger = logger;
  auto r = SearchBT(Context::Background(), site.env, m);
  EXPECT_EQ(logger->Lines(),
            std::vector<std::string>{"BT group link request returned non-success status 404 for torrents.php?id=7"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(site.server.RequestCount(), 8u);  // the search and seven distinct groups
  EXPECT_LE(peak.load(), static_cast<int>(kBTGroupFetches));
  std::vector<std::string> names;
  for (const auto& e : r->entries) names.push_back(e.Name);
  // Both lists are sorted, so the check does not depend on the order in which groups are returned.
  std::sort(names.begin(), names.end());
  std::vector<std::string> want;
  for (int g = 1; g <= 6; ++g) {
    want.push_back(Sprintf("Example.%d.1080p.mkv", g));
    want.push_back(Sprintf("Example.%d.BluRay", g));
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  // The numeric id 99 is padded to seven digits behind tt.
  EXPECT_EQ(site.server.Requests()[0].QueryValue("searchstr"), "tt0000099");
}

TEST(BTSearch, SeasonPacksGiveFoldersAndTermsAndSkips) {
  auto doc = web::ParseHTML(btGroupPage(3));
  // For a season pack the encode row gives its folder too, not its first file.
  EXPECT_EQ(processBTGroupPage(*doc, true), (std::vector<std::string>{"Example.3.BluRay", "Folder.3"}));

  api::PreparedMetadata anime;
  anime.Anime = true;
  api::TMDBMetadata tmdb;
  tmdb.Title = "Tmdb Title";
  anime.ExternalMetadata.TMDB = tmdb;
  EXPECT_EQ(resolveBTSearchTerm(anime), "Tmdb Title");
  api::TVDBMetadata tvdb;
  tvdb.NameEnglish = "English Name";
  anime.ExternalMetadata.TVDB = tvdb;
  // With both providers present, the English TVDB name outranks the TMDB title.
  EXPECT_EQ(resolveBTSearchTerm(anime), "English Name");

  PageFakeSite site("BT");
  site.server.Respond("GET", "/torrents.php", FakeResponse::Redirect("/login.php"));
  site.server.Respond("GET", "/login.php", FakeResponse::Text(PageHTML("login")));
  api::PreparedMetadata film;
  film.ExternalIDs.IMDBID = 5;
  EXPECT_EQ(SearchBT(Context::Background(), site.env, film)->notes,
            std::vector<std::string>{"skip: BT authentication required"});
  // The IMDb id is cleared as well, yet the note expected is the one about cookies.
  site.FailCookies();
  film.ExternalIDs.IMDBID = 0;
  EXPECT_EQ(SearchBT(Context::Background(), site.env, film)->notes,
            std::vector<std::string>{"skip: missing valid BT cookies"});
}

}  // namespace
}  // namespace pomex::trackers::impl::bt
