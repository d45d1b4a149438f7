#include "duvo/reutil/reutil.h"

#include <gtest/gtest.h>

namespace pomex::duvo::reutil {
namespace {

TEST(ReutilTest, BuildAssemblesFlagsInOrder) {
  EXPECT_EQ(Build("^ib", {"x", "y"}), "(?i)^(x|y)\\b");
  EXPECT_EQ(Build("q", {"a.b", "c"}), "(\\Qa.b\\E|\\Qc\\E)");
  EXPECT_EQ(Build("$ab", {"z"}), "\\b(z)\\b$");
  EXPECT_EQ(Build("", {}), "()");
  EXPECT_EQ(Join(false, {"a", "b", "c"}), "a|b|c");
}

TEST(ReutilTest, SearchSeesOnlyTheSlice) {
  const auto re = Regexp::MustCompile(R"(^(ab)(x)?\b)");
  Groups g;
  const std::string text = "zzab.cd";
  ASSERT_TRUE(Search(re, std::string_view(text).substr(2), g));
  EXPECT_EQ(g[0], "ab");
  EXPECT_EQ(g[2].data(), nullptr);  // did not take part
  EXPECT_FALSE(Search(re, text, g));
}

TEST(ReutilTest, InvalidUTF8IsMatchedAsReplacementCharacters) {
  const auto re = Regexp::MustCompile(R"(^([^ ]{1,3})\])");
  Groups g;
  const std::string text = "a\xff]";
  ASSERT_TRUE(Search(re, text, g));
  EXPECT_EQ(g[1], "a\xff");
  EXPECT_TRUE(Matches(Regexp::MustCompile("a.]"), text));
}

}  // namespace
}  // namespace pomex::duvo::reutil
