/*
 * Pins the text rules of the shared dupe-check helpers: what blocks a tracker, how skip notes are
 * read, which entries survive trimming and how settings are looked up. The helpers work on plain
 * values, so each test builds its input in memory and needs no server.
 */
#include "trackers/dupechecking/common.h"

#include <gtest/gtest.h>

namespace pomex::trackers::dupechecking {
namespace {

api::RuleFailure failure(std::string rule, std::string reason, std::string severity) {
  api::RuleFailure f;
  f.Rule = std::move(rule);
  f.Reason = std::move(reason);
  f.Severity = std::move(severity);
  return f;
}

TEST(SkipReason, SeverityAndReasons) {
  struct Case {
    const char* name;
    std::vector<api::RuleFailure> failures;
    std::string reason;
    std::vector<std::string> rules;
  };
  // The Warning and " warning " rows fix that severity is compared exactly, without trimming or
  // case folding. The last row shows that a repeated failure is listed once as a rule but twice in
  // the reason.
  const std::vector<Case> cases = {
      {"no failures", {}, "", {}},
      {"warning only", {failure("Size", "too small", "warning")}, "", {}},
      {"capital Warning blocks", {failure("Size", "too small", "Warning")}, "rule check failed: too small", {"Size"}},
      {"padded warning blocks", {failure("Size", "x", " warning ")}, "rule check failed: x", {"Size"}},
      {"reasons in order, rules sorted",
       {failure("R2", "A", ""), failure("R1", "B", "blocking")},
       "rule check failed: A; B",
       {"R1", "R2"}},
      {"empty reason uses rule", {failure(" Size ", "", "")}, "rule check failed: Size", {"Size"}},
      {"nothing to say", {failure("", "", "")}, "rule check failed", {}},
      {"repeated rule once, reasons kept",
       {failure("R", "x", ""), failure("R", "x", "")},
       "rule check failed: x; x",
       {"R"}},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata meta;
    // With no failures the tracker gets no map entry at all, so that row covers the lookup miss
    // and not an empty list.
    if (!c.failures.empty()) meta.TrackerRuleFailures["BLU"] = c.failures;
    ruleSkip got = skipReason("BLU", meta);
    EXPECT_EQ(got.reason, c.reason) << c.name;
    EXPECT_EQ(got.rules, c.rules) << c.name;
  }
}

TEST(SkipNotes, ParseSkipReason) {
  EXPECT_EQ(parseSkipReason({"plain", "SKIP: missing key  "}), (std::pair<std::string, bool>{"missing key", true}));
  // The first note trims to "skip:", which is shorter than the prefix, so the search goes on to
  // the next note.
  EXPECT_EQ(parseSkipReason({"skip: ", "  skip:   later one"}), (std::pair<std::string, bool>{"later one", true}));
  // The space after the colon is part of the prefix, so "skip:nospace" is an ordinary note.
  EXPECT_FALSE(parseSkipReason({"skipped", "skip:nospace"}).second);
  EXPECT_EQ(noteSkip("  missing api_key for tracker "), "skip: missing api_key for tracker");
}

TEST(Entries, TrimAndNames) {
  api::DupeEntry a;
  a.Name = "  A  ";
  a.Link = " l ";
  a.SizeText = " 1 GB ";
  api::DupeEntry blank;
  blank.Name = "   ";
  api::DupeEntry b;
  b.Name = "B";
  auto got = trimEntries({a, blank, b});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, "A");
  EXPECT_EQ(got[0].Link, "l");
  EXPECT_EQ(got[0].SizeText, " 1 GB ");  // only the listed fields are trimmed
  EXPECT_EQ(got[1].Name, "B");

  auto named = stringsToDupeEntries({" x ", "", "  ", "y"});
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].Name, "x");
  EXPECT_EQ(named[1].Name, "y");
}

TEST(TrackerSettings, LookupIgnoresCase) {
  config::Config cfg;
  // A lower-case key, found only by the case-blind walk, with a padded value that must come back
  // as "k1".
  cfg.Trackers.Trackers["ptp"].APIKey = " k1 ";
  cfg.Trackers.Trackers["HDB"].Passkey = "pk";
  cfg.Trackers.Trackers["BTN"].APIKey = "   ";
  EXPECT_TRUE(trackerCfg("PTP", cfg).second);
  EXPECT_TRUE(trackerCfg(" ptp ", cfg).second);
  EXPECT_FALSE(trackerCfg("", cfg).second);
  EXPECT_FALSE(trackerCfg("ANT", cfg).second);

  auto withKey = trackerCfgWithAPIKey("PTP", cfg);
  EXPECT_TRUE(withKey.found);
  EXPECT_EQ(withKey.key, "k1");
  // BTN has an entry, but its key is all blanks, which counts as not found.
  EXPECT_FALSE(trackerCfgWithAPIKey("BTN", cfg).found);
  // HDB has just a passkey, and that must not satisfy a lookup for the API key.
  EXPECT_FALSE(trackerCfgWithAPIKey("HDB", cfg).found);
  EXPECT_EQ(trackerCfgWithPasskey("hdb", cfg).key, "pk");
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
