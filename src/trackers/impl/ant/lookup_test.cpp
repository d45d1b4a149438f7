// The site's lookup as the tracker-data client asks it.
#include "trackers/impl/ant/lookup.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "trackers/impl/ant/home.h"
#include "trackers/trackerdata/test_lookup_home.h"

namespace pomex::trackers::impl::ant {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;
using trackerdata::LookupTest;

// Registers ANT's own facts for these tests, so the client reaches the lookup through the same
// registration as the program.
[[maybe_unused]] ::testing::Environment* const kLookupHome = trackerdata::AddLookupHomeEnvironment(&RegisterHome);

// Covers the choice among several results, then the early return for discs.
TEST_F(LookupTest, FindsTheFileAmongTheResults) {
  cfg.Trackers.Trackers["ANT"].APIKey = "antkey";
  server.Handle("GET", "/api.php", [](const RecordedRequest& r) {
    EXPECT_EQ(r.Header("X-Api-Key"), "antkey");
    EXPECT_EQ(r.QueryValue("filename"), "Movie.2020.mkv");
    // Two items force the name comparison. The first lists another file; the second differs from
    // the request in case and extension only, so it must win.
    return FakeResponse::JSON(R"({"item":[{"imdb":"tt1","files":[{"name":"other.mkv"}]},
      {"imdb":"tt42","tmdb":7,"files":[{"name":"MOVIE.2020.MP4"}]}]})");
  });
  api::PreparedMetadata file;
  file.FileList = {"f.mkv"};
  trackerdata::Client c = client("ANT", "/api.php");
  // The tracker name is given in lower case here although the configuration key is "ANT".
  auto ant = c.Lookup(ctx, "ant", "", file, "Movie.2020.mkv", false, false);
  ASSERT_TRUE(ant) << ant.error().Message();
  // "tt42" must arrive as the number 42.
  EXPECT_EQ(ant->IMDBID, 42);
  EXPECT_EQ(ant->TMDBID, 7);
  EXPECT_EQ(ant->TrackerID, "1");
  // Discs answer with nothing.
  api::PreparedMetadata disc;
  disc.DiscType = "BDMV";
  EXPECT_FALSE(c.Lookup(ctx, "ANT", "", disc, "x", false, false)->HasData());
}

}  // namespace
}  // namespace pomex::trackers::impl::ant
