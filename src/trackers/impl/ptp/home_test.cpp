#include "trackers/impl/ptp/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/clean.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::ptp {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

// A description fetched from another site keeps the site's own links with its address shortened.
TEST(HomeTest, OwnLinksInFetchedDescriptions) {
  auto r = services::bbcode::CleanPTPDescription(
      "[url=https://passthepopcorn.me/torrents.php?id=1]page[/url] http://passthepopcorn.me/x", "DVD");
  EXPECT_EQ(r.Description, "[url=PTP/torrents.php?id=1]page[/url] PTP/x");
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp
