/*
 * Checks how a progress update travels from an emit call to the reporter held in a Context, and
 * how updates look as JSON. A With...Reporter call returns a context that carries the callback,
 * and the matching Emit or Report call looks it up there, so each test of reporters builds its
 * context first and then emits. The callbacks capture local counters by reference, so those locals
 * must outlive the emits. The JSON test marshals updates, compares the text or a fragment of it,
 * and parses some of them back to compare for equality.
 */
#include "api/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "base/json.h"

namespace pomex::api {
namespace {

TEST(ProgressReporters, EachKindReachesOnlyItsOwnReporter) {
  std::vector<UploadProgressUpdate> uploads;
  int metadataCalls = 0;
  Context ctx = WithUploadProgressReporter(Context::Background(), [&](const UploadProgressUpdate& u) { uploads.push_back(u); });
  // Wraps the context that already carries the upload reporter; the checks below prove that the
  // second reporter kind leaves the first reachable.
  ctx = WithMetadataProgressReporter(ctx, [&](const MetadataProgressUpdate&) { ++metadataCalls; });

  UploadProgressUpdate u;
  u.Tracker = "BLU";
  u.Task = "torrent";
  EmitUploadProgress(ctx, u);
  EmitDupeProgress(ctx, DupeProgressUpdate{});  // no reporter of this kind: nothing happens
  ReportDVDMenuProgress(ctx, DVDMenuProgressUpdate{});
  // Checked straight after the emit with no waiting, so the reporter has to run before
  // EmitUploadProgress returns.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Tracker, "BLU");
  // Nothing is added to the update.
  EXPECT_EQ(uploads[0].Timestamp, "");
  EXPECT_EQ(uploads[0].Status, "");
  // Still 0 after three emits of other kinds; only the metadata emit that follows may raise it to
  // 1.
  EXPECT_EQ(metadataCalls, 0);
  EmitMetadataProgress(ctx, MetadataProgressUpdate{});
  EXPECT_EQ(metadataCalls, 1);
}

TEST(ProgressReporters, NoReporterLeavesContextAsIsAndEmitsNothing) {
  Context base = Context::Background();
  Context same = WithDupeProgressReporter(base, nullptr);
  // Equal state() shows that an empty reporter adds no layer: the caller gets the context it
  // passed in.
  EXPECT_EQ(same.state(), base.state());
  Context dvd = WithDVDMenuProgressReporter(base, DVDMenuProgressReporter{});
  EXPECT_EQ(dvd.state(), base.state());
  EmitDupeProgress(base, DupeProgressUpdate{});
  // A default-constructed Context must be accepted too. There is nothing to count here; the test
  // passes if the call returns normally.
  EmitUploadProgress(Context(), UploadProgressUpdate{});
}

TEST(ProgressReporters, InnerReporterShadowsOuterAndCancellationPassesThrough) {
  auto [parent, cancel] = WithCancel(Context::Background());
  int outer = 0, inner = 0;
  Context ctx = WithDupeProgressReporter(parent, [&](const DupeProgressUpdate&) { ++outer; });
  Context nested = WithDupeProgressReporter(ctx, [&](const DupeProgressUpdate&) { ++inner; });
  EmitDupeProgress(nested, {});
  EmitDupeProgress(ctx, {});
  // Two emits give one call each: the one on nested reaches only inner, the one on ctx only outer.
  // If nested also notified the outer reporter, outer would be 2.
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 1);
  cancel();
  // The cancel belongs to parent, two reporter layers above nested, so both layers must hand the
  // cancelled state down.
  EXPECT_TRUE(nested.Done());
}

TEST(ProgressReporters, CalledFromManyThreads) {
  // Atomic because the callback can run on several of the emitting threads at once.
  std::atomic<int> calls{0};
  Context ctx = WithUploadProgressReporter(Context::Background(), [&](const UploadProgressUpdate&) { calls++; });
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) EmitUploadProgress(ctx, {});
    });
  }
  threads.clear();
  EXPECT_EQ(calls.load(), kThreads * kEach);
}

TEST(ProgressJSON, CamelCaseKeysAndNestedResultFieldNames) {
  UploadProgressUpdate u{"/x", "BLU", "torrent", "running", "hashing", 10, 100, 10, 512.5, "2024-01-01T00:00:00Z",
                         {},   {},    {},    false, {},  {}};
  // The handed-over torrent never travels in JSON: its download URL may carry a passkey.
  u.Torrent = TorrentResult{"/t/BLU.torrent", "", "https://blu.example/dl?passkey=secret", "BLU", false};
  // The whole text is compared, so key order counts, and so does the absence of keys for the
  // members left empty or false, such as warning and bannedGroup.
  EXPECT_EQ(json::Marshal(u.ToJSON()),
            R"({"sourcePath":"/x","tracker":"BLU","task":"torrent","status":"running","message":"hashing",)"
            R"("completedPieces":10,"totalPieces":100,"percent":10,"hashRateMiB":512.5,)"
            R"("timestamp":"2024-01-01T00:00:00Z"})");
  u.Torrent.reset();  // and so reads back as none
  // A warned end carries its warning under its own key, and reads back.
  u.Status = "completed";
  u.Warning = "save torrent: disk full";
  const std::string warned = json::Marshal(u.ToJSON());
  EXPECT_NE(warned.find(R"("warning":"save torrent: disk full")"), std::string::npos) << warned;
  auto warnedBack = UploadProgressUpdate::FromJSON(*json::Parse(warned));
  ASSERT_TRUE(warnedBack.has_value());
  EXPECT_EQ(*warnedBack, u);
  // A tracker's refusal of the release group names the group under its own key, and reads back.
  u.Status = "failed";
  u.Warning.clear();
  u.BannedGroup = "loopb";
  const std::string banned = json::Marshal(u.ToJSON());
  EXPECT_NE(banned.find(R"("bannedGroup":"loopb")"), std::string::npos) << banned;
  auto bannedBack = UploadProgressUpdate::FromJSON(*json::Parse(banned));
  ASSERT_TRUE(bannedBack.has_value());
  EXPECT_EQ(*bannedBack, u);
  DupeProgressUpdate d;
  d.Tracker = "BLU";
  d.Result.Tracker = "BLU";
  const std::string text = json::Marshal(d.ToJSON());
  // The update's own keys are camelCase, while the nested result keeps its field names (Tracker,
  // Raw). A total of 0 is still written.
  EXPECT_NE(text.find(R"("total":0,"result":{"Tracker":"BLU","Raw":null,)"), std::string::npos);
  auto back = DupeProgressUpdate::FromJSON(*json::Parse(text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, d);
  // Five different numbers, so two swapped members would show up in the text.
  DVDMenuProgressUpdate m{"walk", "menus", 1, 2, 3, 4, 5};
  EXPECT_EQ(json::Marshal(m.ToJSON()),
            R"({"phase":"walk","message":"menus","discoveredMenus":1,"visitedStates":2,"visitedButtons":3,)"
            R"("capturedCount":4,"warningCount":5})");
}

}  // namespace
}  // namespace pomex::api
