#include "trackers/unit3dmeta/unit3dmeta.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace pomex::trackers::unit3dmeta {
namespace {

TEST(Unit3DMetaTest, RegisteredIdsTakeTheirAddressFromTheEmbeddedDefaults) {
  for (std::string_view id : {"AITHER", " blu ", "acm", "NOSUCHSITE"}) IDs().Set(id, true);
  // An id the defaults give no url is not a UNIT3D tracker the program can reach.
  EXPECT_EQ(Trackers(), (std::vector<std::string>{"ACM", "AITHER", "BLU"}));
  EXPECT_EQ(BaseURL("  aither "), "https://aither.cc");
  EXPECT_EQ(BaseURL("NOSUCHSITE"), std::nullopt);
  // ANT has a url in the defaults but is not a UNIT3D tracker.
  EXPECT_EQ(BaseURL("ANT"), std::nullopt);
  EXPECT_FALSE(IsKnown(""));
  EXPECT_TRUE(IsKnown("acm"));
}

}  // namespace
}  // namespace pomex::trackers::unit3dmeta
