// The refresh of a prepared record and the tracker rules step against a real database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "metadata/media_details.h"
#include "metadata/rules_step.h"
#include "metadata/service_for_test.h"

namespace pomex::metadata {
namespace {

TEST(RefreshTest, ClearsOldMarksAndRenames) {
  testsupport::DataRoot root;
  auto svc = testsupport::NewTestService(root, nullptr);
  api::PreparedMetadata m;
  m.SourcePath = "/r/Film.2019.2160p.BluRay.DV.HDR.x265-GRP.mkv";
  m.Release.Category = "MOVIE";
  m.Release.Title = "Film";
  m.Release.Year = 2019;
  m.Release.HDR = {"HDR"};
  m.HDR = "HDR";
  m.Tag = "-GRP";
  m.Type = "REMUX";
  m.VideoCodec = "HEVC";
  m.Source = "BluRay";
  m.BlockedTrackers = {{"A", {"audio"}}, {"B", {"claim", "dupe"}}, {"C", {}}};
  m.TrackerRuleFailures = {{"B", {api::RuleFailure{"claim_active", "claimed", ""}}}};
  auto got = svc->RefreshPreparedMetadata(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->BlockedTrackers, (blockMap{{"B", {"dupe"}}}));
  EXPECT_TRUE(got->TrackerRuleFailures.empty());
  EXPECT_EQ(got->HDR, "DV HDR") << "the mark of the tags gives way to the name's own";
  EXPECT_TRUE(got->ValidDarodIrarSettings) << "a remux carries no encode settings";
  EXPECT_EQ(got->ReleaseName, "Film 2019 BluRay REMUX DV HDR HEVC-GRP");

  m.HDR = "HDR10+";
  m.Type = "ENCODE";
  got = svc->RefreshPreparedMetadata(Context::Background(), m);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->HDR, "HDR10+") << "a mark that differs from the tags' is kept";
  EXPECT_FALSE(got->ValidDarodIrarSettings);
}

TEST(TrackerRulesStepTest, StoresEvaluatedFailures) {
  testsupport::DataRoot root;
  api::PreparedMetadata m;
  m.SourcePath = "/r/Film.2019.1080p.BluRay.x264-GRP.mkv";
  m.Trackers = {"aither", "NOPE"};
  m.Type = "ENCODE";
  m.ValidDarodIrarSettings = false;
  m.TrackerRuleFailures = {{"NOPE", {api::RuleFailure{"r", "kept", ""}}}};
  auto got = applyTrackerRules(Context::Background(), root.cfg(), nullptr, root.repo().get(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->TrackerRuleFailures.count("NOPE"), 1u) << "an unknown tracker is not evaluated";
  auto stored = root.repo()->ListTrackerRuleFailuresByPath(Context::Background(), m.SourcePath);
  ASSERT_TRUE(stored);
  auto it = got->TrackerRuleFailures.find("AITHER");
  size_t inRecord = it == got->TrackerRuleFailures.end() ? 0 : it->second.size();
  EXPECT_EQ(stored->size(), inRecord);
  EXPECT_GT(inRecord, 0u) << "a record without ids or a name breaks AITHER's rules";
  for (const auto& row : *stored) {
    EXPECT_EQ(row.Tracker, "AITHER");
    EXPECT_TRUE(row.Severity == "warning" || row.Severity == "blocking") << row.Severity;
  }
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto stopped = applyTrackerRules(ctx, root.cfg(), nullptr, root.repo().get(), m);
  ASSERT_FALSE(stopped);
  EXPECT_NE(stopped.error().Message().find("context canceled"), std::string::npos);
  EXPECT_FALSE(persistRuleFailures(Context::Background(), root.repo().get(), " ", "AITHER", {}));
}

}  // namespace
}  // namespace pomex::metadata
