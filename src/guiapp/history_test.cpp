/*
 * Tests the history methods as the shell calls them, by name and with JSON arguments. Tests that
 * need data write it straight to the repository, then make the app and check the JSON that comes
 * back, so the hooks that reshape answers are covered as well. List and overview read that
 * repository, while deletion goes to the fake core; one test also compares the reads with those of
 * a real core over the same data.
 */
#include <gtest/gtest.h>

#include "core/core.h"
#include "core/settings.h"
#include "core/test_fakes.h"
#include "guiapp/app_fixture_for_test.h"
#include "guishared/wiring.h"
#include "guiapp/shown_text.h"

namespace pomex::guiapp {
namespace {

using testing::AppFixture;

// Leaves SourcePath empty; the caller must set it before storing, so that the override belongs to
// a release.
api::DescriptionOverride override_(std::string group, std::string text) {
  api::DescriptionOverride o;
  o.GroupKey = std::move(group);
  o.Description = std::move(text);
  return o;
}

class HistoryTest : public AppFixture {
 protected:
  const Context bg = Context::Background();

  // Stores the snapshot that puts a release into the history; the list is ordered by its update
  // time. A failing ASSERT in this helper, as in the two below, ends the helper and not the test
  // that called it.
  void Store(const std::string& path, const std::string& title, Time updated) {
    api::FileMetadata m;
    m.Path = path;
    m.Title = title;
    m.Source = "BluRay";
    m.Resolution = "1080p";
    m.UpdatedAt = updated;
    ASSERT_TRUE(repo->Save(bg, m).has_value());
  }
  // The creation time matters: the latest record decides the release's label.
  void Upload(const std::string& path, const std::string& status, Time at) {
    api::UploadRecord r;
    r.SourcePath = path;
    r.Tracker = "BHD";
    r.Status = status;
    r.CreatedAt = at;
    ASSERT_TRUE(repo->CreateUploadRecord(bg, r).has_value());
  }
  // Saves one failure for each severity, all for the same tracker. Equal severities give equal
  // rule names, so {"warning", "warning"} stores the same rule twice.
  void Failures(const std::string& path, const std::vector<std::string>& severities) {
    std::vector<api::TrackerRuleFailure> list;
    for (const auto& s : severities) {
      api::TrackerRuleFailure f;
      f.SourcePath = path;
      f.Tracker = "PTP";
      f.Rule = "rule-" + s;
      f.Reason = "r";
      f.Severity = s;
      list.push_back(f);
    }
    // Saved in one call as the whole list for this path and tracker.
    ASSERT_TRUE(repo->SaveTrackerRuleFailures(bg, path, "PTP", list).has_value());
  }
  // Keyed by path, so labels can be checked apart from the order of the list.
  std::map<std::string, std::string> Labels(const json::Value& list) {
    std::map<std::string, std::string> out;
    for (const auto& e : list) out[e["SourcePath"].get<std::string>()] = e["LatestUploadStatus"].get<std::string>();
    return out;
  }
};

TEST_F(HistoryTest, ListLabelsEachRelease) {
  Time t0 = Time::Date(2024, 1, 1, 10, 0, 0);
  struct Case {
    std::string path;
    std::vector<std::string> uploads;  // oldest first
    std::vector<std::string> failures;
    std::string label;
  };
  // An upload outweighs rule failures: the canceled release has a blocking failure and still reads
  // "Canceled". Failures alone give "Rule Issues" unless all are exactly "warning"; "Warning" with
  // a capital does not pass as one. Upload statuses are read more loosely, as "ERROR " with its
  // trailing space gives "Failed".
  const std::vector<Case> cases = {
      {"/m/stored", {}, {}, "Stored"},
      {"/m/blocking", {}, {"blocking"}, "Rule Issues"},
      {"/m/warnings", {}, {"warning", "warning"}, "Stored"},
      {"/m/capital-warning", {}, {"Warning"}, "Rule Issues"},
      {"/m/internal", {"failed", "pending-internal"}, {}, "Pending Internal"},
      {"/m/canceled", {"canceled"}, {"blocking"}, "Canceled"},
      {"/m/two-words", {"needs-review"}, {}, "Needs Review"},
      {"/m/uploaded", {"success"}, {}, "Uploaded"},
      {"/m/error", {"ERROR "}, {}, "Failed"},
  };
  int64_t n = 0;
  for (const auto& c : cases) {
    // One minute later for each case, so the last case is the newest and must head the list.
    Store(c.path, "T", t0.Add(std::chrono::minutes(n++)));
    int64_t k = 0;
    // Uploads lie an hour apart: for "/m/internal" the failed one is at 1 h and the pending one at
    // 2 h, so the later one gives the label.
    for (const auto& s : c.uploads) Upload(c.path, s, t0.Add(std::chrono::hours(++k)));
    if (!c.failures.empty()) Failures(c.path, c.failures);
  }
  MakeApp();
  app->startup(shell->runtime());
  Answer a = Call("ListHistory");
  ASSERT_TRUE(a.status) << a.error();
  ASSERT_EQ(a.result.size(), cases.size());
  // Newest snapshot first.
  EXPECT_EQ(a.result[0]["SourcePath"], cases.back().path);
  auto labels = Labels(a.result);
  for (const auto& c : cases) EXPECT_EQ(labels[c.path], c.label) << c.path;
}

TEST_F(HistoryTest, ReadsWorkWhileTheCoreIsUnavailable) {
  Store("/m/a", "A", Time::Date(2024, 1, 1));
  MakeApp(errors::New("bad settings"));
  app->startup(shell->runtime());
  Answer list = Call("ListHistory");
  ASSERT_TRUE(list.status) << list.error();
  EXPECT_EQ(list.result.size(), 1u);
  Answer overview = Call("GetHistoryOverview", R"([" /m/a "])");
  ASSERT_TRUE(overview.status) << overview.error();
  EXPECT_EQ(overview.result["SourcePath"], "/m/a");
  EXPECT_EQ(overview.result["StatusLabel"], "Stored");
  EXPECT_EQ(Call("DeleteHistoryRelease", R"(["/m/a"])").error(), "app not initialized");
  // The core is checked before the path, so a blank path gets the same answer here.
  EXPECT_EQ(Call("DeleteHistoryRelease", R"(["  "])").error(), "app not initialized");
}

TEST_F(HistoryTest, EmptyHistoryIsAnEmptyList) {
  MakeApp();
  Answer a = Call("ListHistory");
  ASSERT_TRUE(a.status) << a.error();
  // This is the check that tells an empty list from null; historyAsList turns a null answer into
  // an array.
  EXPECT_TRUE(a.result.is_array());
  EXPECT_TRUE(a.result.empty());
}

TEST_F(HistoryTest, GuardsAndFailures) {
  MakeApp(Error(), /*withRepo=*/false);
  EXPECT_EQ(Call("ListHistory").error(), "history repository not initialized");
  // The repository is checked before the path, so the blank path is not what gets reported.
  EXPECT_EQ(Call("GetHistoryOverview", R"(["  "])").error(), "history repository not initialized");

  MakeApp();
  EXPECT_EQ(Call("GetHistoryOverview", R"(["  "])").error(), "source path is required");
  Answer never = Call("GetHistoryOverview", R"(["/m/never"])");
  EXPECT_EQ(never.error(), "gui: not found");
  // A failed overview still carries an object with empty fields, not null.
  EXPECT_EQ(never.result["SourcePath"], "");

  // A runtime context that is already done ends the reads before they start.
  auto [done, cancel] = WithCancel(Context::Background());
  cancel();
  // Each read derives its timeout context from this one, so it is done from the start and the read
  // stops before it reaches the repository.
  app->startup(done);
  EXPECT_EQ(Call("ListHistory").error(), "gui: list history canceled: context canceled");
  EXPECT_EQ(Call("GetHistoryOverview", R"(["/m/a"])").error(), "gui: get history overview canceled: context canceled");
}

TEST_F(HistoryTest, OverviewCollectsEverythingStored) {
  const std::string path = "/m/full";
  Time t0 = Time::Date(2024, 2, 1, 12, 0, 0);
  Store(path, "Full", t0);
  Upload(path, "failed", t0.Add(std::chrono::hours(1)));
  Upload(path, "uploaded", t0.Add(std::chrono::hours(2)));
  Failures(path, {"warning"});
  api::DescriptionOverride tracked = override_("ptp", "for ptp");
  tracked.SourcePath = path;
  // An empty group key marks the override that belongs to no tracker group. It is saved second and
  // must still be the one picked for DescriptionOverride, while both stay in the list.
  api::DescriptionOverride global = override_("", "global");
  global.SourcePath = path;
  ASSERT_TRUE(repo->SaveDescriptionOverride(bg, tracked).has_value());
  ASSERT_TRUE(repo->SaveDescriptionOverride(bg, global).has_value());
  MakeApp();
  Answer a = Call("GetHistoryOverview", R"(["/m/full"])");
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["ReleaseTitle"], "Full");
  EXPECT_EQ(a.result["ReleaseResolution"], "1080p");
  // The failed upload at 1 h is kept in the history, but the one at 2 h decides the status.
  EXPECT_EQ(a.result["LatestUploadStatus"], "uploaded");
  EXPECT_EQ(a.result["StatusLabel"], "Uploaded");
  EXPECT_EQ(a.result["UploadHistory"].size(), 2u);
  EXPECT_EQ(a.result["DescriptionOverride"]["Description"], "global");
  EXPECT_EQ(a.result["DescriptionOverrides"].size(), 2u);
  EXPECT_EQ(a.result["TrackerRuleFailures"].size(), 1u);
}

// The shell's own reads give what the core gives for the same stored data.
TEST_F(HistoryTest, MatchesTheCore) {
  Time t0 = Time::Date(2024, 3, 1);
  Store("/m/x", "X", t0);
  Store("/m/y", "Y", t0.Add(std::chrono::hours(1)));
  // The two releases differ on purpose: one is labeled by an upload, the other by its rule
  // failures, and only the latter has an override.
  Upload("/m/x", "pending", t0.Add(std::chrono::hours(2)));
  Failures("/m/y", {"blocking", "warning"});
  api::DescriptionOverride o = override_("bhd", "text");
  o.SourcePath = "/m/y";
  ASSERT_TRUE(repo->SaveDescriptionOverride(bg, o).has_value());

  core::CoreOptions opts;
  opts.Config = core::ConfigFrom(core::testfakes::ValidSettings(root.Root()));
  opts.Factory = guishared::NewServiceFactory();
  // The same repository the app reads, so a difference in the answers can only come from the code
  // that reads it.
  opts.Repository = repo;
  opts.SkipCookieMigration = true;
  auto realCore = core::NewWithContext(bg, opts);
  ASSERT_TRUE(realCore.has_value()) << realCore.error().Message();
  MakeApp();

  auto fromCore = (*realCore)->ListHistory(bg);
  ASSERT_TRUE(fromCore.has_value());
  Answer list = Call("ListHistory");
  ASSERT_TRUE(list.status) << list.error();
  // Compares the whole JSON, so a field filled on one side only is caught as well.
  EXPECT_EQ(list.result, json::ToValue(*fromCore));
  for (std::string p : {"/m/x", "/m/y"}) {
    auto overview = (*realCore)->GetHistoryOverview(bg, p);
    ASSERT_TRUE(overview.has_value());
    // Marshaled rather than pasted into a string, so the path is quoted correctly.
    Answer mine = Call("GetHistoryOverview", json::Marshal(json::Value::array({p})));
    ASSERT_TRUE(mine.status) << mine.error();
    // The shell says each stored reason in shown words beside it; the rest is the core's.
    for (json::Value& u : mine.result["UploadHistory"]) u.erase("ShownReason");
    EXPECT_EQ(mine.result, overview->ToJSON()) << p;
  }
  (void)(*realCore)->Close();
}

// A stored upload's reason reads in History as the live row and the Upload step say it: by its
// kind, without the packages that passed it on, its secrets masked; the stored text stays beside.
TEST_F(HistoryTest, StoredReasonsReadAsTheLiveRowSaysThem) {
  Store("/m/r", "R", Time::Date(2024, 4, 1));
  const std::vector<std::string> reasons = {
      "AITHER upload failed status=422: The name field is invalid.",
      "core: trackers: LDU: unit3d: request: dial tcp 127.0.0.1:9: connection refused",
      "",
  };
  int64_t n = 0;
  for (const std::string& why : reasons) {
    api::UploadRecord r;
    r.SourcePath = "/m/r";
    r.Tracker = "T" + std::to_string(n);
    r.Status = why.empty() ? "uploaded" : "failed";
    // The tracker name takes n before it is raised: T0 is stored at minute 1, T1 at 2 and T2 at 3.
    r.CreatedAt = Time::Date(2024, 4, 1).Add(std::chrono::minutes(++n));
    r.Reason = why;
    ASSERT_TRUE(repo->CreateUploadRecord(bg, r).has_value());
  }
  MakeApp();
  Answer a = Call("GetHistoryOverview", R"(["/m/r"])");
  ASSERT_TRUE(a.status) << a.error();
  ASSERT_EQ(a.result["UploadHistory"].size(), reasons.size());
  for (const json::Value& u : a.result["UploadHistory"]) {
    const std::string stored = u["Reason"].get<std::string>();
    SCOPED_TRACE(stored);
    EXPECT_EQ(u["ShownReason"], internal::shownText(stored));
    // The Upload step has no reason to add for a blank one, so there is nothing to compare.
    if (stored.empty()) continue;
    EXPECT_EQ("The upload to X failed: " + u["ShownReason"].get<std::string>(),
              internal::uploadStepWords(internal::UploadNoteKind::kFailed, {"X"}, {}, stored))
        << "the Upload step says the same";
  }
  // Newest first: index 0 is the upload without a reason, 1 the refused connection and 2 the
  // rejected name field.
  EXPECT_EQ(a.result["UploadHistory"][0]["ShownReason"], "");
  EXPECT_EQ(a.result["UploadHistory"][2]["ShownReason"], "AITHER: the site answered 422: “The name field is invalid.”");
  EXPECT_EQ(a.result["UploadHistory"][1]["ShownReason"].get<std::string>().find("core:"), std::string::npos);
}

TEST_F(HistoryTest, DeleteGoesThroughTheCore) {
  MakeApp();
  app->startup(shell->runtime());
  std::vector<std::string> deleted;
  core->deleteHistoryRelease = [&](const Context& ctx, std::string p) -> Status {
    // Fails the deletion if the controller passes on a context without its timeout.
    if (!ctx.Deadline()) return Unexpected(errors::New("no deadline"));
    // Noted before the refusal, so the final list holds each path that reached the core: the blank
    // one did not, and " /m/a " arrived trimmed.
    deleted.push_back(p);
    if (p == "/m/refused") {
      return Unexpected(Errorf("core: delete history release canceled: %w", errors::New("context canceled")));
    }
    return OkStatus();
  };
  EXPECT_EQ(Call("DeleteHistoryRelease", R"(["  "])").error(), "source path is required");
  Answer ok = Call("DeleteHistoryRelease", R"([" /m/a "])");
  ASSERT_TRUE(ok.status) << ok.error();
  // The controller puts its own prefix before the core's text and leaves that text whole.
  EXPECT_EQ(Call("DeleteHistoryRelease", R"(["/m/refused"])").error(),
            "delete history release: core: delete history release canceled: context canceled");
  EXPECT_EQ(deleted, (std::vector<std::string>{"/m/a", "/m/refused"}));
}

}  // namespace
}  // namespace pomex::guiapp
