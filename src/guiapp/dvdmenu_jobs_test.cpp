/*
 * Tests DVD menu capture jobs from the method call down to the events the shell receives. Starting
 * a capture takes prepared metadata from the main core, seeds a run core with it and captures
 * there on another thread, while the tests follow the job through polled snapshots and its event
 * stream. Job time comes from a clock moved by hand, so throttling and expiry are checked without
 * waiting. Whatever a capture hook shares with the test body is touched from two threads and needs
 * a lock or an atomic.
 */
#include "guiapp/dvdmenu_jobs_internal.h"

#include <gtest/gtest.h>

#include <thread>

#include "api/progress.h"
#include "guiapp/app_fixture_for_test.h"

namespace pomex::guiapp {
namespace {

using namespace std::chrono_literals;
using internal::isDVDMenuJobTerminal;
using testing::AppFixture;
using testing::FakeCore;

// Real time, unlike the fixture's job clock. The polling loops leave as soon as their condition
// holds, so a passing test does not spend it.
constexpr auto kDVDMenuWait = 60s;

// Serves as main core and as run core. A start needs the exporter side on the main core and the
// importer side on the run core; a run core without the importer is refused, as StartRefusals
// shows. Set the hooks before the job starts, because the job's thread reads them without a lock.
class DVDCore : public FakeCore, public PreparedMetaExporter, public PreparedMetaImporter {
 public:
  std::function<Result<api::DVDMenuCaptureResult>(const Context&, const api::Request&)> capture;
  std::function<Result<std::vector<api::ScreenshotImage>>(const api::Request&)> list;
  std::function<Status(const api::Request&, const std::string&)> remove;
  bool cached = true;
  Error exportErr;
  std::mutex mu;
  std::vector<api::Request> captured;

  Result<api::DVDMenuCaptureResult> CaptureDVDMenus(const Context& ctx, api::Request req) override {
    {
      std::lock_guard lock(mu);
      // Recorded before the hook runs, so a request is noted even when its capture fails or
      // blocks. The lock is let go first, so a blocked hook does not hold it.
      captured.push_back(req);
    }
    if (capture) return capture(ctx, req);
    return api::DVDMenuCaptureResult{};
  }
  Result<std::vector<api::ScreenshotImage>> ListDVDMenuScreenshots(const Context& ctx, api::Request req) override {
    if (list) return list(req);
    return FakeCore::ListDVDMenuScreenshots(ctx, std::move(req));
  }
  Status DeleteDVDMenuScreenshot(const Context& ctx, api::Request req, std::string image) override {
    if (remove) return remove(req, image);
    return FakeCore::DeleteDVDMenuScreenshot(ctx, std::move(req), std::move(image));
  }
  Result<std::pair<api::PreparedMetadata, bool>> ExportGUICachedPreparedMeta(const Context&,
                                                                             const api::Request&) override {
    // The error wins over the cached flag: StartRefusals sets it while cached is still false and
    // expects the error's text.
    if (exportErr) return Unexpected(exportErr);
    // The flag tells whether a preview was cached. False makes the start fail with "requires
    // metadata preview", although the export itself succeeded.
    return std::pair<api::PreparedMetadata, bool>{api::PreparedMetadata{}, cached};
  }
  Status ImportPreparedMetadataForGUI(const Context&, const api::Request&, const api::PreparedMetadata&) override {
    return OkStatus();
  }
};

class DVDMenuJobTest : public AppFixture {
 protected:
  // Builds and starts an app over two fake cores. A given run replaces runCore as the core that
  // captures; runCore is then still made, but no job uses it.
  void MakeDVDApp(std::shared_ptr<FakeCore> run = nullptr) {
    mainCore = std::make_shared<DVDCore>();
    runCore = std::make_shared<DVDCore>();
    std::shared_ptr<FakeCore> given = run ? run : std::shared_ptr<FakeCore>(runCore);
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    parts.cfg.ScreenshotHandling.Screens = 3;
    parts.core = mainCore;
    parts.logger = logger;
    parts.repo = repo;
    // Hands out the same core for each job, so its closes counter adds up over all jobs of a test.
    parts.buildRunCore = [given](const internal::appRuntimeSnapshot&) -> Result<RunCore> {
      return RunCore{given, nullptr};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    // Set before startup, so that the jobs take their times from the test. The lock is needed
    // because the job's thread asks for the time while a test may be moving it.
    app->runtime().setJobClock([this] {
      std::lock_guard lock(clockMu);
      return now;
    });
    app->startup(shell->runtime());
  }

  // Moves job time only; nothing sleeps. It may be called from a capture hook on the job's thread,
  // hence the lock.
  void Advance(Duration d) {
    std::lock_guard lock(clockMu);
    now = now.Add(d);
  }

  // Starts a job and returns its id, or an empty string after a recorded failure. The padded path
  // lets callers check that the job works on "/disc". ASSERT cannot be used here, as it needs a
  // function returning void.
  std::string Start() {
    Answer a = Call("StartDVDMenuCapture", R"([" /disc ", {}, {}])");
    EXPECT_TRUE(a.status.has_value()) << a.error();
    return a.status ? a.result.get<std::string>() : "";
  }

  // Polls until the record is terminal, then until the last event is terminal too. If no final
  // event comes, the inner loop runs out its minute and the snapshot is returned without a
  // failure, so a test that relies on events must check them itself. If the record does not end, a
  // failure is added and an empty snapshot returned.
  DVDMenuCaptureSnapshot WaitForEnd(const std::string& id) {
    for (auto deadline = std::chrono::steady_clock::now() + kDVDMenuWait;
         std::chrono::steady_clock::now() < deadline;) {
      Result<DVDMenuCaptureSnapshot> snap = app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(id);
      if (snap && isDVDMenuJobTerminal(snap->Status)) {
        // The final event is sent after the record is final; wait for it too.
        std::string event = "dvdmenu:job:" + id;
        for (auto d = std::chrono::steady_clock::now() + kDVDMenuWait; std::chrono::steady_clock::now() < d;) {
          auto events = shell->events_named(event);
          // The emptiness check must come first, since back() on an empty list is undefined.
          if (!events.empty() && isDVDMenuJobTerminal(json::Value::parse(events.back().payload).at("status").get<std::string>()))
            break;
          std::this_thread::sleep_for(1ms);
        }
        return *snap;
      }
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "job did not end";
    return {};
  }

  std::vector<json::Value> events(const std::string& id) {
    std::vector<json::Value> out;
    for (const auto& e : shell->events_named("dvdmenu:job:" + id)) out.push_back(json::Value::parse(e.payload));
    return out;
  }

  std::shared_ptr<DVDCore> mainCore, runCore;
  std::mutex clockMu;
  // A fixed start makes StartedAt a known string. Guarded by clockMu.
  Time now = Time::Date(2026, 12, 15, 9, 0, 0);
};

// Lacks PreparedMetaImporter, so seeding it with the prepared metadata fails.
class NoImportCore : public FakeCore {};

// The refusals are provoked one after another on the same app, so settings from earlier steps stay
// in force.
TEST_F(DVDMenuJobTest, StartRefusals) {
  auto plain = std::make_shared<NoImportCore>();
  MakeDVDApp(plain);
  EXPECT_EQ(Call("StartDVDMenuCapture", R"(["  ", {}, {}])").error(), "path is required");
  EXPECT_EQ(Call("StartDVDMenuCapture", R"(["/disc", {}, {}])").error(),
            "DVD menu capture metadata preview cache: run core cannot import prepared metadata");
  // Two starts were refused by now but only one core was closed: the blank path closed none.
  EXPECT_EQ(plain->closes.load(), 1) << "the run core is closed when seeding fails";
  mainCore->cached = false;
  EXPECT_EQ(Call("StartDVDMenuCapture", R"(["/disc", {}, {}])").error(), "DVD menu capture requires metadata preview");
  mainCore->exportErr = errors::New("cache broken");
  EXPECT_EQ(Call("StartDVDMenuCapture", R"(["/disc", {}, {}])").error(),
            "DVD menu capture metadata preview cache: cache broken");
  for (std::string_view method : {"GetDVDMenuCaptureSnapshot", "CancelDVDMenuCapture"}) {
    EXPECT_EQ(Call(method, R"(["  "])").error(), "DVD menu capture job not found");
    EXPECT_EQ(Call(method, R"(["nope"])").error(), "DVD menu capture job not found");
  }
  // The failed lookup carries null and not an empty snapshot.
  EXPECT_TRUE(Call("GetDVDMenuCaptureSnapshot", R"(["nope"])").result.is_null());
}

TEST_F(DVDMenuJobTest, WithoutCoreTheRuntimeErrorPassesThrough) {
  MakeApp(errors::New("bad settings"));
  // One argument list serves all three methods. Only the deletion takes the image path; the
  // expected error shows that the extra argument does not stop the others.
  for (std::string_view method : {"StartDVDMenuCapture", "ListDVDMenuScreenshots", "DeleteDVDMenuScreenshot"})
    EXPECT_EQ(Call(method, R"(["/disc", {}, {}, "/x.png"])").error(), "core unavailable: bad settings") << method;
}

TEST_F(DVDMenuJobTest, CompletedCaptureCarriesTheResult) {
  MakeDVDApp();
  runCore->capture = [](const Context&, const api::Request&) -> Result<api::DVDMenuCaptureResult> {
    api::DVDMenuCaptureResult r;
    r.SourcePath = "/disc";
    r.DiscoveredMenus = 4;
    r.VisitedStates = 9;
    r.VisitedButtons = 12;
    // The record has counts where the result has lists: two images become CapturedCount 2 and one
    // warning becomes WarningCount 1.
    r.Images.resize(2);
    r.Warnings.resize(1);
    r.Complete = true;
    return r;
  };
  std::string id = Start();
  DVDMenuCaptureSnapshot done = WaitForEnd(id);
  EXPECT_EQ(done.Status, "completed");
  EXPECT_EQ(done.Phase, "complete");
  EXPECT_EQ(done.Message, "DVD menu capture finished.");
  EXPECT_EQ(done.Error, "");
  EXPECT_EQ(done.SourcePath, "/disc");
  EXPECT_EQ((std::vector<int64_t>{done.DiscoveredMenus, done.VisitedStates, done.VisitedButtons, done.CapturedCount,
                                  done.WarningCount}),
            (std::vector<int64_t>{4, 9, 12, 2, 1}));
  EXPECT_TRUE(done.Result.Complete);
  EXPECT_EQ(done.StartedAt, "2026-12-15T09:00:00Z");

  ASSERT_EQ(runCore->captured.size(), 1u);
  const api::Request& req = runCore->captured[0];
  EXPECT_EQ(req.Mode, "gui");
  EXPECT_EQ(req.Paths, std::vector<std::string>{"/disc"});
  // The call passed empty objects, so the 3 comes from the settings given in MakeDVDApp.
  EXPECT_EQ(req.Options.Screens, 3);
  EXPECT_FALSE(req.Options.Debug);

  std::vector<json::Value> evs = events(id);
  // Queued, running and final. The hook reports no progress, so nothing comes between.
  ASSERT_EQ(evs.size(), 3u);
  EXPECT_EQ(evs[0].at("status"), "queued");
  EXPECT_EQ(evs[0].at("message"), "DVD menu capture queued.");
  EXPECT_EQ(evs[1].at("phase"), "preflight");
  EXPECT_EQ(evs[1].at("message"), "Checking DVD menu capture support.");
  std::vector<std::string> keys;
  // Compared as a list and not as a set, so the order of the keys is part of what is checked.
  for (auto it = evs[2].begin(); it != evs[2].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"jobID", "sourcePath", "status", "phase", "message", "discoveredMenus",
                                            "visitedStates", "visitedButtons", "capturedCount", "warningCount",
                                            "result", "error", "startedAt", "finishedAt"}));
  // Inside the result the keys keep the record's capitalized names, unlike the event's own keys.
  EXPECT_EQ(evs[2].at("result").at("DiscoveredMenus"), 4);
  // WaitForEnd watches the record and the event, not the closing of the run core, so the count is
  // read after shutdown.
  app->shutdown(Context::Background());
  EXPECT_EQ(runCore->closes.load(), 1);
}

// Traced in job time: the start event goes out at 0 ms, the report at 100 ms is held back, the one
// at 200 ms is sent, and the one at 250 ms is held back again. The final event goes out although
// only 50 ms have passed since the last one.
TEST_F(DVDMenuJobTest, ProgressEventsAreThrottled) {
  MakeDVDApp();
  std::string id;
  std::mutex idMu;
  // Starts as an error, so a hook that did not get this far fails the check below.
  Result<DVDMenuCaptureSnapshot> afterLast = Unexpected(errors::New("unset"));
  runCore->capture = [&](const Context& ctx, const api::Request&) -> Result<api::DVDMenuCaptureResult> {
    Advance(100ms);  // within the window of the forced start event: nothing sent
    api::ReportDVDMenuProgress(ctx, {"scan", "Scanning menus.", 1, 0, 0, 0, 0});
    Advance(100ms);
    // Sent because 200 ms have passed since the start event. Had the dropped report restarted the
    // window, only 100 ms would count and this one would be dropped too.
    api::ReportDVDMenuProgress(ctx, {"visit", "Visiting menus.", 2, 3, 4, 1, 0});
    Advance(50ms);  // dropped, but the record takes it
    api::ReportDVDMenuProgress(ctx, {" ", "", 0, 0, 0, 0, 0});
    // Waits until the test body has stored the id; the job's thread can get here before Start has
    // returned.
    std::lock_guard lock(idMu);
    afterLast = app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(id);
    return Unexpected(errors::New("menu engine gave up"));
  };
  {
    // Held across the whole start. This cannot deadlock as long as starting a job does not wait
    // for its capture.
    std::lock_guard lock(idMu);
    id = Start();
  }
  DVDMenuCaptureSnapshot done = WaitForEnd(id);
  std::lock_guard lock(idMu);
  ASSERT_TRUE(afterLast.has_value());
  EXPECT_EQ(afterLast->Phase, "visit") << "a blank phase keeps the last one";
  EXPECT_EQ(afterLast->Message, "Visiting menus.");
  EXPECT_EQ(afterLast->VisitedButtons, 0) << "counters are set as they come, zero included";

  std::vector<json::Value> evs = events(id);
  ASSERT_EQ(evs.size(), 4u);  // queued, running, one progress, final
  EXPECT_EQ(evs[2].at("phase"), "visit");
  EXPECT_EQ(evs[2].at("visitedButtons"), 4);
  EXPECT_EQ(done.Status, "failed");
  EXPECT_EQ(done.Phase, "failed");
  EXPECT_EQ(done.Message, "DVD menu capture failed.");
  EXPECT_EQ(done.Error, "menu engine gave up");
}

TEST_F(DVDMenuJobTest, CancelAndShutdown) {
  MakeDVDApp();
  std::atomic<bool> reached{false};
  // Blocks until the context is canceled, so the test decides when the job ends. The context's own
  // error is returned, yet the record must say canceled and not failed.
  runCore->capture = [&](const Context& ctx, const api::Request&) -> Result<api::DVDMenuCaptureResult> {
    api::ReportDVDMenuProgress(ctx, {"visit", "Visiting.", 5, 1, 1, 1, 2});
    reached = true;
    ctx.Wait();
    return Unexpected(ctx.Err());
  };
  std::string id = Start();
  while (!reached) std::this_thread::sleep_for(1ms);
  // The padded id checks that it is trimmed.
  ASSERT_TRUE(Call("CancelDVDMenuCapture", Sprintf(R"([" %s "])", id)).status.has_value());
  DVDMenuCaptureSnapshot done = WaitForEnd(id);
  EXPECT_EQ((std::vector<std::string>{done.Status, done.Phase, done.Message, done.Error}),
            (std::vector<std::string>{"canceled", "canceled", "DVD menu capture canceled.", "DVD menu capture canceled"}));
  // There is no result to count from, so the 2 of the last progress report stays.
  EXPECT_EQ(done.WarningCount, 2);
  // Canceling a job that has already ended is no error.
  EXPECT_TRUE(Call("CancelDVDMenuCapture", Sprintf(R"(["%s"])", id)).status.has_value());

  // Must be reset before the second start, or the loop below would pass on the first job's flag.
  reached = false;
  std::string running = Start();
  while (!reached) std::this_thread::sleep_for(1ms);
  // Ends the running job and drops the finished one's record as well. The run core must be closed
  // by the time this returns, as the count is read without polling.
  app->dvdMenuJobs().stopAllDVDMenuJobs();
  EXPECT_EQ(Call("GetDVDMenuCaptureSnapshot", Sprintf(R"(["%s"])", running)).error(), "DVD menu capture job not found");
  EXPECT_EQ(Call("GetDVDMenuCaptureSnapshot", Sprintf(R"(["%s"])", id)).error(), "DVD menu capture job not found");
  EXPECT_EQ(runCore->closes.load(), 2);
}

// Job i, counted from 0, starts and ends i + 1 seconds after the clock's start, so the jobs have
// distinct ages and it is clear which one is pruned first.
TEST_F(DVDMenuJobTest, FinishedJobsArePrunedAndExpire) {
  MakeDVDApp();
  std::vector<std::string> ids;
  for (size_t i = 0; i < kDVDMenuFinishedJobLimit + 1; ++i) {
    Advance(1s);
    ids.push_back(Start());
    WaitForEnd(ids.back());
  }
  // The last job prunes the table once its final event is out.
  bool pruned = false;
  for (auto deadline = std::chrono::steady_clock::now() + kDVDMenuWait;
       !pruned && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms))
    pruned = !app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(ids.front()).has_value();
  EXPECT_TRUE(pruned) << "the earliest finished job makes room";
  EXPECT_EQ(Call("GetDVDMenuCaptureSnapshot", Sprintf(R"(["%s"])", ids.front())).error(),
            "DVD menu capture job not found");
  EXPECT_TRUE(app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(ids[1]).has_value());
  EXPECT_TRUE(app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(ids.back()).has_value());

  // With a limit of 3, say, four jobs end at 1, 2, 3 and 4 s. This moves the clock from 4 s by the
  // retention less 3 s, to the retention plus 1 s, where ids[1], ended at 2 s, is one second
  // short.
  Advance(kDVDMenuJobRetention - 1s - std::chrono::seconds(kDVDMenuFinishedJobLimit - 1));
  EXPECT_TRUE(app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(ids[1]).has_value()) << "one second before its day is up";
  Advance(1s);
  // Its age now equals the retention exactly, which already counts as expired. The last job is
  // younger and stays.
  EXPECT_FALSE(app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(ids[1]).has_value());
  EXPECT_TRUE(app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(ids.back()).has_value());
  Advance(kDVDMenuJobRetention);
  EXPECT_FALSE(app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(ids.back()).has_value());
}

// This app is attached to the shell but not started up, so jobs run to their end without sending
// events.
TEST_F(DVDMenuJobTest, BeforeTheWindowIsUpJobsRunSilently) {
  MakeDVDApp();
  app = nullptr;
  mainCore = std::make_shared<DVDCore>();
  AppParts parts;
  parts.core = mainCore;
  parts.repo = repo;
  parts.buildRunCore = [this](const internal::appRuntimeSnapshot&) -> Result<RunCore> {
    return RunCore{runCore, nullptr};
  };
  app = App::FromParts(std::move(parts));
  app->Attach(shell);
  std::string id = Start();
  // Polls the record by itself: WaitForEnd would spend its full minute waiting for a final event
  // that does not come.
  for (auto deadline = std::chrono::steady_clock::now() + kDVDMenuWait; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(1ms)) {
    Result<DVDMenuCaptureSnapshot> snap = app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(id);
    if (snap && isDVDMenuJobTerminal(snap->Status)) break;
  }
  EXPECT_EQ(app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(id)->Status, "completed");
  EXPECT_TRUE(shell->events_named("dvdmenu:job:" + id).empty());
}

TEST_F(DVDMenuJobTest, ListAndDeleteGoToTheMainCore) {
  MakeDVDApp();
  // Without hooks the calls fall through to FakeCore's refusal, which reaches the caller with the
  // "gui:" prefix.
  EXPECT_EQ(Call("ListDVDMenuScreenshots", R"(["/disc", {}, {}])").error(), "gui: not implemented");
  EXPECT_EQ(Call("DeleteDVDMenuScreenshot", R"(["/disc", {}, {}, "/a.png"])").error(), "gui: not implemented");
  // Set on the main core alone; had the call gone to the run core, it would still be refused. The
  // padded path of the call below must arrive trimmed.
  mainCore->list = [](const api::Request& req) -> Result<std::vector<api::ScreenshotImage>> {
    EXPECT_EQ(req.Paths, std::vector<std::string>{"/disc"});
    EXPECT_EQ(req.Options.Screens, 3);
    return std::vector<api::ScreenshotImage>(2);
  };
  std::string removed;
  mainCore->remove = [&](const api::Request&, const std::string& image) -> Status {
    removed = image;
    return OkStatus();
  };
  Answer listed = Call("ListDVDMenuScreenshots", R"([" /disc ", {}, {}])");
  ASSERT_TRUE(listed.status.has_value()) << listed.error();
  EXPECT_EQ(listed.result.size(), 2u);
  ASSERT_TRUE(Call("DeleteDVDMenuScreenshot", R"(["/disc", {}, {}, " /a.png"])").status.has_value());
  EXPECT_EQ(removed, " /a.png") << "the image path is passed as given";
}

}  // namespace
}  // namespace pomex::guiapp
