/*
 * Checks how a request's tracker list is narrowed and how trackers are looked up, using in-memory
 * config, hand-written maps and fake adapters. Each filter is called on its own with the ids
 * written out, so what one drops never hides what another does. A recording logger is compared
 * line by line, because the wording and order of skip messages are part of what is checked.
 */
#include "trackers/selection.h"

#include <gtest/gtest.h>

#include "trackers/adapter.h"
#include "trackers/catalog.h"
#include "trackers/test_fakes.h"

namespace pomex::trackers {
namespace {

using Ids = std::vector<std::string>;

TEST(SelectionTest, ResolutionOfRequestedDefaultAndRemovedTrackers) {
  struct Case {
    std::string name;
    Ids defaults, requested, removed;
    // upload is expected from ResolveTrackers, preview from ResolveTrackersWithDefaults. With
    // defaults BLU, AITHER and request AITHER, PTP, the preview is BLU, AITHER, PTP: the repeated
    // AITHER keeps its first place. A request of one blank entry still counts as a request, so
    // upload gets nothing while preview keeps BLU.
    Ids upload, preview;
  } cases[] = {
      {"request replaces defaults", {"BLU", "AITHER"}, {"AITHER", "PTP"}, {}, {"AITHER", "PTP"}, {"BLU", "AITHER", "PTP"}},
      {"repeats in any spelling", {}, {"blu", " BLU ", "Blu"}, {}, {"BLU"}, {"BLU"}},
      {"a blank request is not empty", {"BLU"}, {" "}, {}, {}, {"BLU"}},
      {"defaults minus removed", {"BLU", "AITHER"}, {}, {"aither"}, {"BLU"}, {"BLU"}},
      {"unknown ids dropped", {}, {"ptp", " PTP", "NOPE"}, {}, {"PTP"}, {"PTP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg;
    cfg.Trackers.DefaultTrackers = c.defaults;
    testfakes::RecordingLogger log;
    EXPECT_EQ(ResolveTrackers(c.requested, c.removed, cfg, &log), c.upload);
    EXPECT_EQ(ResolveTrackersWithDefaults(c.requested, c.removed, cfg, nullptr), c.preview);
  }
  testfakes::RecordingLogger log;
  // The blank id leaves no log line, and the unknown one is logged as given, trailing space
  // included.
  EXPECT_EQ(filterKnownTrackers({"nope ", " ", "ptp"}, &log), Ids{"PTP"});
  EXPECT_EQ(log.Lines(), Ids{"INFO trackers: unknown tracker \"nope \", skipping"});
}

TEST(SelectionTest, RuleFailureAndBlockFilters) {
  // Only the exact text "warning" lets a tracker through; "Warning", "" and " warning " all stop
  // it.
  std::map<std::string, std::vector<api::RuleFailure>> failures = {
      {"AITHER", {{"min_resolution", "too small", "warning"}}},
      {"BLU", {{"a", "r1", "Warning"}, {"b", "r2", ""}}},
      {"LST", {{"c", "r3", " warning "}}},
  };
  testfakes::RecordingLogger log;
  // "aither" finds the AITHER entry yet comes back in its own spelling, as this filter does not
  // rewrite ids.
  EXPECT_EQ(filterTrackersByRuleFailures({"aither", "BLU", "LST", "PTP"}, failures, false, &log), (Ids{"aither", "PTP"}));
  EXPECT_EQ(log.Lines(), (Ids{"WARN trackers: skipping BLU due to rule failure a (r1)",
                              "WARN trackers: skipping BLU due to rule failure b (r2)",
                              "WARN trackers: skipping LST due to rule failure c (r3)"}));
  EXPECT_EQ(filterTrackersByRuleFailures({"BLU"}, failures, true, nullptr), Ids{"BLU"});

  // A blank reason still blocks, and an empty list does not: BLU is dropped as "blocked", ANT
  // stays.
  std::map<std::string, std::vector<api::TrackerBlockReason>> blocks = {{"PTP", {"dupe", "dupe"}}, {"BLU", {" "}},
                                                                         {"ANT", {}}};
  testfakes::RecordingLogger blog;
  EXPECT_EQ(filterTrackersByBlocks({"ptp", "BLU", "ANT", " "}, blocks, &blog), Ids{"ANT"});
  EXPECT_EQ(blog.Lines(), (Ids{"WARN trackers: skipping PTP due to blocked state (dupe)",
                               "WARN trackers: skipping BLU due to blocked state (blocked)"}));
}

TEST(SelectionTest, TrackerSettingsAndOverrides) {
  config::Config cfg;
  cfg.Trackers.Trackers["ptp"].APIKey = "lower";
  // Neither "hdb" nor "HDB" equals this key, so only the last lookup step, ignoring case, can find
  // it.
  cfg.Trackers.Trackers["Hdb"].APIKey = "mixed";
  EXPECT_EQ(trackerConfigFor(" PTP ", cfg).APIKey, "lower");
  EXPECT_EQ(trackerConfigFor("hdb", cfg).APIKey, "mixed");
  EXPECT_EQ(trackerConfigFor("BLU", cfg).APIKey, "");
  EXPECT_EQ(trackerConfigFor(" ", cfg).APIKey, "");

  api::TrackerConfigOverrides o;
  o.Anon = true;
  o.Channel = "  chan ";
  config::TrackerConfig tc;
  // The overrides leave Draft unset, so the tracker's own value must survive.
  tc.Draft = true;
  config::TrackerConfig got = applyTrackerConfigOverrides(tc, o);
  EXPECT_TRUE(got.Anon);
  EXPECT_TRUE(got.Draft);
  EXPECT_EQ(got.Channel, "chan");
}

TEST(RegistryTest, RegisterAndLookup) {
  auto r = NewRegistry();
  auto ptp = std::make_shared<testfakes::FakeAdapter>("PTP");
  ASSERT_TRUE(r->Register(ptp));
  // "ptp " differs from "PTP" only in case and spacing, so it counts as the same definition.
  auto again = r->Register(std::make_shared<testfakes::FakeAdapter>("ptp "));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "trackers: definition already registered: PTP");
  EXPECT_EQ(r->Register(nullptr).error().Message(), "trackers: definition is nil");
  EXPECT_EQ(r->Register(std::make_shared<testfakes::FakeAdapter>("  ")).error().Message(),
            "trackers: definition has empty name");
  EXPECT_EQ(r->Lookup(" ptp "), ptp);
  EXPECT_EQ(r->Lookup("MANUAL"), nullptr);
  EXPECT_EQ(r->Lookup(""), nullptr);
  EXPECT_EQ(AsUploadDryRunBuilder(ptp), nullptr);
  auto full = std::make_shared<testfakes::FullFakeAdapter>("BLU");
  // Held as the base type, so the builder must be found from a plain Definition.
  std::shared_ptr<Definition> def = full;
  EXPECT_NE(AsDescriptionBuilder(def), nullptr);
}

TEST(CatalogTest, PriorityAndLocalizedMetadata) {
  Ids prio = TrackerPriority();
  // Stops the test on a wrong size, before the iterator arithmetic below could run past a shorter
  // list.
  ASSERT_EQ(prio.size(), 42u);
  EXPECT_EQ(Ids(prio.begin(), prio.begin() + 3), (Ids{"aither", "ulcx", "lst"}));
  EXPECT_EQ(Ids(prio.end() - 2, prio.end()), (Ids{"utp", "znth"}));
  prio[0] = "changed";
  EXPECT_EQ(TrackerPriority()[0], "aither");
  EXPECT_TRUE(NeedsPTBRLocalizedMetadata(" BJS "));
  EXPECT_FALSE(NeedsPTBRLocalizedMetadata("BTN"));
  EXPECT_TRUE(AnyNeedsPTBRLocalizedMetadata({"BTN", "asc"}));
  EXPECT_TRUE(skipsModifiedReleaseCheck("manual"));
  EXPECT_FALSE(skipsModifiedReleaseCheck("PTP"));
  EXPECT_EQ(trackersByKind("unit3d").size(), 37u);
  // Kinds match by exact case, unlike tracker ids.
  EXPECT_TRUE(trackersByKind("UNIT3D").empty());
}

}  // namespace
}  // namespace pomex::trackers
