/*
 * Exercises the tracker tables through the repository, each test on its own migrated database in a
 * temporary folder. The tests save through the public methods and read back through the matching
 * getters, and use raw SQL where they need a state the repository would not produce, such as a
 * refusing trigger or an unreadable time. Steps within a test build on each other, so the expected
 * counts depend on the order of the saves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

// The reason carries spaces on purpose, so that the trimming on save can be seen.
api::TrackerRuleFailure Failure(std::string rule, std::string severity) {
  api::TrackerRuleFailure f;
  f.Rule = std::move(rule);
  f.Reason = " why ";
  f.Severity = std::move(severity);
  return f;
}

TEST(RuleFailureTest, ReplacePerTracker) {
  TestDB db;
  auto& repo = *db.repo;
  // Four failures go in but the one with the blank rule is skipped, leaving three; the BTN save
  // below adds the fourth row and must leave the PTP ones alone.
  ASSERT_TRUE(repo.SaveTrackerRuleFailures(
      kCtx, " /r ", "ptp",
      {Failure("a", "WARNING"), Failure("b", "warning"), Failure("  ", "warning"), Failure("c", "")}));
  ASSERT_TRUE(repo.SaveTrackerRuleFailures(kCtx, "/r", "BTN", {Failure("d", "warning")}));
  auto list = repo.ListTrackerRuleFailuresByPath(kCtx, "/r");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].Tracker, "PTP");
  // Severity matching is case-sensitive: "WARNING" turns into "blocking" just as the empty text
  // does, and only the exact "warning" is kept.
  EXPECT_EQ((*list)[0].Severity, "blocking");
  EXPECT_EQ((*list)[0].Reason, "why");
  EXPECT_EQ((*list)[1].Severity, "warning");
  EXPECT_EQ((*list)[2].Severity, "blocking");
  EXPECT_EQ((*list)[3].Tracker, "BTN");

  // A failing insert keeps the previous failures.
  db.Exec("CREATE TRIGGER no_x BEFORE INSERT ON tracker_rule_failures WHEN NEW.rule = 'x' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // By the time "x" is refused, the old PTP rows are deleted and "ok" is inserted; the count of 4
  // below shows that both were rolled back.
  auto err = repo.SaveTrackerRuleFailures(kCtx, "/r", "PTP", {Failure("ok", ""), Failure("x", "")});
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "db save tracker rule failures: insert: refused");
  EXPECT_EQ(repo.ListTrackerRuleFailuresByPath(kCtx, "/r")->size(), 4u);

  ASSERT_TRUE(repo.SaveTrackerRuleFailures(kCtx, "/r", "PTP", {}));
  // Clearing PTP removes its three rows and leaves the single BTN one.
  EXPECT_EQ(repo.ListTrackerRuleFailuresByPath(kCtx, "/r")->size(), 1u);
  EXPECT_EQ(repo.SaveTrackerRuleFailures(kCtx, "/r", " ", {}).error(), ErrInvalidInput);
}

TEST(TrackerTimestampTest, SaveAndGet) {
  TestDB db;
  auto& repo = *db.repo;
  EXPECT_EQ(repo.GetTrackerTimestamp(kCtx, "PTP").error(), ErrNotFound);
  ASSERT_TRUE(repo.SaveTrackerTimestamp(kCtx, {" PTP ", Time()}));
  auto t = repo.GetTrackerTimestamp(kCtx, "PTP");
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(t->IsZero());
  // Lookup keeps the case of the tracker, so the row saved as "PTP" is not found.
  EXPECT_EQ(repo.GetTrackerTimestamp(kCtx, "ptp").error(), ErrNotFound);
  // Written by raw SQL because the save method only stores formatted times.
  db.Exec("UPDATE tracker_timestamps SET updated_at = 'garbage'");
  auto bad = repo.GetTrackerTimestamp(kCtx, "PTP");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("db tracker timestamp parse: ", 0), 0u);
}

TEST(TrackerMetadataTest, UpsertReplacesRow) {
  TestDB db;
  auto& repo = *db.repo;
  api::TrackerMetadata m;
  m.SourcePath = "/r";
  m.Tracker = "PTP";
  m.Category = "series";
  m.Matched = true;
  ASSERT_TRUE(repo.SaveTrackerMetadata(kCtx, m));
  // "series" is stored in its normal form "TV", and a list never filled in is stored as "[]" and
  // not as NULL.
  EXPECT_EQ(db.QueryText("SELECT category || '|' || image_urls FROM tracker_metadata"), "TV|[]");
  m.Matched = false;
  // This category is not a valid one, so the second save must blank the stored "TV" and not keep
  // it.
  m.Category = "anime";
  m.ImageURLs = {"https://x/y.png"};
  ASSERT_TRUE(repo.SaveTrackerMetadata(kCtx, m));
  auto list = repo.ListTrackerMetadataByPath(kCtx, " /r ");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_FALSE((*list)[0].Matched);
  EXPECT_EQ((*list)[0].Category.value, "");
  EXPECT_EQ((*list)[0].ImageURLs, m.ImageURLs);
  EXPECT_EQ((*list)[0].SourcePath, "/r");
}

}  // namespace
}  // namespace pomex::db
