// The metadata rules the trackers' homes register, read through the upload rules' table.
#include <gtest/gtest.h>

#include "guishared/test_homes.h"
#include "trackers/rules_metadata.h"

namespace pomex::trackers {
namespace {

// Makes gtest register the homes before the first test, which the policy lookups below depend on.
[[maybe_unused]] ::testing::Environment* const kHomes = guishared::AddTrackerHomesTestEnvironment();

TEST(MetadataRulesHomesTest, EveryTrackerWithRulesRegistersThem) {
  struct Case {
    const char* id;
    bool found;
    bool knownCategory;
    size_t requirements;
  };
  // The last three rows are trackers without rules, which must be reported as not found. PTP, CZT,
  // BLU and ACM have one requirement each but do not insist on a known category.
  const Case cases[] = {
      {"PTP", true, false, 1},  {"HDB", true, true, 2},      {"NBL", true, true, 1},  {"ANT", true, true, 1},
      {"BHD", true, true, 1},   {"MTV", true, true, 2},      {"BTN", true, true, 1},  {"AR", true, true, 3},
      {"SPD", true, true, 1},   {"THR", true, true, 1},      {"TVC", true, true, 1},  {"TL", true, true, 1},
      {"BJS", true, true, 1},   {"AZ", true, true, 2},       {"CZ", true, true, 2},   {"PHD", true, true, 2},
      {"CZT", true, false, 1},  {"BLU", true, false, 1},     {"ACM", true, false, 1}, {"FL", false, false, 0},
      {"ASC", false, false, 0}, {"MANUAL", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    MetadataPolicyLookup got = MetadataPolicyFor(c.id);
    EXPECT_EQ(got.found, c.found);
    // Checked for missing trackers too: their policy must be the empty one, with no flag set and
    // no requirements.
    EXPECT_EQ(got.policy.RequireKnownCategory, c.knownCategory);
    EXPECT_EQ(got.policy.Requirements.size(), c.requirements);
  }
  // The two rules that word their own failure.
  EXPECT_EQ(MetadataPolicyFor("MTV").policy.Requirements.at(1).Message,
            "missing required TVDB series title for MTV TV upload");
  // With one requirement for PTP and two for MTV, the indexes 0 and 1 each name the last one; at()
  // throws if it is gone.
  EXPECT_EQ(MetadataPolicyFor("PTP").policy.Requirements.at(0).Message,
            "missing recommended IMDb ID; PTP upload remains allowed");
}

}  // namespace
}  // namespace pomex::trackers
