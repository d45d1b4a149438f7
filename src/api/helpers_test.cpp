/*
 * Pins down the shared helpers and the category type by their exact output, error texts included.
 * The word-mapping tests run tables of input and expected output, and the others build small
 * records and check what comes back. The cases lean towards the edges: padding, odd case, empty
 * text, unknown words, null pointers and wrapped errors. A change of wording in a label or message
 * therefore has to be made here as well.
 */
#include "api/helpers.h"

#include <gtest/gtest.h>

#include "api/category.h"
#include "base/format.h"

namespace pomex::api {
namespace {

TEST(HistoryStatusLabel, Table) {
  struct Case {
    const char* status;
    int64_t blocking;
    const char* label;
  };
  // The blocking count is set on rows where it must not matter ("queued" with 3 stays "Queued") as
  // well as on the blank row, where it turns "Stored" into "Rule Issues".
  const Case cases[] = {
      {"  Uploaded ", 0, "Uploaded"}, {"success", 0, "Uploaded"},   {"COMPLETED", 0, "Uploaded"},
      {"failed", 0, "Failed"},        {"Error", 0, "Failed"},       {"pending", 0, "Pending"},
      {"pending-internal", 2, "Pending Internal"},                  {"in-progress", 0, "In Progress"},
      {"queued", 3, "Queued"},        {"", 0, "Stored"},            {"   ", 1, "Rule Issues"},
      {"CANCELED", 0, "Canceled"},    {"half--done  now", 0, "Half Done Now"},
      {" stopped ", 0, "Stopped with the program"},
  };
  // The status is printed on failure, since the rows share one line of code.
  for (const auto& c : cases) EXPECT_EQ(HistoryStatusLabel(c.status, c.blocking), c.label) << c.status;
}

TEST(ParseLogLevel, Table) {
  struct Case {
    const char* text;
    const char* level;
  };
  const Case cases[] = {{"", "info"},       {"INFO", "info"},   {"  WARNING ", "warn"}, {"warn", "warn"},
                        {"Debug", "debug"}, {"error", "error"}, {"trace", "trace"}};
  for (const auto& c : cases) {
    auto level = ParseLogLevel(c.text);
    // Stops the test before the result is dereferenced, which needs a value to be there.
    ASSERT_TRUE(level.has_value()) << c.text;
    EXPECT_EQ(*level, c.level);
  }
  // The leading space must survive into the quoted message, which shows that the error uses the
  // raw text.
  auto bad = ParseLogLevel(" verbose");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "logging: unknown level \" verbose\"");
}

TEST(RuleFailures, SeverityIsExactlyWarningOrBlocking) {
  EXPECT_EQ(NormalizeRuleFailureSeverity("warning"), "warning");
  EXPECT_EQ(NormalizeRuleFailureSeverity("Warning"), "blocking");
  EXPECT_EQ(NormalizeRuleFailureSeverity(" warning"), "blocking");
  EXPECT_EQ(NormalizeRuleFailureSeverity(""), "blocking");

  // Only "a" and "d" are exactly "warning"; the empty and the capitalised severity make "b" and
  // "c" blocking. Mixing the two kinds also shows that the filters keep the order.
  const std::vector<RuleFailure> failures = {
      {"a", "x", "warning"}, {"b", "x", ""}, {"c", "x", "Warning"}, {"d", "x", "warning"}};
  EXPECT_TRUE(HasBlockingRuleFailures(failures));
  EXPECT_FALSE(HasBlockingRuleFailures({failures[0], failures[3]}));
  const auto blocking = BlockingRuleFailures(failures);
  ASSERT_EQ(blocking.size(), 2u);
  EXPECT_EQ(blocking[0].Rule, "b");
  EXPECT_EQ(blocking[1].Rule, "c");
  const auto warnings = WarningRuleFailures(failures);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1].Rule, "d");
  // "blocking" and the unknown word "other" count, "warning" does not, which gives 2.
  EXPECT_EQ(CountBlockingRuleFailures({{"/x", "BLU", "a", "", "warning", {}},
                                       {"/x", "BLU", "b", "", "blocking", {}},
                                       {"/x", "BLU", "c", "", "other", {}}}),
            2);
}

TEST(IsDiscMenuSelectionSource, TrimsButKeepsCase) {
  EXPECT_TRUE(IsDiscMenuSelectionSource(" dvd_menu "));
  EXPECT_TRUE(IsDiscMenuSelectionSource("menu"));
  EXPECT_FALSE(IsDiscMenuSelectionSource("Menu"));
  EXPECT_FALSE(IsDiscMenuSelectionSource("generated"));
}

TEST(CloneDescriptionBuilderGroups, CopiesAreIndependent) {
  std::vector<DescriptionBuilderGroup> groups(1);
  groups[0].Trackers = {"BLU"};
  groups[0].ImageHost.AllowedHosts = {"imgbox"};
  groups[0].ImageHost.Warnings = {{"imgbb", "no"}};
  auto copy = CloneDescriptionBuilderGroups(groups);
  // Each nested list is changed in a different way (appended to, overwritten, cleared), so a list
  // shared with the original would show up in the checks below.
  copy[0].Trackers.push_back("AITHER");
  copy[0].ImageHost.AllowedHosts[0] = "ptpimg";
  copy[0].ImageHost.Warnings.clear();
  EXPECT_EQ(groups[0].Trackers.size(), 1u);
  EXPECT_EQ(groups[0].ImageHost.AllowedHosts[0], "imgbox");
  EXPECT_EQ(groups[0].ImageHost.Warnings.size(), 1u);
  EXPECT_TRUE(CloneDescriptionBuilderGroups({}).empty());
}

TEST(BDMVRescanRequiredError, MessageAndDetection) {
  // Nothing is missing here, so the message must end before the playlist part.
  Error none = errors::Make<BDMVRescanRequiredError>("/bd", std::vector<std::string>{"00800.MPLS"},
                                                     std::vector<std::string>{"00800.MPLS"},
                                                     std::vector<std::string>{});
  EXPECT_EQ(none.Message(), "BDMV rescan confirmation required");
  // The %w wrapping puts another error on the outside, so the lookup below has to search the chain
  // and not just the outermost error.
  Error some = Errorf("metadata: %w",
                      errors::Make<BDMVRescanRequiredError>("/bd", std::vector<std::string>{"1", "2", "3"},
                                                            std::vector<std::string>{"1"},
                                                            std::vector<std::string>{"00002.MPLS", "00003.MPLS"}));
  EXPECT_EQ(some.Message(),
            "metadata: BDMV rescan confirmation required for playlist(s): 00002.MPLS, 00003.MPLS");
  const auto* found = errors::As<BDMVRescanRequiredError>(some);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->SourcePath, "/bd");
  EXPECT_EQ(BDMVRescanRequiredMessage(nullptr), "");
}

TEST(Category, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "tv movie" holds a word of both kinds and must come out as a film. Unknown words come back
  // trimmed but otherwise unchanged.
  const Case cases[] = {{"tv movie", "MOVIE"}, {"Mini-Series", "TV"}, {"  documentary ", "documentary"},
                        {"Film", "MOVIE"},     {"show", "TV"},        {"tv-show", "TV"},
                        {"episode", "TV"},     {"", ""},              {"   ", ""},
                        {"MOVIES", "MOVIE"},   {"anime", "anime"}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeCategory(c.in), c.out) << c.in;
  // "series" is not canonical text itself, so validity has to accept the words that normalise to a
  // known category.
  EXPECT_TRUE(Category("series").IsValid());
  EXPECT_FALSE(Category("documentary").IsValid());
  EXPECT_EQ(Category(" film ").Value(), "MOVIE");
  EXPECT_EQ(Category("").Value(), "");
  EXPECT_EQ(Category("tv").Canonical(), "TV");
}

TEST(Category, ScanReadsTextAndBytesWithoutNormalising) {
  // Starts with a value, and each scan must replace what the one before it left, NULL included.
  Category c("x");
  ASSERT_TRUE(c.Scan(std::vector<uint8_t>{' ', 'T', 'V', ' '}).has_value());
  EXPECT_EQ(c, "TV");
  // Stays "series" and does not become "TV": scanning keeps the stored word, and normalising is
  // left to Canonical and Value.
  ASSERT_TRUE(c.Scan(std::string("series")).has_value());
  EXPECT_EQ(c, "series");
  ASSERT_TRUE(c.Scan(std::monostate{}).has_value());
  EXPECT_EQ(c, "");
  auto bad = c.Scan(int64_t{3});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "api: scan category: unsupported type int64");
  auto nil = ScanCategory(nullptr, std::string("TV"));
  ASSERT_FALSE(nil.has_value());
  EXPECT_EQ(nil.error().Message(), "api: scan category: nil destination");
}

}  // namespace
}  // namespace pomex::api
