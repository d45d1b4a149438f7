/*
 * Runs SearchFF against a fake site whose one handler plays both the result page and the group
 * pages, told apart by the id query value. It checks which links and rows are taken, how many
 * requests go out, and which skip note a missing IMDb id gives.
 */
#include "trackers/impl/ff/dupe.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"
#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::ff {
namespace {

using dupechecking::classicFilm;
using dupechecking::PageFakeSite;
using dupechecking::PageHTML;
using dupechecking::testfixture::names;

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

TEST(FFSearch, ReadsEachGroupPageOnce) {
  PageFakeSite site("FF");
  site.server.Handle("GET", "/torrents.php", [](const RecordedRequest& req) {
    if (req.QueryValue("id") == "10") {
      // Of these three rows just torrent55 counts: group55 has the wrong id prefix, and torrent56
      // has no gtoggle link. The spaces around the name check the trimming.
      return FakeResponse::Text(
          PageHTML("<table><tr id='torrent55'><td><a onclick='gtoggle(55)'> Example.1080p.BluRay </a>"
                   "</td></tr><tr id='group55'><td><a onclick='gtoggle(1)'>not a torrent row</a></td></tr>"
                   "<tr id='torrent56'><td>no toggle</td></tr></table>"));
    }
    // Group 11 fails, yet the search must still succeed with the entry from group 10.
    if (req.QueryValue("id") == "11") return FakeResponse::Text("gone", 404);
    return FakeResponse::Text(
        PageHTML("<a href='torrents.php?id=10'>G</a><a href='/torrents.php?id=10'>G</a>"
                 "<a href='torrents.php?id=10&torrentid=3'>t</a><a href='torrents.php?id=11'>H</a>"));
  });
  auto r = SearchFF(Context::Background(), site.env, classicFilm());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(names(*r), std::vector<std::string>{"Example.1080p.BluRay"});
  EXPECT_EQ(r->entries[0].ID, "10");
  EXPECT_EQ(r->entries[0].Link, site.server.URL("/torrents.php?id=10"));
  EXPECT_EQ(site.server.RequestCount(), 3u);  // result page, group 10 once, group 11
  EXPECT_EQ(site.server.Requests()[0].QueryValue("searchstr"), "tt0004242");

  auto noID = classicFilm();
  noID.ExternalIDs.IMDBID = 0;
  // Cookies fail here as well, so the expected note shows that the id is checked before the
  // cookies.
  site.FailCookies();
  EXPECT_EQ(SearchFF(Context::Background(), site.env, noID)->notes,
            std::vector<std::string>{"skip: missing IMDb ID for FF dupe search"});
}

}  // namespace
}  // namespace pomex::trackers::impl::ff
