// The site's lookup as the tracker-data client asks it.
#include "trackers/impl/ptp/lookup.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/trackerdata/test_lookup_home.h"

namespace pomex::trackers::impl::ptp {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;
using trackerdata::LookupTest;

// The test asks for the lookup by the name "PTP", which RegisterHome ties to LookupTorrent.
[[maybe_unused]] ::testing::Environment* const kLookupHome = trackerdata::AddLookupHomeEnvironment(&RegisterHome);

// Follows the search by name. The first movie is passed over for having neither an IMDb number nor
// a torrent, and in the second the name matches "Film.2020-GRP", so its Id 2 and hash B win over
// the entry before it.
TEST_F(LookupTest, FindsTheReleaseAndItsDescription) {
  cfg.Trackers.Trackers["PTP"].PTPAPIUser = "pu";
  cfg.Trackers.Trackers["PTP"].PTPAPIKey = "pkey";
  server.Handle("GET", "/torrents.php", [](const RecordedRequest& r) {
    EXPECT_EQ(r.Header("ApiUser"), "pu");
    // Both requests reach the same path, and the action parameter tells them apart. The blanks
    // around the text must be gone from the result.
    if (r.QueryValue("action") == "get_description") return FakeResponse::Text("  ptp text ");
    return FakeResponse::JSON(R"({"Movies":[{"ImdbId":"0","Torrents":[]},{"ImdbId":"55","Torrents":[
      {"Id":"1","ReleaseName":"Other","InfoHash":"A"},{"Id":"2","ReleaseName":"Film.2020-GRP","InfoHash":"B"}]}]})");
  });
  api::PreparedMetadata file;
  file.FileList = {"f.mkv"};
  auto ptp = client("PTP", "/torrents.php").Lookup(ctx, "PTP", "", file, "film.2020", false, false);
  ASSERT_TRUE(ptp) << ptp.error().Message();
  EXPECT_EQ(ptp->TrackerID, "2");
  EXPECT_EQ(ptp->IMDBID, 55);
  EXPECT_EQ(ptp->InfoHash, "B");
  EXPECT_EQ(ptp->Description, "ptp text");
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp
