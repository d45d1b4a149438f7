/*
 * Checks the parsing of level words, the words printed for levels, and the choice between
 * configured, requested and debug levels.
 */
#include "logging/level.h"

#include <gtest/gtest.h>

namespace pomex::logging {
namespace {

TEST(ParseLevelTest, Words) {
  struct Case {
    std::string_view word;
    Level want;
  };
  const Case cases[] = {
      {"", Level::kInfo},        {"  ", Level::kInfo},       {"info", Level::kInfo},
      {" WARNING ", Level::kWarn}, {"Warn", Level::kWarn},   {"ERROR", Level::kError},
      {"debug", Level::kDebug},  {"\tTrace\n", Level::kTrace},
  };
  for (const Case& c : cases) {
    auto got = ParseLevel(c.word);
    // Stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(got.has_value()) << c.word;
    EXPECT_EQ(*got, c.want) << c.word;
  }
}

TEST(ParseLevelTest, UnknownWordCarriesPrefixTwice) {
  auto got = ParseLevel(" verbose");
  ASSERT_FALSE(got.has_value());
  // The word is quoted as it was given, with its leading blank, not trimmed.
  EXPECT_EQ(got.error().Message(), R"(logging: logging: unknown level " verbose")");
}

TEST(LevelTest, Strings) {
  EXPECT_EQ(String(Level::kError), "error");
  EXPECT_EQ(String(Level::kWarn), "warn");
  EXPECT_EQ(String(Level::kTrace), "trace");
  // 9 is no enumerator, so this covers the fallback after the switch.
  EXPECT_EQ(String(static_cast<Level>(9)), "info");
  EXPECT_EQ(LineWord(Level::kDebug), "DEBUG");
}

TEST(ResolveEffectiveLevelTest, Table) {
  struct Case {
    std::string_view configured, requested;
    bool debug;
    std::string_view want;
  };
  // The rows follow the precedence: a request beats debug, debug beats the configuration, and a
  // blank request counts as none.
  const Case cases[] = {
      {"info", " trace ", true, "trace"},
      {"info", "", true, "debug"},
      {" warn ", "  ", false, "warn"},
      {"", "", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveEffectiveLevel(c.configured, c.requested, c.debug), c.want);
  }
}

}  // namespace
}  // namespace pomex::logging
