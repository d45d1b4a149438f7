/*
 * Checks the hex round trip, the shape and variety of random identifiers, and the normalising of
 * tracker names and lists.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

#include <set>

#include "base/random.h"
#include "base/tracker_id.h"

namespace pomex {
namespace {

TEST(Hex, EncodeAndDecode) {
  // The length is given because the first byte is NUL and would otherwise end the string.
  const std::string bytes("\x00\x0f\xa5\xff", 4);
  EXPECT_EQ(hex::Encode(bytes), "000fa5ff");
  EXPECT_EQ(hex::Encode(bytes, true), "000FA5FF");
  EXPECT_EQ(hex::Encode(std::string_view()), "");
  EXPECT_EQ(hex::Decode("000fA5Ff"), bytes);
  struct Bad {
    const char* name;
    const char* text;
  };
  for (const Bad& c : {Bad{"odd length", "abc"}, Bad{"non-hex digit", "0g"}, Bad{"space", " 0"}}) {
    EXPECT_FALSE(hex::Decode(c.text).has_value()) << c.name;
  }
}

TEST(Random, HexLengthAndSpread) {
  std::set<std::string> seen;
  // Fifty draws must all differ, since a repeat would leave the set smaller than 50. Each has 32
  // characters for 16 bytes.
  for (int i = 0; i < 50; ++i) {
    auto id = random::Hex(16);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->size(), 32u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 50u);
  auto zero = random::Hex(0);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(*zero, "");
}

TEST(Random, TimeIDShape) {
  std::string id = random::TimeID();
  auto dash = id.find('-');
  // This stops the test when no dash is found, because the substr calls below depend on its
  // position.
  ASSERT_NE(dash, std::string::npos);
  EXPECT_GT(dash, 0u);
  EXPECT_EQ(id.substr(0, dash).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(id.substr(dash + 1).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(random::TimeID(), id);
}

TEST(TrackerID, Normalize) {
  EXPECT_EQ(NormalizeTrackerID("  blu\t"), "BLU");
  EXPECT_EQ(NormalizeTrackerID("\u00a0aither\u2003"), "AITHER");  // Unicode white space trims
  EXPECT_EQ(NormalizeTrackerID(""), "");
}

TEST(TrackerID, NormalizeSet) {
  // The result is upper case, sorted and free of duplicates, and the blank entry is gone.
  EXPECT_EQ(NormalizeTrackerSet({" ldu", "aither", "LDU", " "}), (std::vector<std::string>{"AITHER", "LDU"}));
  EXPECT_TRUE(NormalizeTrackerSet({}).empty());
}

}  // namespace
}  // namespace pomex
