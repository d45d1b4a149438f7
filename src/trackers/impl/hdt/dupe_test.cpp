/*
 * Checks the HDT duplicate search against a fake site, and the mapping from release metadata to
 * the site's category numbers. The search test runs its steps on one shared fake server, so their
 * order counts: refused resolutions first, then searches whose last request is inspected, then a
 * run with failed cookies. The mapping test calls its function directly from a table.
 */
#include "trackers/impl/hdt/dupe.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"
#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::hdt {
namespace {

using dupechecking::classicFilm;
using dupechecking::PageFakeSite;
using dupechecking::PageHTML;

using pomex::testing::FakeResponse;

TEST(HDTSearch, GatesAndRows) {
  PageFakeSite site("HDT");
  site.server.Respond("GET", "/torrents.php",
                      FakeResponse::Text(PageHTML(
                          "<table><tr><td><table><tr><td><a href='details.php?id=1&x'>Example.1080p.BluRay</a></td>"
                          "<td class='mainblockcontent'>n/a</td>"
                          "<td class='MainBlockContent'>12.5 GB</td></tr></table></td></tr></table>")));
  // The upper-case 1080P must be skipped like the two low resolutions, and with the same note.
  for (std::string res : {"576p", "480p", "1080P"}) {
    EXPECT_EQ(SearchHDT(Context::Background(), site.env, classicFilm(res))->notes,
              std::vector<std::string>{"skip: resolution below HDT dupe-check minimum"});
  }
  // A refused search has to return before it sends a request. This can be checked only here, as
  // the searches below add to the same counter.
  EXPECT_EQ(site.server.RequestCount(), 0u);
  auto r = SearchHDT(Context::Background(), site.env, classicFilm());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 2u);  // the layout table's row and the result row
  // The n/a in the cell before must not be taken for the size, and the cell that holds it spells
  // its class in mixed case.
  EXPECT_EQ(r->entries[1].SizeText, "12.5 GB");
  EXPECT_EQ(site.server.LastRequest()->QueryValue("options"), "2");
  // With neither an IMDb ID nor a title the search still goes out: options changes from 2 to 3,
  // and search is sent with an empty value instead of being left out.
  auto blank = classicFilm();
  blank.ExternalIDs.IMDBID = 0;
  blank.Release.Title = "";
  ASSERT_TRUE(SearchHDT(Context::Background(), site.env, blank).has_value());
  EXPECT_EQ(site.server.LastRequest()->QueryValue("options"), "3");
  auto query = site.server.LastRequest()->query;
  EXPECT_NE(std::find(query.begin(), query.end(), std::pair<std::string, std::string>{"search", ""}), query.end());
  // Stays last, since the searches above need working cookies.
  site.FailCookies();
  EXPECT_EQ(SearchHDT(Context::Background(), site.env, classicFilm())->notes,
            std::vector<std::string>{"skip: missing valid HDT cookies"});
}

TEST(HDTCategory, FromTheRelease) {
  struct Case {
    const char* name;
    bool anime;
    const char* disc;
    const char* type;
    const char* category;
    const char* res;
    const char* uhd;
    int64_t want;
  };
  // Rows that differ in one field show what decides: a 2160p film remux gives 71 with the UHD mark
  // and 2 without it.
  const std::vector<Case> cases = {
      {"anime DVD", true, "DVD", "", "TV", "480p", "", 38},
      {"TV DVD", false, "DVD", "", "TV", "480p", "", 38},
      {"UHD remux film", false, "", "REMUX", "MOVIE", "2160p", "UHD", 71},
      {"remux film without UHD mark", false, "", "REMUX", "MOVIE", "2160p", "", 2},
      {"720p TV encode", false, "", "ENCODE", "TV", "720p", "", 38},
      {"1080i TV encode", false, "", "ENCODE", "tv", "1080i", "", 30},
      {"2160p TV", false, "", "WEBDL", "TV", "2160p", "", 65},
      {"BDMV film 1080p", false, "BDMV", "", "MOVIE", "1080p", "", 1},
      {"BDMV TV 2160p", false, "BDMV", "", "TV", "2160p", "", 72},
      {"576p film", false, "", "ENCODE", "MOVIE", "576p", "", 3},
      {"1080p film", false, "", "ENCODE", "MOVIE", "1080p", "", 5},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata r;
    r.Anime = c.anime;
    r.DiscType = c.disc;
    r.Type = c.type;
    r.ExternalIDs.Category = c.category;
    r.Release.Resolution = c.res;
    r.UHD = c.uhd;
    EXPECT_EQ(resolveHDTCategoryID(r), c.want) << c.name;
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::hdt
