#include "trackers/impl/avistaz/home.h"

#include <gtest/gtest.h>

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::avistaz {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(HomeTest, SiteAddresses) {
  EXPECT_EQ(commonhttp::DefaultAnnounceURL("phd"), "https://tracker.privatehd.to/announce");
  EXPECT_EQ(commonhttp::BaseURL("AZ", ""), "https://avistaz.to");
}

}  // namespace
}  // namespace pomex::trackers::impl::avistaz
