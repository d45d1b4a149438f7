/*
 * Runs the ASC search against a local fake server, which serves one search page and then a
 * file-list page for each result that is not a disc. The cases share ASCSite, which points the
 * site's fixed address at that server, and ascItem and ascFilm, which build result rows and the
 * film searched for. They check how entries are named, how many file-list fetches overlap, what a
 * cancelled context leaves behind, which addresses are asked, and which notes a skipped search
 * returns.
 */
#include "trackers/impl/asc/dupe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/format.h"
#include "endpoints/override_for_test.h"
#include "trackers/dupechecking/azfamily_env_test.h"
#include "trackers/impl/asc/adapter.h"

namespace pomex::trackers::impl::asc {
namespace {

using dupechecking::PageFakeSite;
using dupechecking::PageHTML;
using dupechecking::PageMemoryLogger;

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// The search's pages come from the site's fixed address; the `url` setting names a dead one.
struct ASCSite {
  // Declared before the override, whose initializer reads this server's address. Members are
  // destroyed in reverse order, so the override ends while the server still exists.
  PageFakeSite site{"ASC"};
  endpoints::testing::ScopedOverride fixed{kSiteEndpoint, site.server.BaseURL()};
  ASCSite() { site.Cfg("ASC").URL = "http://127.0.0.1:1"; }
};

// The size badge comes last and carries the extra class "badge-info"; an empty size leaves it out.
std::string ascItem(const std::string& href, const std::vector<std::string>& badges, const std::string& size = "") {
  std::string out = "<li class='list-group-item dark-gray'><a href='" + href + "'>details</a>";
  for (const auto& b : badges) out += "<span class='badge'>" + b + "</span>";
  if (!size.empty()) out += "<span class='badge badge-info'>" + size + "</span>";
  return out + "</li>";
}

// The numeric id is padded to seven digits when it is asked for: 12345 becomes "tt0012345".
api::PreparedMetadata ascFilm() {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 12345;
  m.Release.Title = "Example";
  return m;
}

TEST(ASCSearch, DiscsFromBadgesOthersFromFileLists) {
  ASCSite fake;
  PageFakeSite& site = fake.site;
  std::string items = ascItem("torrents-details.php?id=1", {"2019", "4K", "BD50", "hevc", "TrueHD Atmos"}, "45.2 GB") +
                      ascItem("/torrents-details.php?id=1", {"BD25"}) +  // the same torrent again
                      ascItem("torrents-details.php?id=2", {"BD25"}) +
                      "<li class='list-group-item dark-gray'>no link</li>";
  for (int i = 10; i < 22; ++i) items += ascItem(Sprintf("torrents-details.php?id=%d", i), {"1080p", "x264"}, "2 GB");
  site.server.Respond("GET", "/busca-filmes.php", FakeResponse::Text(PageHTML("<ul>" + items + "</ul>")));
  // Counts the file-list requests being answered at once and keeps the highest count seen, for the
  // limit checked below.
  std::atomic<int> inFlight{0}, peak{0};
  site.server.Handle("GET", "/torrents-arquivos.php", [&](const RecordedRequest& req) {
    int now = ++inFlight;
    int seen = peak.load();
    // A failed exchange reloads the current peak into seen, so the loop ends once the peak is at
    // least this request's count.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // Holds the request open so that parallel fetches overlap; with instant replies the peak could
    // stay at 1 and the limit would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    --inFlight;
    // Id 21 gets a page without a list item, which leads to the "N/A" name and the logged line
    // below.
    if (req.QueryValue("id") == "21") return FakeResponse::Text(PageHTML("<p>nothing</p>"));
    return FakeResponse::Text(
        PageHTML("<ul><li class='list-group-item'> <i></i> Example." + req.QueryValue("id") + ".mkv</li></ul>"));
  });
  auto logger = std::make_shared<PageMemoryLogger>();
  site.env.logger = logger;
  auto r = SearchASC(Context::Background(), site.env, ascFilm());
  ASSERT_TRUE(r.has_value());
  // Ids 1 and 2 give two disc entries and ids 10 to 21 give twelve; the repeated id 1 and the row
  // without a link add none.
  ASSERT_EQ(r->entries.size(), 14u);
  EXPECT_EQ(logger->Lines(), std::vector<std::string>{"ASC filename not found in response for ID 21"});
  // The badge "4K" is named "2160p" and the codec texts are upper-cased; in the second disc's name
  // each missing badge holds its place as "N/A".
  EXPECT_EQ(r->entries[0].Name, "Example 2019 2160p BD50 HEVC TRUEHD ATMOS");
  EXPECT_EQ(r->entries[0].SizeText, "45.2 GB");
  EXPECT_EQ(r->entries[0].Link, site.server.URL("/torrents-details.php?id=1"));
  EXPECT_EQ(r->entries[1].Name, "Example N/A N/A BD25 N/A N/A");
  // Sorted first, so that the check does not depend on the order in which the parallel fetches
  // finish.
  std::vector<std::string> names;
  for (size_t i = 2; i < r->entries.size(); ++i) names.push_back(r->entries[i].Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.front(), "Example.10.mkv");
  EXPECT_EQ(std::count(names.begin(), names.end(), "N/A"), 1);
  EXPECT_LE(peak.load(), static_cast<int>(kASCDetailFetches));
  EXPECT_EQ(site.server.Requests()[0].raw_query, "search=&imdb=tt0012345");
}

TEST(ASCSearch, CancelStartsNoFurtherFileLists) {
  ASCSite fake;
  PageFakeSite& site = fake.site;
  std::string items = ascItem("torrents-details.php?id=1", {"BD25"});
  for (int i = 10; i < 30; ++i) items += ascItem(Sprintf("torrents-details.php?id=%d", i), {"1080p"});
  site.server.Respond("GET", "/busca-filmes.php", FakeResponse::Text(PageHTML("<ul>" + items + "</ul>")));
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The first file-list request cancels the search from inside the handler. The capture gives the
  // handler its own copy of cancel, which is a structured binding here.
  site.server.Handle("GET", "/torrents-arquivos.php", [&, cancel = cancel](const RecordedRequest&) {
    cancel();
    FakeResponse r = FakeResponse::Text(PageHTML("<ul><li class='list-group-item'>late.mkv</li></ul>"));
    // The delay keeps the replies outstanding when the cancel takes effect, with most of the
    // twenty tasks not yet started.
    r.delay = std::chrono::milliseconds(200);
    return r;
  });
  auto r = SearchASC(ctx, site.env, ascFilm());
  ASSERT_TRUE(r.has_value());
  ASSERT_GE(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Name, "Example N/A N/A BD25 N/A N/A");
  // Only the fetches already running add (unnamed) entries.
  EXPECT_LE(r->entries.size(), 1u + kASCDetailFetches);
  EXPECT_LE(site.server.RequestCount(), 1u + kASCDetailFetches);
}

TEST(ASCSearch, AddressesAndSkips) {
  api::PreparedMetadata anime;
  anime.Anime = true;
  anime.Release.Title = "Some Anime";
  // Anime is searched by title on another page, without an IMDb id; the space is sent as "+".
  EXPECT_EQ(buildASCSearchURL("https://a", anime), "https://a/torrents-search.php?search=Some+Anime");
  api::PreparedMetadata show = ascFilm();
  show.EpisodeInt = 3;
  // An episode without a season is written with season 00, while a season without an episode gives
  // "S12" alone.
  EXPECT_EQ(buildASCSearchURL("https://a", show), "https://a/busca-series.php?search=S00E03&imdb=tt0012345");
  show.EpisodeInt = 0;
  show.SeasonInt = 12;
  EXPECT_EQ(resolveASCSeasonEpisode(show), "S12");
  api::PreparedMetadata text;
  api::IMDBMetadata im;
  // With no numeric id set, the id's text form is used, trimmed.
  im.IMDbIDText = " tt0012345 ";
  text.ExternalMetadata.IMDB = im;
  EXPECT_EQ(resolveASCIMDb(text), "tt0012345");
  EXPECT_EQ(absolutizeASCLink("https://a", "https://b/x"), "https://b/x");
  // The id need not be the first parameter, and it ends at the next "&".
  EXPECT_EQ(parseASCTorrentID("torrents-details.php?x=1&id=77&y"), "77");

  ASCSite fake;
  PageFakeSite& site = fake.site;
  site.server.Respond("GET", "/busca-filmes.php", FakeResponse::Text("", 503));
  // A refused page is reported as a note on a successful result, not as an error, so the result
  // can be dereferenced here.
  EXPECT_EQ(SearchASC(Context::Background(), site.env, ascFilm())->notes,
            std::vector<std::string>{"skip: ASC search returned non-success status"});
  site.env.cookies = [](const Context&, const std::string&, const std::string&) -> Result<std::vector<web::Cookie>> {
    return std::vector<web::Cookie>{};
  };
  EXPECT_EQ(SearchASC(Context::Background(), site.env, ascFilm())->notes,
            std::vector<std::string>{"skip: missing valid ASC cookies"});
  // The cookie source still returns none, so this note shows that the IMDb id is checked before
  // the cookies.
  EXPECT_EQ(SearchASC(Context::Background(), site.env, api::PreparedMetadata{})->notes,
            std::vector<std::string>{"skip: missing IMDb ID for ASC dupe search"});
}

}  // namespace
}  // namespace pomex::trackers::impl::asc
