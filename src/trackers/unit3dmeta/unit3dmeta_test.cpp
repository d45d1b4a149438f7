#include "trackers/unit3dmeta/unit3dmeta.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pomex::trackers::unit3dmeta {
namespace {

TEST(Unit3DMetaTest, TableComesFromTheEmbeddedDefaults) {
  std::vector<std::string> ids = Trackers();
  EXPECT_EQ(ids.size(), 37u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(BaseURL("  aither "), "https://aither.cc");
  // ANT has a url in the defaults but is not a UNIT3D tracker.
  EXPECT_EQ(BaseURL("ANT"), std::nullopt);
  EXPECT_FALSE(IsKnown(""));
  EXPECT_TRUE(IsKnown("acm"));
}

}  // namespace
}  // namespace pomex::trackers::unit3dmeta
