#include "trackers/impl/hdb/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/clean.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::hdb {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

// A description fetched from another site loses the links to this site and shortens its address.
TEST(HomeTest, OwnLinksInFetchedDescriptions) {
  auto r = services::bbcode::CleanPTPDescription(
      "[url=]https://img.hdbits.org/a]the page[/url] see https://hdbits.org/x", "DVD");
  EXPECT_EQ(r.Description, "the page see HDB/x");
}

}  // namespace
}  // namespace pomex::trackers::impl::hdb
