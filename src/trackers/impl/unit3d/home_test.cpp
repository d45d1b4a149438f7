#include "trackers/impl/unit3d/home.h"

#include <gtest/gtest.h>

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::unit3d {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(HomeTest, SiteAddresses) {
  EXPECT_EQ(commonhttp::BaseURL("blu", ""), "https://blutopia.cc");
  EXPECT_EQ(commonhttp::BaseURL("BLU", " http://127.0.0.1:8080/ "), "http://127.0.0.1:8080");
  EXPECT_EQ(commonhttp::BaseURL("BLU", "ftp://x"), "https://blutopia.cc");
  EXPECT_EQ(commonhttp::DefaultAnnounceURL("BLU"), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
