/*
 * Runs the FL search against a fake site and checks the category number against a table of
 * releases. The search test replaces the cookie source and the browse page, then reads both the
 * entries and the last recorded request, so it covers what is sent as well as what is parsed. The
 * table calls the resolver directly and needs no site.
 */
#include "trackers/impl/fl/dupe.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"
#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::fl {
namespace {

using dupechecking::classicFilm;
using dupechecking::PageFakeSite;
using dupechecking::PageHTML;
using dupechecking::testfixture::names;

using pomex::testing::FakeResponse;

TEST(FLSearch, TitlesWinAndExtraParametersAreNotResults) {
  PageFakeSite site("FL");
  std::string host;
  // Notes the host it is asked for and returns an empty list, which still counts as having
  // cookies; a failed result would skip the search.
  site.env.cookies = [&host](const Context&, const std::string&,
                             const std::string& h) -> Result<std::vector<web::Cookie>> {
    host = h;
    return std::vector<web::Cookie>{};
  };
  // Three links for three rules: 7 has a title that wins over its cut text, 8 is dropped for its
  // extra parameter, and 9 has no title and falls back to its text.
  site.server.Respond(
      "GET", "/browse.php",
      FakeResponse::Text(PageHTML("<a href='details.php?id=7' title=' Example.2019.1080p.BluRay.x264-GRP '>"
                                  "Example.2019.1080p...</a><a href='details.php?id=8&hit=1'>x</a>"
                                  "<a href='details.php?id=9'>Example.720p</a>")));
  auto r = SearchFL(Context::Background(), site.env, classicFilm());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(names(*r), (std::vector<std::string>{"Example.2019.1080p.BluRay.x264-GRP", "Example.720p"}));
  EXPECT_EQ(r->entries[0].ID, "7");
  EXPECT_EQ(host, ".filelist.io");
  auto req = site.server.LastRequest();
  EXPECT_EQ(req->QueryValue("searchin"), "3");
  EXPECT_EQ(req->QueryValue("cat"), "4");

  auto byTitle = classicFilm();
  // Without an IMDb id the title becomes the term and searchin turns to 0. Once the title is empty
  // too, nothing is left to search for and the search is skipped.
  byTitle.ExternalIDs.IMDBID = 0;
  ASSERT_TRUE(SearchFL(Context::Background(), site.env, byTitle).has_value());
  EXPECT_EQ(site.server.LastRequest()->QueryValue("searchin"), "0");
  EXPECT_EQ(site.server.LastRequest()->QueryValue("search"), "Example");
  byTitle.Release.Title = "";
  EXPECT_EQ(SearchFL(Context::Background(), site.env, byTitle)->notes,
            std::vector<std::string>{"skip: missing FL search query"});
}

TEST(FLCategory, FromTheRelease) {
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
  // Rows that meet two rules show which comes first: the anime DVD is 24, the TV DVD is 2, and the
  // 2160p BDMV of a TV show is 27. The two remux rows differ in the UHD mark alone and both give
  // 26, so the resolution decides.
  const std::vector<Case> cases = {
      {"anime DVD", true, "DVD", "", "TV", "480p", "", 24},
      {"TV DVD", false, "DVD", "", "TV", "480p", "", 2},
      {"UHD remux film", false, "", "REMUX", "MOVIE", "2160p", "UHD", 26},
      {"remux film without UHD mark", false, "", "REMUX", "MOVIE", "2160p", "", 26},
      {"720p TV encode", false, "", "ENCODE", "TV", "720p", "", 21},
      {"1080i TV encode", false, "", "ENCODE", "tv", "1080i", "", 21},
      {"2160p TV", false, "", "WEBDL", "TV", "2160p", "", 27},
      {"BDMV film 1080p", false, "BDMV", "", "MOVIE", "1080p", "", 20},
      {"BDMV TV 2160p", false, "BDMV", "", "TV", "2160p", "", 27},
      {"576p film", false, "", "ENCODE", "MOVIE", "576p", "", 1},
      {"1080p film", false, "", "ENCODE", "MOVIE", "1080p", "", 4},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata r;
    r.Anime = c.anime;
    r.DiscType = c.disc;
    r.Type = c.type;
    r.ExternalIDs.Category = c.category;
    r.Release.Resolution = c.res;
    r.UHD = c.uhd;
    EXPECT_EQ(resolveFLCategoryID(r), c.want) << c.name;
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::fl
