/*
 * Drives duplicate-check jobs through the app's named calls, with scripted cores in place of real
 * ones, and checks the helper functions directly at the end. The main core supplies the cached
 * preview that a start needs, while the run core receives that preview, performs the scripted
 * check and is closed with the job. A script reports progress through its context and returns a
 * summary or an error; the tests then read the outcome from the events sent to the shell or from
 * snapshots. Scripts are set before the job starts, since the check runs in the background while
 * the test waits.
 */
#include "guiapp/dupe_jobs_internal.h"

#include <gtest/gtest.h>

#include <thread>

#include "api/progress.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/run_cores_internal.h"

namespace pomex::guiapp {
namespace {

using namespace std::chrono_literals;
using internal::dupeResultTrackerNames;
using internal::isDupeTerminalStatus;
using internal::normalizeTrackerList;
using internal::resultMessage;
using internal::resultStatus;
using internal::upsertDupeSummaryResult;
using testing::AppFixture;
using testing::FakeCore;

// An upper limit for one wait, not a delay: WaitForEnd, for instance, returns at the first poll
// that finds the job ended.
constexpr auto kDupeWait = 60s;

// A core whose duplicate check is scripted and which hands over cached previews.
class DupeCore : public FakeCore, public PreparedMetaExporter, public PreparedMetaImporter {
 public:
  // Left empty, the check succeeds with an empty summary. A script may block on its context to
  // hold a job in the running state.
  std::function<Result<api::DupeCheckSummary>(const Context&, api::Request)> check;
  // Handed out as the second half of the exported pair. False stands for "no preview yet", which
  // is an answer and not an export error, and makes the start refuse.
  bool cached = true;
  std::vector<api::Request> imported;
  std::vector<api::Request> checked;

  Result<api::DupeCheckSummary> CheckDupes(const Context& ctx, api::Request req) override {
    // Copied before the script takes the request by move, so the tests can still inspect what the
    // job asked for.
    checked.push_back(req);
    if (check) return check(ctx, std::move(req));
    return api::DupeCheckSummary{};
  }
  Result<std::pair<api::PreparedMetadata, bool>> ExportGUICachedPreparedMeta(const Context&,
                                                                             const api::Request&) override {
    return std::pair<api::PreparedMetadata, bool>{api::PreparedMetadata{}, cached};
  }
  Status ImportPreparedMetadataForGUI(const Context&, const api::Request& req, const api::PreparedMetadata&) override {
    imported.push_back(req);
    return OkStatus();
  }
};

class DupeJobTest : public AppFixture {
 protected:
  // Builds and starts an app with both cores in place. Tests that need other behaviour change the
  // scripts on mainCore or runCore afterwards, which works because the app shares the same
  // objects.
  void MakeDupeApp() {
    mainCore = std::make_shared<DupeCore>();
    runCore = std::make_shared<DupeCore>();
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    parts.cfg.ScreenshotHandling.Screens = 4;
    parts.core = mainCore;
    parts.logger = logger;
    parts.repo = repo;
    // Hands out the same run core for each job, so a script set between two jobs applies to the
    // second. The counter lets a test prove that a refused start never got as far as building one.
    parts.buildRunCore = [this](const internal::appRuntimeSnapshot&) -> Result<RunCore> {
      ++runCoresBuilt;
      return RunCore{runCore, nullptr};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    // The start hook has to run before a job starts if its events are to reach the shell;
    // NoEventsBeforeTheStartHook leaves this call out on purpose.
    app->startup(shell->runtime());
  }

  // The tracker list is pasted in as raw JSON, so blanks, repeats and empty entries reach the app
  // unaltered. A refused start marks the test as failed and returns an empty id without ending the
  // test.
  std::string Start(std::string_view trackersJSON) {
    Answer a = Call("StartDupeCheck", Sprintf(R"(["/rel", {}, {}, %s])", trackersJSON));
    EXPECT_TRUE(a.status.has_value()) << a.error();
    return a.status ? a.result.get<std::string>() : "";
  }

  // Reads the job's events one by one from the first, so a status that was soon replaced by
  // another is still found. The time limit applies to each awaited event and not to the whole
  // search. A null value means that the next event did not come, which is why callers check for
  // null before reading fields.
  json::Value WaitForStatus(const std::string& id, std::string_view status) {
    std::string event = "dupe:job:" + id;
    for (size_t n = 1;; ++n) {
      if (!shell->WaitForEvents(event, n, kDupeWait)) return json::Value();
      // n counts events from 1 and the list is indexed from 0: having waited for the third event,
      // the loop reads entry 2.
      json::Value snap = json::Value::parse(shell->events_named(event).at(n - 1).payload);
      if (snap.at("status") == status) return snap;
    }
  }

  // Polls the snapshot until the job has left queued and running.
  std::string WaitForEnd(const std::string& id) {
    for (auto deadline = std::chrono::steady_clock::now() + kDupeWait; std::chrono::steady_clock::now() < deadline;) {
      Result<DupeCheckSnapshot> snap = app->dupeJobs().GetDupeCheckSnapshot(id);
      if (snap && snap->Status != "queued" && snap->Status != "running") return snap->Status;
      std::this_thread::sleep_for(1ms);
    }
    // An empty text equals none of the job statuses, so a timeout shows up in the caller's
    // comparison.
    return "";
  }

  std::shared_ptr<DupeCore> mainCore, runCore;
  int runCoresBuilt = 0;
};

TEST_F(DupeJobTest, StartRefusals) {
  MakeDupeApp();
  EXPECT_EQ(Call("StartDupeCheck", R"(["  ", {}, {}, ["BLU"]])").error(), "path is required");
  EXPECT_EQ(Call("StartDupeCheck", R"(["/rel", {}, {}, [" ", ""]])").error(), "at least one tracker must be selected");
  // Path and trackers are valid from here on, so the missing preview is the sole reason left to
  // refuse.
  mainCore->cached = false;
  EXPECT_EQ(Call("StartDupeCheck", R"(["/rel", {}, {}, ["BLU"]])").error(), "dupe check requires metadata preview");
  // The refusals come before a run core is built, so there is nothing to close after them.
  EXPECT_EQ(runCoresBuilt, 0);
  EXPECT_EQ(Call("GetDupeCheckSnapshot", R"(["nope"])").error(), "dupe job not found");
  EXPECT_EQ(Call("CancelDupeCheck", R"(["  "])").error(), "job id is required");
}

// A job the program does not have answers its error alone: a snapshot beside it would read as a
// job that runs.
TEST_F(DupeJobTest, SnapshotOfAnUnknownJobAnswersTheErrorAlone) {
  MakeDupeApp();
  const struct {
    const char* method;
    const char* error;
  } cases[] = {
      {"GetDupeCheckSnapshot", "dupe job not found"},
      {"GetTrackerUploadSnapshot", "upload job not found"},
      {"GetDVDMenuCaptureSnapshot", "DVD menu capture job not found"},
  };
  for (const auto& c : cases) {
    Answer a = Call(c.method, R"(["nope"])");
    EXPECT_EQ(a.error(), c.error) << c.method;
    EXPECT_TRUE(a.result.is_null()) << c.method << ": " << a.result.dump();
  }
}

TEST_F(DupeJobTest, WithoutCoreTheRuntimeErrorPassesThrough) {
  // The app is made with an error instead of a core. The call must keep that cause after its own
  // "core unavailable: " prefix.
  MakeApp(errors::New("bad settings"));
  EXPECT_EQ(Call("StartDupeCheck", R"(["/rel", {}, {}, ["BLU"]])").error(), "core unavailable: bad settings");
}

// Follows one tracker through progress and result, and lets the results bring in two trackers that
// were not selected. Progress rows and result rows must merge under one upper-case name each.
TEST_F(DupeJobTest, CompletedJobMergesResultsPerTracker) {
  MakeDupeApp();
  runCore->check = [](const Context& ctx, api::Request) -> Result<api::DupeCheckSummary> {
    api::EmitDupeProgress(ctx, api::DupeProgressUpdate{"/rel", " ", "running", "", 0, 0, {}});  // ignored
    api::EmitDupeProgress(ctx, api::DupeProgressUpdate{"/rel", "blu", "running", "searching", 0, 0, {}});
    api::EmitDupeProgress(ctx, api::DupeProgressUpdate{"/rel", "blu", "COMPLETED", "", 0, 0, {}});
    // Repeats a finished status. It changes nothing in the row but still sends an event, which the
    // count at the end includes.
    api::EmitDupeProgress(ctx, api::DupeProgressUpdate{"/rel", "blu", "completed", "", 0, 0, {}});
    api::DupeCheckSummary s;
    s.SourcePath = "/rel";
    api::DupeCheckResult both;
    // One result standing for two trackers: it has to become the rows AAA and BBB, each with a
    // result bearing its own name.
    both.Tracker = "aaa, bbb";
    s.Results.push_back(both);
    api::DupeCheckResult blu;
    blu.Tracker = "BLU";
    blu.HasDupes = true;
    // The message takes its number from this list, giving "2 dupes found".
    blu.Filtered.resize(2);
    s.Results.push_back(blu);
    return s;
  };
  // Three entries shrink to one: the second repeats the first once trimmed and compared without
  // case, and the third is empty. The request keeps the first spelling, "blu", while the row shows
  // "BLU".
  std::string id = Start(R"(["blu", "  BLU ", ""])");
  json::Value done = WaitForStatus(id, "completed");
  ASSERT_FALSE(done.is_null());
  ASSERT_EQ(runCore->checked.size(), 1u);
  EXPECT_EQ(runCore->checked[0].Trackers, std::vector<std::string>{"blu"});
  EXPECT_EQ(runCore->checked[0].Mode, "gui");
  EXPECT_EQ(runCore->checked[0].Options.Screens, 4);
  EXPECT_EQ(runCore->imported.size(), 1u);

  std::vector<std::string> rows;
  for (const auto& r : done.at("trackers")) rows.push_back(r.at("tracker").get<std::string>() + ":" +
                                                         r.at("status").get<std::string>() + ":" +
                                                         r.at("message").get<std::string>());
  // The selected tracker keeps its place at the front although its result came last; rows first
  // named by a result follow in the order of the results.
  EXPECT_EQ(rows, (std::vector<std::string>{"BLU:completed:2 dupes found", "AAA:completed:no dupes found",
                                            "BBB:completed:no dupes found"}));
  EXPECT_EQ(done.at("completedCount"), 3);
  EXPECT_EQ(done.at("totalCount"), 3);
  EXPECT_EQ(done.at("trackers").at(1).at("result").at("Tracker"), "AAA");
  EXPECT_EQ(done.at("error"), "");
  EXPECT_NE(done.at("finishedAt"), "");
  // First event is the registration; the blank-tracker update sent nothing.
  auto events = shell->events_named("dupe:job:" + id);
  EXPECT_EQ(json::Value::parse(events.front().payload).at("status"), "queued");
  EXPECT_EQ(events.size(), 1u + 1u + 3u + 1u);  // queued, running, three updates, end
  app->dupeJobs().stopAllDupeJobs();            // waits for the task, which closes its run core last
  EXPECT_EQ(runCore->closes.load(), 1) << "the run core is closed when the job ends";
  EXPECT_EQ(mainCore->closes.load(), 0);

  // The id is sent with a blank on either side, so the lookup has to trim it.
  Answer snap = Call("GetDupeCheckSnapshot", "[\" " + id + " \"]");
  ASSERT_TRUE(snap.status.has_value()) << snap.error();
  EXPECT_EQ(snap.result.at("status"), "completed");
  EXPECT_TRUE(Call("CancelDupeCheck", "[\"" + id + "\"]").status.has_value()) << "a finished job cancels quietly";
}

// The check as a whole succeeds here and just one tracker's result reports a failure, so the job
// ends as completed_with_errors and not as failed. The upper-case status must be recognised and
// the blanks around the error text removed.
TEST_F(DupeJobTest, FailedTrackerMeansCompletedWithErrors) {
  MakeDupeApp();
  runCore->check = [](const Context&, api::Request) -> Result<api::DupeCheckSummary> {
    api::DupeCheckSummary s;
    api::DupeCheckResult r;
    r.Tracker = "BLU";
    r.Status = "FAILED";
    r.Error = " timeout ";
    s.Results.push_back(r);
    return s;
  };
  std::string id = Start(R"(["BLU"])");
  json::Value done = WaitForStatus(id, "completed_with_errors");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done.at("error"), "one or more tracker dupe checks failed");
  EXPECT_EQ(done.at("trackers").at(0).at("message"), "timeout");
}

// Once a check ended no row reads as still searching: a tracker it holds no result for says why.
TEST_F(DupeJobTest, EndedCheckLeavesNoRowSearching) {
  MakeDupeApp();
  runCore->check = [](const Context&, api::Request) -> Result<api::DupeCheckSummary> {
    api::DupeCheckSummary s;
    api::DupeCheckResult r;
    r.Tracker = "AITHER";
    s.Results.push_back(r);
    return s;
  };
  // One tracker for each case: AITHER gets a result, LST is known but gets none, and FOO is
  // unknown. The last two must give different reasons.
  std::string id = Start(R"(["AITHER", "LST", "FOO"])");
  json::Value done = WaitForStatus(id, "completed");
  ASSERT_FALSE(done.is_null());
  std::vector<std::string> rows;
  for (const auto& r : done.at("trackers"))
    rows.push_back(r.at("tracker").get<std::string>() + ":" + r.at("status").get<std::string>() + ":" +
                   r.at("message").get<std::string>() + ":" + r.at("result").at("SkipReason").get<std::string>());
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "AITHER:completed:no dupes found:",
                      "LST:skipped:the check gave no result for this tracker:the check gave no result for this tracker",
                      "FOO:skipped:FOO is not a tracker pomex knows:FOO is not a tracker pomex knows"}));
  // Skipped rows count as completed, so the count still reaches the total.
  EXPECT_EQ(done.at("completedCount"), 3);
  EXPECT_EQ(done.at("totalCount"), 3);

  // Now the check itself fails and returns no summary at all. The waiting row takes the failure
  // with its cause, and a failed row counts as completed as well.
  runCore->check = [](const Context&, api::Request) -> Result<api::DupeCheckSummary> {
    return Unexpected(errors::New("dupe service: boom"));
  };
  id = Start(R"(["AITHER"])");
  done = WaitForStatus(id, "failed");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done.at("trackers").at(0).at("status"), "failed");
  EXPECT_EQ(done.at("trackers").at(0).at("message"), "not checked: dupe service: boom");
  EXPECT_EQ(done.at("completedCount"), 1);
}

TEST_F(DupeJobTest, CancelEndsTheJobAndKeepsFinishedRows) {
  MakeDupeApp();
  Event running;
  runCore->check = [&](const Context& ctx, api::Request) -> Result<api::DupeCheckSummary> {
    // Reported before the event is set, so AAA already has its final status when the test cancels.
    // BBB has reported nothing and is the row that cancelling must change.
    api::EmitDupeProgress(ctx, api::DupeProgressUpdate{"/rel", "AAA", "skipped", "rule", 0, 0, {}});
    running.Set();
    // Blocks until the job's context is canceled, so the job cannot end by itself before the test
    // cancels it.
    ctx.Wait();
    return Unexpected(ctx.Err());
  };
  std::string id = Start(R"(["AAA", "BBB"])");
  ASSERT_TRUE(running.WaitFor(kDupeWait));
  ASSERT_TRUE(Call("CancelDupeCheck", "[\"" + id + "\"]").status.has_value());
  json::Value done = WaitForStatus(id, "canceled");
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done.at("error"), "dupe check canceled");
  EXPECT_EQ(done.at("trackers").at(0).at("status"), "skipped");
  EXPECT_EQ(done.at("trackers").at(1).at("status"), "canceled");
  EXPECT_EQ(done.at("trackers").at(1).at("message"), "canceled");
}

TEST_F(DupeJobTest, ShutdownCancelsAndWaitsBeforeClosingTheCore) {
  MakeDupeApp();
  Event running;
  runCore->check = [&](const Context& ctx, api::Request) -> Result<api::DupeCheckSummary> {
    running.Set();
    ctx.Wait();
    return Unexpected(ctx.Err());
  };
  std::string id = Start(R"(["AAA"])");
  ASSERT_TRUE(running.WaitFor(kDupeWait));
  // Runs while shutdown closes the main core, the one moment at which the order can be observed:
  // by then the job has ended, its run core is closed and its snapshot is still readable.
  mainCore->onClose = [&] {
    Result<DupeCheckSnapshot> snap = app->dupeJobs().GetDupeCheckSnapshot(id);
    ASSERT_TRUE(snap.has_value());
    EXPECT_EQ(snap->Status, "canceled") << "jobs end before the main core closes";
    EXPECT_EQ(runCore->closes.load(), 1);
  };
  app->shutdown(Context::Background());
  // Also proves that the hook above ran, since its checks would otherwise be passed over silently.
  EXPECT_EQ(mainCore->closes.load(), 1);
}

TEST_F(DupeJobTest, NoEventsBeforeTheStartHook) {
  mainCore = std::make_shared<DupeCore>();
  runCore = std::make_shared<DupeCore>();
  AppParts parts;
  parts.core = mainCore;
  parts.logger = logger;
  parts.buildRunCore = [this](const internal::appRuntimeSnapshot&) -> Result<RunCore> {
    return RunCore{runCore, nullptr};
  };
  app = App::FromParts(std::move(parts));
  app->Attach(shell);
  std::string id = Start(R"(["AAA"])");
  // Polls snapshots because no events are sent without the start hook; waiting for one would run
  // into the time limit.
  EXPECT_EQ(WaitForEnd(id), "completed");
  EXPECT_TRUE(shell->events().empty());
}

TEST(DupeHelpers, ResultTextsAndNames) {
  api::DupeCheckResult r;
  // The fields are set one after another to show which wins: an error turns completed into failed,
  // Skipped outranks the error, and an explicit status outranks both, even an unknown one such as
  // "odd".
  EXPECT_EQ(resultStatus(r), "completed");
  EXPECT_EQ(resultMessage(r), "no dupes found");
  r.Error = "x";
  EXPECT_EQ(resultStatus(r), "failed");
  r.Skipped = true;
  EXPECT_EQ(resultStatus(r), "skipped");
  r.Status = "odd";
  EXPECT_EQ(resultStatus(r), "odd");
  // The empty piece between the commas is dropped, and "A " equals the first "a" once trimmed and
  // upper-cased, which leaves three names.
  r.Tracker = "a, b,,A , c";
  EXPECT_EQ(dupeResultTrackerNames(r), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(isDupeTerminalStatus(" Completed "));
  EXPECT_FALSE(isDupeTerminalStatus("running"));
  EXPECT_EQ(normalizeTrackerList({" blu", "BLU", "", "aaa"}), (std::vector<std::string>{"blu", "aaa"}));
  api::DupeCheckSummary s;
  api::DupeCheckResult one;
  one.Tracker = "blu";
  upsertDupeSummaryResult(s, one);
  // The same tracker in another spelling must replace the stored result instead of adding a second
  // one.
  one.Tracker = " BLU ";
  one.HasDupes = true;
  upsertDupeSummaryResult(s, one);
  ASSERT_EQ(s.Results.size(), 1u);
  EXPECT_TRUE(s.Results[0].HasDupes);
}

}  // namespace
}  // namespace pomex::guiapp
