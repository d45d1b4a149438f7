#include "guiapp/upload_jobs_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "api/counted_error.h"
#include "api/program_stop.h"
#include "api/progress.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "config/secrets.h"
#include "core/not_prepared.h"
#include "db/upload_clients.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/shown_text.h"
#include "guiapp/upload_client_answers_internal.h"
#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "testing/fake_tracker.h"
#include "trackers/banned_groups.h"

namespace pomex::guiapp {
namespace {

using namespace std::chrono_literals;
using internal::clientFailureWords;
using internal::clientNotTakenWords;
using internal::closeRunResources;
using internal::handOverMendWords;
using internal::StoredHandOverRefusal;
using internal::storedHandOverRefusalWords;
using internal::closeTrackerUploadResource;
using internal::trackerUploadPanicMessage;
using testing::AppFixture;
using testing::FakeCore;

constexpr auto kUploadWait = 60s;

// Reports one tracker's end as the tracker service does.
void reportTrackerEnd(const Context& ctx, const std::string& tracker, bool ok, const std::string& message = "",
                      const std::string& warning = "") {
  api::UploadProgressUpdate u;
  u.SourcePath = "/rel";
  u.Tracker = tracker;
  u.Task = "tracker_upload";
  u.Status = ok ? "completed" : "failed";
  u.Message = ok && message.empty() ? "uploaded" : message;
  u.Warning = warning;
  if (ok) u.CompletedPieces = u.TotalPieces = 1;
  api::EmitUploadProgress(ctx, u);
}

// Reports the end of one injection of a tracker's torrent as the core does, with the client's
// one answer; a failed end carries its words in warning.
void reportInjectionEnd(const Context& ctx, const std::string& tracker, bool ok, const api::ClientInjection& answer,
                        int64_t recordID = 0, const std::string& warning = "", const std::string& url = "") {
  api::UploadProgressUpdate u;
  u.SourcePath = "/rel";
  u.Tracker = tracker;
  u.Task = "client_injection";
  u.Status = ok ? "completed" : "failed";
  u.Warning = warning;
  u.Clients = {answer};
  u.Torrent = api::TorrentResult{"/t/" + tracker + ".torrent", "", url, tracker, false};
  u.Torrent->RecordID = recordID;
  api::EmitUploadProgress(ctx, u);
}

// The record's torrent address as its row holds it, byte for byte.
std::string storedTorrentURL(db::SQLiteRepository& repo, int64_t recordID) {
  auto rows = repo.RawDB()->Query(Context::Background(), "SELECT torrent_url FROM upload_records WHERE id = ?",
                                  {recordID});
  EXPECT_TRUE(rows);
  return rows && rows->Next() ? rows->Text(0) : std::string();
}

// The database's files as they lie on disk: the file and its write-ahead log.
std::string databaseBytes(const std::filesystem::path& db) {
  std::string out;
  for (const std::string suffix : {"", "-wal"}) {
    Result<std::string> bytes = files::ReadFile(db.string() + suffix, size_t{64} << 20);
    if (bytes) out += *bytes;
  }
  return out;
}

// A client's answer of the state given, with the hash it knows the torrent by.
api::ClientInjection answerOf(std::string state, std::string clientState, const std::string& hash,
                              std::string message = "") {
  api::ClientInjection a;
  a.Client = "qb";
  a.State = std::move(state);
  a.ClientState = std::move(clientState);
  a.Message = std::move(message);
  a.Hash = hash;
  return a;
}

// A core whose upload run is scripted and which hands over cached previews; by default every
// tracker of the run uploads once.
class UploadCore : public FakeCore, public PreparedMetaExporter, public PreparedMetaImporter {
 public:
  std::function<Result<api::Result>(const Context&, const api::Request&)> upload;
  std::function<Status()> closeResult;
  Error exportErr;
  bool cached = true;

  Result<api::Result> RunUploadPrepared(const Context& ctx, api::Request req) override {
    {
      std::lock_guard lock(mu);
      uploads.push_back(req);
    }
    if (upload) return upload(ctx, req);
    for (const std::string& t : req.Trackers) reportTrackerEnd(ctx, t, true);
    return api::Result{static_cast<int64_t>(req.Trackers.size())};
  }
  Status Close() override {
    (void)FakeCore::Close();
    return closeResult ? closeResult() : OkStatus();
  }
  Result<std::pair<api::PreparedMetadata, bool>> ExportGUICachedPreparedMeta(const Context&,
                                                                             const api::Request& req) override {
    if (exportErr) return Unexpected(exportErr);
    api::PreparedMetadata meta;
    meta.SourcePath = req.Paths.empty() ? "" : req.Paths.front();
    return std::pair<api::PreparedMetadata, bool>{meta, cached};
  }
  Status ImportPreparedMetadataForGUI(const Context&, const api::Request& req, const api::PreparedMetadata&) override {
    std::lock_guard lock(mu);
    imported.push_back(req);
    return OkStatus();
  }
  std::vector<api::Request> uploadsSeen() {
    std::lock_guard lock(mu);
    return uploads;
  }

  std::mutex mu;
  std::vector<api::Request> uploads;
  std::vector<api::Request> imported;
};

// Lets a scripted upload wait until the test releases it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false, reached = false;
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  void Arrive() {
    std::unique_lock lock(mu);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  bool WaitReached() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kUploadWait, [&] { return reached; });
  }
};

// A scripted upload that waits at gate, then for its cancel, and notes whether the program's
// stop made that cancel.
std::function<Result<api::Result>(const Context&, const api::Request&)> heldUntilCanceled(Gate& gate,
                                                                                        std::atomic<bool>& byStop) {
  return [&gate, &byStop](const Context& ctx, const api::Request&) -> Result<api::Result> {
    gate.Arrive();
    ctx.Wait();
    byStop = api::StoppedByProgram(ctx);
    return Unexpected(ctx.Err());
  };
}

class UploadJobTest : public AppFixture {
 protected:
  // With clientProxy, the one torrent client "qb" is a qBittorrent behind the proxy there, which
  // is asked without a login.
  void MakeUploadApp(bool start = true, const std::string& clientProxy = "") {
    mainCore = std::make_shared<UploadCore>();
    runCore = std::make_shared<UploadCore>();
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    if (!clientProxy.empty()) {
      parts.cfg.TorrentClients["qb"].Type = "qbit";
      parts.cfg.TorrentClients["qb"].JynProxyURL = clientProxy;
    }
    parts.cfg.ScreenshotHandling.Screens = 6;
    parts.cfg.Metadata.KeepImages = true;
    parts.core = mainCore;
    parts.logger = logger;
    parts.repo = repo;
    parts.buildRunCore = [this](const internal::appRuntimeSnapshot& snap) -> Result<RunCore> {
      std::lock_guard lock(buildMu);
      runLevels.push_back(snap.cfg.Logging.Level);
      return RunCore{runCore, nullptr};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->runtime().setJobClock([this] {
      std::lock_guard lock(clockMu);
      return now;
    });
    if (start) app->startup(shell->runtime());
    // An unsettled answer is read again soon.
    internal::ClientReaderPace pace;
    pace.unsettledInterval = 20ms;
    app->uploadJobs().clientReader().setPace(pace);
  }

  // An upload app whose one client "qbit" has this password, and whose hand-overs to the clients go
  // to handToClient; the background runs use runCore.
  void MakeHandOverApp(const std::string& password, TorrentHandOver handToClient) {
    mainCore = std::make_shared<UploadCore>();
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    parts.cfg.TorrentClients["qbit"].Password = password;
    parts.core = mainCore;
    parts.logger = logger;
    parts.repo = repo;
    parts.buildRunCore = [this](const internal::appRuntimeSnapshot&) -> Result<RunCore> {
      return RunCore{runCore, nullptr};
    };
    parts.handToClient = std::move(handToClient);
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(shell->runtime());
  }

  // A round of the client reader over every answer, begun after now, ended.
  void ReadClients() { ASSERT_TRUE(app->uploadJobs().clientReader().roundAfterNow(kUploadWait)); }

  // A job keeps its hand-over's answers with the record as its task ends, just after its end is
  // shown: waits until it has.
  void WaitForKept(int64_t record) {
    auto until = std::chrono::steady_clock::now() + kUploadWait;
    while (!app->uploadJobs().clientReader().readSinceStart(record) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(app->uploadJobs().clientReader().readSinceStart(record)) << "the job never kept its answers";
  }

  void Advance(Duration d) {
    std::lock_guard lock(clockMu);
    now = now.Add(d);
  }

  std::string Start(std::string_view argsJSON) {
    Answer a = Call("StartTrackerUpload", argsJSON);
    EXPECT_TRUE(a.status.has_value()) << a.error();
    return a.status ? a.result.get<std::string>() : "";
  }

  // The snapshot once the job has ended; with events on, once its last event is out (the run
  // core is closed by then).
  TrackerUploadSnapshot WaitForEnd(const std::string& id, bool events = true) {
    if (events) {
      json::Value last = WaitForEvent(id, [](const json::Value& s) {
        std::string st = s.at("status").get<std::string>();
        return st != "queued" && st != "running" && st != "canceling";
      });
      if (last.is_null()) ADD_FAILURE() << "no final event";
      return *app->uploadJobs().GetTrackerUploadSnapshot(id);
    }
    for (auto deadline = std::chrono::steady_clock::now() + kUploadWait; std::chrono::steady_clock::now() < deadline;) {
      Result<TrackerUploadSnapshot> snap = app->uploadJobs().GetTrackerUploadSnapshot(id);
      if (snap && snap->Status != "queued" && snap->Status != "running" && snap->Status != "canceling") return *snap;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "job did not end";
    return {};
  }

  // Waits for an event of the job matching pred and returns its payload.
  json::Value WaitForEvent(const std::string& id, const std::function<bool(const json::Value&)>& pred) {
    std::string event = "upload:job:" + id;
    for (size_t n = 1;; ++n) {
      if (!shell->WaitForEvents(event, n, kUploadWait)) return json::Value();
      json::Value snap = json::Value::parse(shell->events_named(event).at(n - 1).payload);
      if (pred(snap)) return snap;
    }
  }

  static std::vector<std::string> rows(const TrackerUploadSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& t : s.Trackers) out.push_back(t.Tracker + ":" + t.Status + ":" + t.Message);
    return out;
  }

  // A job the program's stop ended: canceled, and it and each of its rows say the program stopped.
  static void ExpectStoppedByProgram(const TrackerUploadSnapshot& s, const std::vector<std::string>& trackers) {
    const std::string stopped = "the program stopped while the upload was under way";
    EXPECT_EQ(s.Status, "canceled");
    EXPECT_TRUE(s.Stopped);
    EXPECT_EQ(s.ToJSON().at("stopped"), true);
    EXPECT_EQ(s.Error, stopped);
    std::vector<std::string> want;
    for (const std::string& t : trackers) want.push_back(t + ":canceled:" + stopped);
    EXPECT_EQ(rows(s), want);
  }

  std::shared_ptr<UploadCore> mainCore, runCore;
  std::mutex buildMu;
  std::vector<std::string> runLevels;
  std::mutex clockMu;
  Time now = Time::Date(2026, 12, 15, 8, 0, 0);
};

TEST_F(UploadJobTest, StartAndLookupRefusals) {
  MakeUploadApp();
  struct Case {
    std::string method, args, want;
  } cases[] = {
      {"StartTrackerUpload", R"([" ", {}, {}, ["PTP"]])", "path is required"},
      {"StartTrackerUpload", R"(["/rel", {}, {}, [" ", ""]])", "at least one tracker must be selected"},
      {"StartTrackerUpload", R"(["/rel", {}, {}, ["PTP"], [], {}, [], false, false, "verbose"])",
       R"(gui: logging: unknown level "verbose")"},
      // What a confirmation leaves out is among what was chosen, and leaves something to send.
      {"StartTrackerUpload", R"(["/rel", {}, {}, ["PTP"], [], {}, null, false, false, "", {"blu": "why"}])",
       "BLU is left out but was not chosen"},
      {"StartTrackerUpload", R"(["/rel", {}, {}, ["ptp", "BLU"], [], {}, null, false, false, "", {"PTP": "a", "blu": ""}])",
       "every chosen tracker is left out: nothing would be uploaded"},
      {"GetTrackerUploadSnapshot", R"(["  "])", "job id is required"},
      {"GetTrackerUploadSnapshot", R"(["nope"])", "upload job not found"},
      {"CancelTrackerUpload", R"([""])", "job id is required"},
      {"CancelTrackerUpload", R"(["nope"])", "upload job not found"},
      {"RetryFailedTrackerUpload", R"([" "])", "job id is required"},
      {"RetryFailedTrackerUpload", R"(["nope"])", "upload job not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.args).error(), c.want) << c.method << " " << c.args;
  EXPECT_TRUE(runLevels.empty()) << "no run core is built for a refused start";
  // A missing snapshot answers the error alone: no record that reads as a job.
  EXPECT_TRUE(Call("GetTrackerUploadSnapshot", R"(["nope"])").result.is_null());

  mainCore->exportErr = errors::New("cache broken");
  EXPECT_EQ(Call("StartTrackerUpload", R"(["/rel", {}, {}, ["PTP"]])").error(), "gui: gui shared: cache broken");
  EXPECT_EQ(runCore->closes.load(), 1) << "a run core whose seeding failed is closed";
}

TEST_F(UploadJobTest, WithoutCoreTheRuntimeErrorPassesThrough) {
  MakeApp(errors::New("bad settings"));
  EXPECT_EQ(Call("StartTrackerUpload", R"(["/rel", {}, {}, ["PTP"]])").error(), "core unavailable: bad settings");
}

TEST_F(UploadJobTest, OneRequestCarriesTheJobsOptionsAndEveryTracker) {
  MakeUploadApp();
  std::string id = Start(
      R"([" /rel ", {"TMDBID": 603}, {}, [" ptp", "PTP", "", "blu"], ["blu", " BLU"], {"PTP": {"q": "a"}},
         [{"GroupKey": "g1"}], true, true, " WARNING "])");
  TrackerUploadSnapshot done = WaitForEnd(id);
  EXPECT_EQ(done.Status, "completed");
  EXPECT_EQ(rows(done), (std::vector<std::string>{"ptp:success:uploaded", "blu:success:uploaded"}));
  EXPECT_EQ(done.UploadedCount, 2);
  EXPECT_EQ(runLevels, std::vector<std::string>{"warn"});

  std::vector<api::Request> seen = runCore->uploadsSeen();
  // The tracker service runs the trackers side by side, so the job hands it all of them at once.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Trackers, (std::vector<std::string>{"ptp", "blu"}));
  for (const api::Request& r : seen) {
    EXPECT_EQ(r.Mode, "gui");
    EXPECT_EQ(r.Paths, std::vector<std::string>{"/rel"});
    EXPECT_EQ(r.IgnoreDupesFor, std::vector<std::string>{"blu"});
    EXPECT_EQ(r.TrackerQuestionnaireAnswers.at("PTP").at("q"), "a");
    ASSERT_TRUE(r.DescriptionGroups.has_value());
    EXPECT_EQ(r.DescriptionGroups->size(), 1u);
    EXPECT_TRUE(r.Options.Debug && r.Options.DryRun && r.Options.NoSeed);
    EXPECT_EQ(r.Options.RunLogLevel, "warn");
    EXPECT_EQ(r.Options.Screens, 6);
    EXPECT_TRUE(r.Options.KeepImages);
  }
  ASSERT_EQ(runCore->imported.size(), 1u);
  EXPECT_EQ(runCore->imported[0].Trackers, (std::vector<std::string>{"ptp", "blu"}));

  json::Value last = json::Value::parse(shell->events_named("upload:job:" + id).back().payload);
  EXPECT_TRUE(last.at("failedTrackers").is_null());
  EXPECT_EQ(last.at("error"), "");
  EXPECT_EQ(last.at("status"), "completed");
  std::vector<std::string> keys;
  for (auto it = last.begin(); it != last.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"jobID", "sourcePath", "status", "currentTask", "currentTaskStatus",
                                            "currentMessage", "currentCompletedPieces", "currentTotalPieces",
                                            "currentPercent", "currentHashRateMiB", "trackers", "failedTrackers",
                                            "uploadedCount", "error", "startedAt", "finishedAt"}));
  EXPECT_EQ(last.at("startedAt"), "2026-12-15T08:00:00Z");
  app->shutdown(Context::Background());
  EXPECT_EQ(runCore->closes.load(), 1) << "the run core is closed once";
}

// A site that took the upload stays uploaded whatever fails after it: the row is uploaded with
// warnings naming the later step, and nothing is left for a retry to upload a second time.
TEST_F(UploadJobTest, AFailureAfterAnUploadWarnsAndIsNeverRetried) {
  MakeUploadApp();
  runCore->upload = [](const Context&, const api::Request&) -> Result<api::Result> {
    // Uploaded to the tracker, then a later step failed.
    return Unexpected(api::withCount(errors::New("inject failed"), 1));
  };
  std::string id = Start(R"(["/rel", {}, {}, ["A"], [], {}, [], false, true, "error"])");
  TrackerUploadSnapshot done = WaitForEnd(id);
  EXPECT_TRUE(done.FailedTrackers.empty());
  EXPECT_EQ(done.UploadedCount, 1);
  EXPECT_EQ(done.Status, "completed_with_errors");
  EXPECT_EQ(rows(done),
            std::vector<std::string>{"A:uploaded-with-warnings:uploaded with warnings: inject failed"});
  EXPECT_EQ(Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", id)).error(), "no failed trackers to retry");
  EXPECT_EQ(runCore->uploadsSeen().size(), 1u);
}

// The site's end is not yet the row's: until the steps after it (the hand-over to the client)
// have ended, the row shows running, so that no "success" is seen before a later warning.
TEST_F(UploadJobTest, ARowIsNotFinishedBeforeTheStepsAfterTheSite) {
  MakeUploadApp();
  std::mutex mu;
  std::condition_variable cv;
  bool siteEnded = false, looked = false;
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    reportTrackerEnd(ctx, "A", true);
    std::unique_lock lock(mu);
    siteEnded = true;
    cv.notify_all();
    cv.wait(lock, [&] { return looked; });
    return api::Result{};
  };
  std::string id = Start(R"(["/rel", {}, {}, ["A"]])");
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return siteEnded; });
  }
  Result<TrackerUploadSnapshot> during = app->uploadJobs().GetTrackerUploadSnapshot(id);
  ASSERT_TRUE(during);
  ASSERT_EQ(during->Trackers.size(), 1u);
  EXPECT_EQ(during->Trackers.front().Status, "running");
  {
    std::lock_guard lock(mu);
    looked = true;
  }
  cv.notify_all();
  EXPECT_EQ(rows(WaitForEnd(id)), std::vector<std::string>{"A:success:uploaded"});
}

// A row's message is read by the user on their own screen: their paths stay as they are, secrets
// are masked.
TEST_F(UploadJobTest, RowMessagesKeepTheUsersPathsAndMaskSecrets) {
  MakeUploadApp();
  runCore->upload = [](const Context&, const api::Request&) -> Result<api::Result> {
    return Unexpected(
        core::MetadataNotPrepared("upload-only", "/home/u/Films/Rel from https://t.example/dl?passkey=abcdef"));
  };
  TrackerUploadSnapshot done = WaitForEnd(Start(R"(["/rel", {}, {}, ["A"]])"));
  // Without the program's layers, and with the step that mends it.
  EXPECT_EQ(rows(done), std::vector<std::string>{
                            "A:failed:The metadata of /home/u/Films/Rel from https://t.example/dl?passkey=[REDACTED] is "
                            "not prepared any more (the program was restarted or its settings saved since): preview "
                            "the metadata again"});
}

TEST_F(UploadJobTest, AFailureAfterTheTrackersEndedWarnsTheTrackersItConcerns) {
  struct Case {
    std::string name;
    bool injectionNamesB;
    std::vector<std::string> rows;
  } cases[] = {
      {"the client injection of one tracker",
       true,
       {"A:success:uploaded", "B:uploaded-with-warnings:uploaded with warnings: Client injection failed"}},
      {"a step of the whole run",
       false,
       {"A:uploaded-with-warnings:uploaded with warnings: inject failed",
        "B:uploaded-with-warnings:uploaded with warnings: inject failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeUploadApp();
    runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
      reportTrackerEnd(ctx, "A", true);
      reportTrackerEnd(ctx, "B", true);
      if (c.injectionNamesB) {
        api::UploadProgressUpdate u{
            "/rel", "B", "client_injection", "failed", "Client injection failed", 0, 0, 0, 0, "", {}, {}, {}, false, {}, {}};
        u.Torrent = api::TorrentResult{"/t/B.torrent", "", "", "B", false};
        api::EmitUploadProgress(ctx, u);
      }
      return Unexpected(api::withCount(errors::New("inject failed"), 2));
    };
    TrackerUploadSnapshot done = WaitForEnd(Start(R"(["/rel", {}, {}, ["A", "B"]])"));
    EXPECT_EQ(done.Status, "completed_with_errors");
    EXPECT_EQ(rows(done), c.rows);
    EXPECT_TRUE(done.FailedTrackers.empty());
    EXPECT_EQ(done.UploadedCount, 2);
    EXPECT_EQ(done.Trackers.back().CanHandToClient, c.injectionNamesB);
    EXPECT_FALSE(done.Trackers.front().CanHandToClient);
    app->shutdown(Context::Background());
    app.reset();
  }
}

// Each row keeps what the clients answered about its torrent, taken or refused; a cross-seed
// torrent's answers are not the row's.
TEST_F(UploadJobTest, RowsCarryTheClientsAnswers) {
  MakeUploadApp();
  const api::ClientInjection seeding{"qb", "seeding", "stalledUP", "/media", true, ""};
  const api::ClientInjection refused{"qb", "error", "", "", false, "bad credentials"};
  // The end of one injection as the core reports it.
  auto injected = [](const Context& ctx, const std::string& tracker, bool ok, const api::ClientInjection& answer,
                     bool crossSeed = false) {
    api::UploadProgressUpdate u;
    u.SourcePath = "/rel";
    u.Tracker = tracker;
    u.Task = "client_injection";
    u.Status = ok ? "completed" : "failed";
    u.Message = ok ? "Client injection complete: qb: seeding" : "Client injection failed: qb: error (bad credentials)";
    u.Clients = {answer};
    u.Torrent = api::TorrentResult{"/t/" + tracker + ".torrent", "", "", tracker, crossSeed};
    api::EmitUploadProgress(ctx, u);
  };
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    reportTrackerEnd(ctx, "A", true);
    reportTrackerEnd(ctx, "B", true);
    injected(ctx, "A", true, seeding);
    injected(ctx, "A", false, refused, true);
    injected(ctx, "B", false, refused);
    return Unexpected(api::withCount(errors::New("inject failed"), 2));
  };
  TrackerUploadSnapshot done = WaitForEnd(Start(R"(["/rel", {}, {}, ["A", "B"]])"));
  EXPECT_EQ(rows(done), (std::vector<std::string>{
                            "A:success:uploaded",
                            "B:uploaded-with-warnings:uploaded with warnings: Client injection failed: qb: error (bad "
                            "credentials)"}));
  EXPECT_EQ(done.Trackers[0].Clients, std::vector<api::ClientInjection>{seeding});
  EXPECT_EQ(done.Trackers[1].Clients, std::vector<api::ClientInjection>{refused});
  json::Value row = done.ToJSON()["trackers"][0];
  EXPECT_EQ(row["clients"][0]["Client"], "qb");
  EXPECT_EQ(row["clients"][0]["State"], "seeding");

  // A row before any client answered carries none.
  app->shutdown(Context::Background());
  app.reset();
  MakeUploadApp();
  EXPECT_TRUE(WaitForEnd(Start(R"(["/rel", {}, {}, ["A"]])")).ToJSON()["trackers"][0]["clients"].is_null());
}

// Each row says what happened to its own tracker, from the updates the core and its services
// send for what the site and the client answered: the words of a rule that left it out, the
// site's refusal, a request the site never answered, no client set, a client that refused, files
// the client cannot find, a torrent held for another tracker, a site torrent other than the one
// uploaded. A row without an end of its own takes neither "uploaded" nor another's failure.
TEST_F(UploadJobTest, EachRowSaysWhatTheSiteAndTheClientHold) {
  // One update of the run, as the core and the services send it.
  struct Step {
    std::string tracker, task, status, message;
    int64_t pieces = 0;
    std::string warning;
    bool sentUnanswered = false;
    bool clientAnswered = true;  // a client_injection end carries an answer
  };
  auto ended = [](std::string t, std::string status, std::string message, int64_t pieces = 0) {
    return Step{std::move(t), "tracker_upload", std::move(status), std::move(message), pieces, "", false, true};
  };
  auto handed = [](std::string t, bool ok, std::string warning = "", bool answered = true) {
    return Step{std::move(t), "client_injection", ok ? "completed" : "failed",
                ok ? "Client injection complete" : "Client injection failed", 0, std::move(warning), false, answered};
  };
  const std::string rule = "skipped: language_rule: missing language data";
  const std::string refusal = "trackers: LDU refused the upload: The given data was invalid. name: taken";
  const std::string login = "qbittorrent did not take the torrent: qbit login response was not successful";
  const std::string missing = "qBittorrent cannot find the files at /m/: it is not seeding";
  const std::string held = "not seeded on LDU: qBittorrent holds this torrent for AITHER only";
  const std::string other =
      "qBittorrent now holds the site's torrent \"Rel\" (0a1b), which is not the one uploaded (its pieces differ): "
      "it does not seed the upload";
  struct Case {
    std::string name;
    std::vector<std::string> trackers;
    std::vector<Step> steps;
    int64_t count;
    std::string runError;  // "" for none
    std::vector<std::string> want;
    std::string wantStatus;
  } cases[] = {
      {"skipped for a rule beside an upload",
       {"AITHER", "LDU"},
       {ended("AITHER", "skipped", rule), ended("LDU", "completed", "uploaded", 1),
        ended("", "completed", "Tracker upload complete"), handed("LDU", true)},
       1,
       "",
       {"AITHER:skipped:" + rule, "LDU:success:uploaded"},
       "completed_with_errors"},
      {"a lone tracker skipped for a rule",
       {"AITHER"},
       {ended("AITHER", "skipped", rule), ended("AITHER", "completed", "Tracker upload complete")},
       0,
       "",
       {"AITHER:skipped:" + rule},
       "completed_with_errors"},
      {"refused by its site",
       {"AITHER", "LDU"},
       {ended("AITHER", "skipped", rule), ended("LDU", "failed", refusal)},
       0,
       "core: " + refusal,
       {"AITHER:skipped:" + rule, "LDU:failed:LDU refused the upload: The given data was invalid. name: taken"},
       "completed_with_errors"},
      {"sent and unanswered",
       {"LDU"},
       {Step{"LDU", "tracker_upload", "failed", "trackers: LDU: the site did not answer within 40s", 0, "", true, true}},
       0,
       "core: trackers: LDU: the site did not answer within 40s",
       {"LDU:failed:LDU: the site did not answer within 40s"},
       "completed_with_errors"},
      {"no client set",
       {"LDU"},
       {ended("LDU", "completed", "uploaded", 1), handed("LDU", true, "", false)},
       1,
       "",
       {"LDU:success:uploaded; no torrent client is set to take its torrent, so nothing seeds it"},
       "completed"},
      {"a client that refused, beside a tracker left out",
       {"AITHER", "LDU"},
       {ended("AITHER", "skipped", rule), ended("LDU", "completed", "uploaded", 1), handed("LDU", false, login)},
       1,
       "core: clients: qbittorrent qbit login: qbit login response was not successful",
       {"AITHER:skipped:" + rule, "LDU:uploaded-with-warnings:uploaded with warnings: " + login},
       "completed_with_errors"},
      {"files the client cannot find",
       {"LDU"},
       {ended("LDU", "completed", "uploaded", 1), handed("LDU", false, missing)},
       1,
       "",
       {"LDU:uploaded-with-warnings:uploaded with warnings: " + missing},
       "completed_with_errors"},
      {"held for another tracker",
       {"AITHER", "LDU"},
       {ended("AITHER", "completed", "uploaded", 1), ended("LDU", "completed", "uploaded", 1),
        handed("AITHER", true), handed("LDU", false, held)},
       2,
       "",
       {"AITHER:success:uploaded", "LDU:uploaded-with-warnings:uploaded with warnings: " + held},
       "completed_with_errors"},
      {"a site torrent other than the upload",
       {"LDU"},
       {ended("LDU", "completed", "uploaded", 1), handed("LDU", false, other)},
       1,
       "",
       {"LDU:uploaded-with-warnings:uploaded with warnings: " + other},
       "completed_with_errors"},
      {"a run stopped before any site",
       {"AITHER", "LDU"},
       {},
       0,
       "core: torrent: hash: disk full",
       {"AITHER:failed:torrent: hash: disk full", "LDU:failed:torrent: hash: disk full"},
       "completed_with_errors"},
      {"a tracker the upload ended without a word on",
       {"AITHER", "LDU"},
       {ended("", "running", "Uploading to tracker"), ended("LDU", "completed", "uploaded", 1)},
       1,
       "",
       {"AITHER:skipped:not sent: the upload left this tracker out", "LDU:success:uploaded"},
       "completed_with_errors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeUploadApp();
    runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
      for (const Step& st : c.steps) {
        api::UploadProgressUpdate u;
        u.SourcePath = "/rel";
        u.Tracker = st.tracker;
        if (u.Tracker.empty() && c.trackers.size() == 1) u.Tracker = c.trackers[0];
        u.Task = st.task;
        u.Status = st.status;
        u.Message = st.message;
        u.CompletedPieces = u.TotalPieces = st.pieces;
        u.SentUnanswered = st.sentUnanswered;
        if (st.task == "client_injection") {
          u.Warning = st.warning;
          u.Torrent = api::TorrentResult{"/t/" + st.tracker + ".torrent", "", "", st.tracker, false};
          if (st.clientAnswered)
            u.Clients = {api::ClientInjection{"qbittorrent", st.status == "completed" ? "seeding" : "error", "", "",
                                              false, st.warning}};
        }
        api::EmitUploadProgress(ctx, u);
      }
      if (!c.runError.empty()) return Unexpected(api::withCount(errors::New(c.runError), c.count));
      return api::Result{c.count};
    };
    std::vector<std::string> trackers;
    for (const std::string& t : c.trackers) trackers.push_back("\"" + t + "\"");
    TrackerUploadSnapshot done = WaitForEnd(Start("[\"/rel\", {}, {}, [" + strings::Join(trackers, ", ") + "]]"));
    EXPECT_EQ(rows(done), c.want);
    EXPECT_EQ(done.Status, c.wantStatus);
    for (const TrackerUploadTrackerState& row : done.Trackers) {
      EXPECT_EQ(row.Message.find("gui: "), std::string::npos) << row.Message;
      EXPECT_EQ(row.Message.find("core: "), std::string::npos) << row.Message;
      // Never uploaded without a site's answer: a row left out counts nothing.
      if (row.Status == "skipped") {
        EXPECT_EQ(row.UploadedCount, 0) << row.Tracker;
      }
      if (row.Status == "failed" && c.name == "sent and unanswered") {
        EXPECT_TRUE(row.SentUnanswered);
      }
    }
    // A row left out is not offered for a retry that would be left out again.
    for (const std::string& failed : done.FailedTrackers) {
      for (const TrackerUploadTrackerState& row : done.Trackers) {
        if (row.Tracker == failed) {
          EXPECT_EQ(row.Status, "failed");
        }
      }
    }
    app->shutdown(Context::Background());
    app.reset();
  }
}

// The torrent the client did not take goes to the clients of the settings as they are now (a
// password mended since), with the release the job started from; the site is never asked again.
TEST_F(UploadJobTest, HandToClientAgainInjectsTheSameTorrentAndNeverUploads) {
  MakeUploadApp();
  std::vector<std::pair<std::string, api::TorrentResult>> handed;
  std::string password = "wrong";
  Result<api::InjectResult> answer = Unexpected(errors::New("clients: qbit qbit login: bad credentials"));
  app.reset();
  MakeHandOverApp(password, [&](const Context&, const config::Config& cfg, std::shared_ptr<api::Logger>,
                                const api::PreparedMetadata& meta, const api::TorrentResult& t) {
    handed.push_back({cfg.TorrentClients.at("qbit").Password + "|" + meta.SourcePath, t});
    return answer;
  });

  api::TorrentResult torrent{"/t/B.torrent", "", "https://b.example/dl?passkey=secret", "B", false};
  // As the core leaves the attempt's record when no client took the torrent; a later attempt to
  // B (its own record, refused) is not the one a hand-over mends.
  Result<int64_t> record = repo->CreateUploadRecord(
      Context::Background(), {"B", "uploaded-with-warnings", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false, ""});
  ASSERT_TRUE(record);
  torrent.RecordID = *record;
  ASSERT_TRUE(repo->CreateUploadRecord(Context::Background(),
                                       {"B", "failed", Time::Date(2026, 12, 15, 7, 30, 0), "/rel", false, ""}));
  auto storedStatus = [&] {
    auto history = repo->ListUploadHistoryByPath(Context::Background(), "/rel");
    EXPECT_TRUE(history && history->size() == 2u);
    return history && history->size() == 2u ? history->at(1).Status + "; later " + history->at(0).Status
                                             : std::string();
  };
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    reportTrackerEnd(ctx, "B", true);
    api::UploadProgressUpdate u{
        "/rel", "B", "client_injection", "failed", "Client injection failed", 0, 0, 0, 0, "", {}, {}, {}, false, {}, {}};
    u.Torrent = torrent;
    api::EmitUploadProgress(ctx, u);
    return Unexpected(api::withCount(errors::New("inject failed"), 1));
  };
  std::string id = Start(R"(["/rel", {}, {}, ["B"]])");
  TrackerUploadSnapshot done = WaitForEnd(id);
  ASSERT_EQ(done.Trackers.size(), 1u);
  EXPECT_TRUE(done.Trackers[0].CanHandToClient);
  EXPECT_EQ(done.Trackers[0].Status, "uploaded-with-warnings");
  EXPECT_EQ(done.ToJSON().dump().find("passkey"), std::string::npos) << "the download URL stays in the back end";

  EXPECT_EQ(Call("HandTrackerUploadToClient", Sprintf(R"(["%s", "A"])", id)).error(),
            "no torrent of A to hand to the client");

  // Still refused: the row keeps offering the hand-over and says what the client answered.
  Answer again = Call("HandTrackerUploadToClient", Sprintf(R"(["%s", "b"])", id));
  ASSERT_TRUE(again.status.has_value()) << again.error();
  EXPECT_EQ(again.result["trackers"][0]["warning"],
            "the torrent client did not take it: qbit qbit login: bad credentials");
  EXPECT_EQ(again.result["trackers"][0]["canHandToClient"], true);
  EXPECT_EQ(again.result["trackers"][0]["clients"][0]["State"], "error");
  EXPECT_EQ(again.result["trackers"][0]["clients"][0]["Message"], "qbit qbit login: bad credentials");
  EXPECT_EQ(storedStatus(), "uploaded-with-warnings; later failed");

  // Mended: the same torrent is taken, the row is a plain success and the job complete.
  config::Config mended = app->runtime().currentConfig();
  mended.TorrentClients["qbit"].Password = "right";
  (void)app->runtime().replaceRuntime(std::make_shared<UploadCore>(), logger, mended);
  answer = api::InjectResult{{api::ClientInjection{"qbit", "checking", "checkingUP", "/media", true, ""}}};
  again = Call("HandTrackerUploadToClient", Sprintf(R"(["%s", "B"])", id));
  ASSERT_TRUE(again.status.has_value()) << again.error();
  EXPECT_EQ(again.result["status"], "completed");
  EXPECT_EQ(again.result["trackers"][0]["status"], "success");
  EXPECT_EQ(again.result["trackers"][0]["canHandToClient"], false);
  EXPECT_EQ(again.result["trackers"][0]["clients"][0]["State"], "checking");
  EXPECT_EQ(storedStatus(), "uploaded; later failed") << "the history says what the row says";
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].first, "wrong|/rel");
  EXPECT_EQ(handed[1].first, "right|/rel");
  EXPECT_EQ(handed[1].second, torrent);
  EXPECT_EQ(runCore->uploadsSeen().size(), 1u) << "the site is asked once";
  EXPECT_EQ(Call("HandTrackerUploadToClient", Sprintf(R"(["%s", "B"])", id)).error(),
            "no torrent of B to hand to the client");
}

// A finished row says what the client holds now, read from it at each reading of the job: a check
// that ended with the files missing turns the row uploaded with warnings (a hand-over again is
// offered), a client that seeds after all turns it back, and the stored upload follows. A client
// that holds the torrent under another tracker is offered no hand-over: the row says what to do.
TEST_F(UploadJobTest, RowsFollowWhatTheClientSaysNow) {
  const std::string hash(40, 'a');
  pomex::testing::FakeServer qbit;
  std::mutex mu;
  std::string state = "missingFiles";
  double progress = 0;
  qbit.Handle("GET", "/api/v2/torrents/info", [&](const pomex::testing::RecordedRequest&) {
    std::lock_guard lock(mu);
    return pomex::testing::FakeResponse::JSON(R"([{"hash":")" + hash + R"(","state":")" + state + R"(","progress":)" +
                                              std::to_string(progress) + R"(,"save_path":"/nowhere"}])");
  });
  auto setState = [&](std::string s, double p) {
    std::lock_guard lock(mu);
    state = std::move(s);
    progress = p;
  };
  MakeUploadApp(true, qbit.BaseURL());

  std::map<std::string, int64_t> records;
  for (const char* t : {"B", "C"}) {
    Result<int64_t> id = repo->CreateUploadRecord(
        Context::Background(), {t, "uploaded", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false, ""});
    ASSERT_TRUE(id);
    records[t] = *id;
  }
  auto stored = [&](const std::string& tracker) {
    auto history = repo->ListUploadHistoryByPath(Context::Background(), "/rel");
    if (!history) return std::string("unread");
    for (const auto& h : *history)
      if (h.Tracker == tracker) return h.Status;
    return std::string("none");
  };
  const std::string held = "not seeded on C: qBittorrent holds this torrent for B only";
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    for (const char* t : {"B", "C"}) reportTrackerEnd(ctx, t, true);
    // As the core ends an injection: a held torrent fails the task in the client's words.
    reportInjectionEnd(ctx, "B", true, answerOf("checking", "checkingResumeData", hash), records["B"]);
    reportInjectionEnd(ctx, "C", false, answerOf("held", "", hash, held), records["C"], held);
    return api::Result{2};
  };
  std::string id = Start(R"(["/rel", {}, {}, ["B", "C"]])");
  const std::string missing = "qBittorrent cannot find the files at /nowhere: it is not seeding";
  (void)WaitForEnd(id);
  WaitForKept(records["B"]);
  ReadClients();
  TrackerUploadSnapshot done = *app->uploadJobs().GetTrackerUploadSnapshot(id);
  ASSERT_EQ(done.Trackers.size(), 2u);
  const TrackerUploadTrackerState& b = done.Trackers[0];
  EXPECT_EQ(b.Status, "uploaded-with-warnings");
  EXPECT_EQ(b.Warning, missing);
  EXPECT_EQ(b.Message, "uploaded with warnings: " + missing);
  ASSERT_EQ(b.Clients.size(), 1u);
  EXPECT_EQ(b.Clients[0].ClientState, "missingFiles");
  EXPECT_TRUE(b.CanHandToClient);
  EXPECT_EQ(stored("B"), "uploaded-with-warnings");
  const TrackerUploadTrackerState& c = done.Trackers[1];
  EXPECT_EQ(c.Status, "uploaded-with-warnings");
  EXPECT_FALSE(c.CanHandToClient) << "handing it again cannot change what the client holds";
  // The client's sentence, said once in the row.
  EXPECT_EQ(c.Warning, held);
  EXPECT_EQ(c.Message, "uploaded with warnings: " + held);
  EXPECT_EQ(c.HandOverMend,
            "Handing the torrent to the client again changes nothing while it holds the torrent under another "
            "tracker: to seed it on C as well, add C's announce address to that torrent's trackers in qBittorrent");
  EXPECT_EQ(done.Status, "completed_with_errors");

  // The files found and checked: the reader, asked by the history view, reads the client again,
  // and the stored upload and the next reading of the job have B plainly uploaded.
  setState("stalledUP", 1);
  (void)Call("GetHistoryOverview", R"(["/rel"])");
  ReadClients();
  EXPECT_EQ(stored("B"), "uploaded");
  Result<TrackerUploadSnapshot> again = app->uploadJobs().GetTrackerUploadSnapshot(id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Trackers[0].Status, "success");
  EXPECT_EQ(again->Trackers[0].Message, "uploaded");
  EXPECT_EQ(again->Trackers[0].Warning, "");
  EXPECT_FALSE(again->Trackers[0].CanHandToClient);
  EXPECT_EQ(again->Trackers[0].Clients[0].State, "seeding");
  EXPECT_EQ(again->Trackers[1].Status, "uploaded-with-warnings") << "held is not read again";
  EXPECT_EQ(again->Status, "completed_with_errors");
}

// A job that ended while the client still checked the torrent goes on reading the client, and
// its row's change reaches the page as an event, with nobody reading the job again.
TEST_F(UploadJobTest, AJobThatEndedWhileTheClientCheckedFollowsIt) {
  const std::string hash(40, 'b');
  pomex::testing::FakeServer qbit;
  std::atomic<bool> checked{false};
  qbit.Handle("GET", "/api/v2/torrents/info", [&](const pomex::testing::RecordedRequest&) {
    return pomex::testing::FakeResponse::JSON(R"([{"hash":")" + hash + R"(","state":")" +
                                              (checked ? "stalledUP" : "checkingUP") + R"(","progress":1}])");
  });
  MakeUploadApp(true, qbit.BaseURL());
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    reportTrackerEnd(ctx, "B", true);
    reportInjectionEnd(ctx, "B", true, answerOf("checking", "checkingUP", hash));
    return api::Result{1};
  };
  std::string id = Start(R"(["/rel", {}, {}, ["B"]])");
  TrackerUploadSnapshot done = WaitForEnd(id);
  ASSERT_EQ(done.Trackers.size(), 1u);
  EXPECT_EQ(done.Trackers[0].Status, "success");
  checked = true;
  json::Value seeding = WaitForEvent(id, [](const json::Value& s) {
    const json::Value& clients = s.at("trackers").at(0).at("clients");
    return clients.is_array() && !clients.empty() && clients.at(0).at("State") == "seeding";
  });
  ASSERT_FALSE(seeding.is_null()) << "the row never followed the client";
  EXPECT_EQ(seeding.at("trackers").at(0).at("status"), "success");
}

// The clients' answers are kept with the upload's record, so that a program started anew over
// the same database has the reader ask the client again when the history (or the release's stored
// uploads) is read: the stored upload follows what the client says now, and never reads plainly uploaded over
// files the client cannot find, an error or a torrent it no longer holds. A client that cannot be
// asked leaves the record as it was.
TEST_F(UploadJobTest, AfterARestartStoredUploadsFollowWhatTheClientSaysNow) {
  const std::string hash(40, 'c');
  pomex::testing::FakeServer qbit;
  std::mutex mu;
  std::string listed;  // the client's torrent list, or "" to answer 500
  qbit.Handle("GET", "/api/v2/torrents/info", [&](const pomex::testing::RecordedRequest&) {
    std::lock_guard lock(mu);
    if (listed.empty()) return pomex::testing::FakeResponse::Text("down", 500);
    return pomex::testing::FakeResponse::JSON(listed);
  });
  auto lists = [&](std::string torrents) {
    std::lock_guard lock(mu);
    listed = std::move(torrents);
  };
  auto torrent = [&](const std::string& state, double progress) {
    return R"([{"hash":")" + hash + R"(","state":")" + state + R"(","progress":)" + std::to_string(progress) +
           R"(,"save_path":"/media"}])";
  };
  // The upload, seeded when it ended.
  lists(torrent("stalledUP", 1));
  MakeUploadApp(true, qbit.BaseURL());
  Result<int64_t> record = repo->CreateUploadRecord(
      Context::Background(), {"BLU", "uploaded", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false, ""});
  ASSERT_TRUE(record);
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    reportTrackerEnd(ctx, "BLU", true);
    reportInjectionEnd(ctx, "BLU", true, answerOf("seeding", "stalledUP", hash), *record);
    return api::Result{1};
  };
  ASSERT_EQ(rows(WaitForEnd(Start(R"(["/rel", {}, {}, ["BLU"]])"))), std::vector<std::string>{"BLU:success:uploaded"});
  ASSERT_TRUE(repo->Save(Context::Background(), [] {
    api::FileMetadata m;
    m.Path = "/rel";
    m.Title = "Rel";
    return m;
  }()));

  // A restart: the program's objects and the repository made anew over the same database.
  app->shutdown(Context::Background());
  app.reset();
  ASSERT_TRUE(repo->Close());
  auto reopened = db::OpenWithLoggerContext(Context::Background(), root.DBPath().string(),
                                            std::make_shared<api::NopLogger>());
  ASSERT_TRUE(reopened) << reopened.error().Message();
  repo = *reopened;
  ASSERT_TRUE(repo->MigrateContext(Context::Background()));
  MakeUploadApp(true, qbit.BaseURL());

  const std::string missing = "qBittorrent cannot find the files at /media: it is not seeding";
  const std::string failed = "qBittorrent reports an error for the torrent at /media: it is not seeding";
  struct Case {
    std::string name;
    std::string listed;
    std::string method;  // the reading that asks the client again
    std::string status, reason;
  } cases[] = {
      {"the files removed", torrent("missingFiles", 0), "ListHistory", "uploaded-with-warnings", missing},
      {"the client cannot be asked", "", "GetHistoryOverview", "uploaded-with-warnings", missing},
      {"found and seeding again", torrent("stalledUP", 1), "GetHistoryOverview", "uploaded", ""},
      {"an error", torrent("error", 1), "GetHistoryOverview", "uploaded-with-warnings", failed},
      {"downloading what it should seed", torrent("downloading", 0.4), "ListHistory", "uploaded-with-warnings",
       missing},
      {"checking its files again", torrent("checkingUP", 1), "GetHistoryOverview", "uploaded", ""},
      {"removed from the client", "[]", "ListHistory", "uploaded-with-warnings",
       "qBittorrent no longer holds the torrent: it is not seeding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lists(c.listed);
    (void)Call(c.method, c.method == "ListHistory" ? "[]" : R"(["/rel"])");
    ReadClients();
    Answer read = Call(c.method, c.method == "ListHistory" ? "[]" : R"(["/rel"])");
    ASSERT_TRUE(read.status) << read.error();
    Result<std::vector<api::UploadRecord>> history = repo->ListUploadHistoryByPath(Context::Background(), "/rel");
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front().Status, c.status);
    EXPECT_EQ(history->front().Reason, c.reason);
    // What the page reads is what is stored.
    if (c.method == "ListHistory") {
      ASSERT_EQ(read.result.size(), 1u);
      EXPECT_EQ(read.result[0]["LatestUploadStatus"], c.status == "uploaded" ? "Uploaded" : "Uploaded with warnings");
    } else {
      EXPECT_EQ(read.result["UploadHistory"][0]["Status"], c.status);
      EXPECT_EQ(read.result["UploadHistory"][0]["Reason"], c.reason);
    }
  }
}

// A tracker that took the upload while a later local step failed keeps its warning, alone or
// beside others. The end's warning field decides it, not its words: a plain success whose
// message happens to read the same stays a success.
TEST_F(UploadJobTest, UploadedWithWarningsKeepsTheWarning) {
  const std::string message = "B uploaded with warnings: save torrent: disk full";
  const std::string warning = "save torrent: disk full";
  for (bool single : {true, false}) {
    SCOPED_TRACE(single ? "one tracker" : "two trackers");
    MakeUploadApp();
    runCore->upload = [&](const Context& ctx, const api::Request& req) -> Result<api::Result> {
      for (const std::string& t : req.Trackers) {
        if (t == "B")
          reportTrackerEnd(ctx, t, true, message, warning);
        else
          reportTrackerEnd(ctx, t, true, t == "A" ? "A uploaded with warnings: none" : "");
      }
      return api::Result{static_cast<int64_t>(req.Trackers.size())};
    };
    TrackerUploadSnapshot done =
        WaitForEnd(Start(single ? R"(["/rel", {}, {}, ["B"]])" : R"(["/rel", {}, {}, ["A", "B"]])"));
    EXPECT_EQ(done.Status, "completed");
    std::vector<std::string> want = {"B:uploaded-with-warnings:" + message};
    if (!single) want.insert(want.begin(), "A:success:uploaded");
    EXPECT_EQ(rows(done), want);
    const TrackerUploadTrackerState& b = done.Trackers.back();
    EXPECT_EQ(b.Warning, warning);
    EXPECT_EQ(b.ToJSON()["warning"], warning);
    if (!single) {
      EXPECT_EQ(done.Trackers.front().Warning, "");
      EXPECT_FALSE(done.Trackers.front().ToJSON().contains("warning"));
    }
    EXPECT_TRUE(done.FailedTrackers.empty());
    app->shutdown(Context::Background());
    app.reset();
  }
}

TEST_F(UploadJobTest, AFailedTrackerDoesNotStopTheJobAndCanBeRetried) {
  MakeUploadApp();
  runCore->upload = [](const Context& ctx, const api::Request& req) -> Result<api::Result> {
    if (req.Trackers.size() == 1) return Unexpected(errors::New("tracker said no"));
    reportTrackerEnd(ctx, "A", true);
    reportTrackerEnd(ctx, "B", false, "trackers: B: tracker said no");
    reportTrackerEnd(ctx, "C", true);
    return Unexpected(api::withCount(errors::New("trackers: B: tracker said no"), 2));
  };
  std::string id = Start(R"(["/rel", {}, {}, ["A", "B", "C"], [], {}, [], false, true, "error"])");
  TrackerUploadSnapshot done = WaitForEnd(id);
  EXPECT_EQ(done.Status, "completed_with_errors");
  EXPECT_EQ(done.FailedTrackers, std::vector<std::string>{"B"});
  EXPECT_EQ(done.Error, "B: tracker said no");
  EXPECT_EQ(rows(done), (std::vector<std::string>{"A:success:uploaded", "B:failed:B: tracker said no",
                                                  "C:success:uploaded"}));
  EXPECT_EQ(done.UploadedCount, 2);

  Answer retry = Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", id));
  ASSERT_TRUE(retry.status.has_value()) << retry.error();
  std::string second = retry.result.get<std::string>();
  EXPECT_NE(second, id);
  TrackerUploadSnapshot again = WaitForEnd(second);
  EXPECT_EQ(rows(again), (std::vector<std::string>{"B:failed:tracker said no"}));
  std::vector<api::Request> seen = runCore->uploadsSeen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Trackers, std::vector<std::string>{"B"});
  EXPECT_EQ(seen[1].Options, seen[0].Options) << "a retry keeps the old upload options";
  EXPECT_EQ(runLevels, (std::vector<std::string>{"error", "error"}));
  // The old job is left as it was.
  EXPECT_EQ(app->uploadJobs().GetTrackerUploadSnapshot(id)->Status, "completed_with_errors");

  runCore->upload = nullptr;
  std::string ok = Start(R"(["/rel", {}, {}, ["A"]])");
  WaitForEnd(ok);
  EXPECT_EQ(Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", ok)).error(), "no failed trackers to retry");
}

// The first tracker that bans the release group stops the upload to all; each row gives its own
// reason, and a retry leaves the refusing tracker out while it still bans the group.
TEST_F(UploadJobTest, ABanOnOneTrackerGivesEachRowItsOwnReasonAndARetryLeavesItOut) {
  MakeUploadApp();
  const std::string ban = "trackers: AITHER group loopb: banned group";
  const std::string stopped =
      "LDU was not uploaded: AITHER bans the release group loopb, which stops the upload to every tracker chosen";
  runCore->upload = [&](const Context& ctx, const api::Request& req) -> Result<api::Result> {
    bool refused = false;
    for (const std::string& t : req.Trackers) {
      api::UploadProgressUpdate u;
      u.Tracker = t;
      u.Task = std::string(api::kUploadTaskTrackerUpload);
      if (strings::EqualFold(t, "AITHER")) {
        refused = true;
        u.Status = std::string(api::kProgressFailed);
        u.Message = ban;
        u.BannedGroup = "loopb";
      } else if (std::ranges::any_of(req.Trackers, [](const std::string& o) { return strings::EqualFold(o, "AITHER"); })) {
        u.Status = std::string(api::kProgressFailed);
        u.Message = stopped;
      } else {
        u.Status = std::string(api::kProgressCompleted);
        u.Message = "uploaded";
      }
      api::EmitUploadProgress(ctx, u);
    }
    if (refused) return Unexpected(errors::New(ban));
    return api::Result{static_cast<int64_t>(req.Trackers.size())};
  };
  // The checker the retry asks reads the lists stored under the data root.
  std::shared_ptr<trackers::BannedGroupChecker> checker = trackers::NewBannedGroupChecker(root.DBPath().string());
  auto* files = dynamic_cast<trackers::FileBannedGroupChecker*>(checker.get());
  ASSERT_NE(files, nullptr);
  auto writeList = [&](const std::string& groups) {
    std::filesystem::create_directories(std::filesystem::path(files->cachePath("AITHER")).parent_path());
    std::ofstream(files->cachePath("AITHER"))
        << R"({"last_updated": "2026-12-15", "banned_groups": ")" << groups << R"("})";
  };
  writeList("LOOPB, other");

  std::string id = Start(R"(["/rel", {}, {}, ["AITHER", "LDU"]])");
  TrackerUploadSnapshot done = WaitForEnd(id);
  EXPECT_EQ(done.Status, "completed_with_errors");
  const std::string shownBan = "AITHER group loopb: banned group";
  EXPECT_EQ(rows(done), (std::vector<std::string>{"AITHER:failed:" + shownBan, "LDU:failed:" + stopped}));
  EXPECT_EQ(done.Error, shownBan) << "the job's error is the ban, not the last tracker it stopped";
  EXPECT_EQ(done.FailedTrackers, (std::vector<std::string>{"AITHER", "LDU"}));
  json::Value js = done.ToJSON();
  EXPECT_EQ(js.at("trackers").at(0).at("bannedGroup"), "loopb");
  EXPECT_FALSE(js.at("trackers").at(1).contains("bannedGroup"));

  // While AITHER bans the group, the retry uploads to LDU alone.
  Answer retry = Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", id));
  ASSERT_TRUE(retry.status.has_value()) << retry.error();
  TrackerUploadSnapshot again = WaitForEnd(retry.result.get<std::string>());
  EXPECT_EQ(rows(again), std::vector<std::string>{"LDU:success:uploaded"});
  EXPECT_EQ(runCore->uploadsSeen().back().Trackers, std::vector<std::string>{"LDU"});

  // Once its list no longer holds the group, the retry takes AITHER again.
  writeList("other");
  retry = Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", id));
  ASSERT_TRUE(retry.status.has_value()) << retry.error();
  WaitForEnd(retry.result.get<std::string>());
  EXPECT_EQ(runCore->uploadsSeen().back().Trackers, (std::vector<std::string>{"AITHER", "LDU"}));

  // Refused alone, with the ban standing: there is nothing to retry, and the answer says why.
  writeList("loopb");
  std::string alone = Start(R"(["/rel", {}, {}, ["AITHER"]])");
  TrackerUploadSnapshot refused = WaitForEnd(alone);
  ASSERT_EQ(refused.Trackers.size(), 1u);
  EXPECT_EQ(refused.Trackers[0].BannedGroup, "loopb");
  EXPECT_EQ(Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", alone)).error(),
            "no failed trackers to retry: AITHER bans the release group loopb");
}

// A tracker the user leaves out stays in the job: its row and its stored upload say why, nothing
// is sent to it, and a debug run, which sends nothing anywhere, stores nothing of it.
TEST_F(UploadJobTest, ATrackerLeftOutIsKeptWithWhyAndNeverSent) {
  MakeUploadApp();
  const std::string why = "AITHER bans the group that made this release";
  auto startWithout = [&](bool debug) {
    return Start(Sprintf(R"(["/rel", {}, {}, ["AITHER", "ldu"], [], {}, null, %t, false, "", {"aither": "%s"}])",
                         debug, why));
  };
  auto storedLeftOut = [&] {
    std::vector<std::string> out;
    Result<std::vector<api::UploadRecord>> stored = repo->ListUploadHistoryByPath(Context::Background(), "/rel");
    EXPECT_TRUE(stored.has_value());
    for (const api::UploadRecord& r : stored.value_or(std::vector<api::UploadRecord>{}))
      out.push_back(r.Tracker + ":" + r.Status + ":" + r.Reason);
    return out;
  };

  TrackerUploadSnapshot dry = WaitForEnd(startWithout(true));
  EXPECT_EQ(rows(dry), (std::vector<std::string>{"AITHER:skipped:left out: " + why, "ldu:success:uploaded"}));
  EXPECT_TRUE(storedLeftOut().empty());

  TrackerUploadSnapshot done = WaitForEnd(startWithout(false));
  EXPECT_EQ(rows(done), (std::vector<std::string>{"AITHER:skipped:left out: " + why, "ldu:success:uploaded"}));
  EXPECT_EQ(done.Status, "completed_with_errors") << "a chosen tracker did not get the release";
  EXPECT_EQ(done.Error, "AITHER: left out: " + why);
  EXPECT_EQ(storedLeftOut(), std::vector<std::string>{"AITHER:left-out:" + why});
  for (const api::Request& r : runCore->uploadsSeen()) EXPECT_EQ(r.Trackers, std::vector<std::string>{"ldu"});
  for (const api::Request& r : runCore->imported) EXPECT_EQ(r.Trackers, std::vector<std::string>{"ldu"});
  EXPECT_EQ(Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", done.JobID)).error().rfind("no failed trackers", 0),
            0u)
      << "what the user left out is no failure to retry";

  // One its rules turn away in the run is kept so too, in the rules' words: the service says it is
  // turned away in a field of its own, whatever its message reads.
  runCore->upload = [](const Context& ctx, const api::Request&) -> Result<api::Result> {
    api::UploadProgressUpdate u;
    u.Tracker = "BLU";
    u.Task = std::string(api::kUploadTaskTrackerUpload);
    u.Status = std::string(api::kProgressSkipped);
    u.Message = "BLU is left out of this upload";
    u.TurnedAway = "BLU takes no WEB-DL";
    api::EmitUploadProgress(ctx, u);
    // A skip without that field is no turn-away to keep, whatever its words.
    u.Tracker = "OE";
    u.Message = "skipped: OE takes no WEB-DL";
    u.TurnedAway.clear();
    api::EmitUploadProgress(ctx, u);
    reportTrackerEnd(ctx, "ldu", true);
    return api::Result{1};
  };
  TrackerUploadSnapshot turned = WaitForEnd(Start(R"(["/rel", {}, {}, ["BLU", "OE", "ldu"]])"));
  EXPECT_EQ(rows(turned), (std::vector<std::string>{"BLU:skipped:BLU is left out of this upload",
                                                    "OE:skipped:skipped: OE takes no WEB-DL", "ldu:success:uploaded"}));
  EXPECT_EQ(storedLeftOut(), (std::vector<std::string>{"BLU:left-out:BLU takes no WEB-DL", "AITHER:left-out:" + why}));
}

// Hashing cannot be stopped: a cancel during it reads canceling at once, with the time the
// hashing has left at its pace, and the job ends canceled, having sent nothing.
TEST_F(UploadJobTest, ACancelDuringHashingReadsCancelingWithTheTimeLeftAndEndsCanceled) {
  MakeUploadApp();
  Gate hashed, resumed;
  auto hashing = [](const Context& ctx, int64_t done, int64_t total) {
    api::UploadProgressUpdate u;
    u.Task = std::string(api::kUploadTaskTorrent);
    u.Status = std::string(done < total ? api::kProgressRunning : api::kProgressCompleted);
    u.Message = done < total ? "Hashing pieces..." : "Torrent ready";
    u.CompletedPieces = done;
    u.TotalPieces = total;
    u.HashRateMiB = 800;
    api::EmitUploadProgress(ctx, u);
  };
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    hashing(ctx, 0, 100);
    Advance(10s);
    hashing(ctx, 25, 100);
    hashed.Arrive();
    // The hashing goes on whatever the cancel; the upload stops after it, before any tracker.
    hashing(ctx, 100, 100);
    resumed.Arrive();
    return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  };
  std::string id = Start(R"(["/rel", {}, {}, ["AITHER", "LDU"]])");
  ASSERT_TRUE(hashed.WaitReached());
  ASSERT_TRUE(Call("CancelTrackerUpload", Sprintf(R"(["%s"])", id)).status.has_value());
  TrackerUploadSnapshot canceling = *app->uploadJobs().GetTrackerUploadSnapshot(id);
  EXPECT_EQ(canceling.Status, "canceling");
  // 25 pieces in 10 s: the other 75 take 30 s.
  EXPECT_EQ(canceling.CurrentSecondsLeft, 30);
  EXPECT_EQ(canceling.ToJSON().at("currentSecondsLeft"), 30);
  EXPECT_FALSE(WaitForEvent(id, [](const json::Value& s) { return s.at("status") == "canceling"; }).is_null())
      << "the front end hears of the cancel at once";
  hashed.Open();
  ASSERT_TRUE(resumed.WaitReached());
  EXPECT_EQ(app->uploadJobs().GetTrackerUploadSnapshot(id)->Status, "canceling") << "still hashing: not yet ended";
  resumed.Open();
  TrackerUploadSnapshot done = WaitForEnd(id);
  EXPECT_EQ(done.Status, "canceled");
  EXPECT_EQ(done.Error, "upload canceled");
  EXPECT_EQ(done.CurrentMessage, "upload canceled") << "not the hashing's last words";
  EXPECT_EQ(done.CurrentSecondsLeft, -1);
  EXPECT_FALSE(done.ToJSON().contains("currentSecondsLeft"));
  EXPECT_FALSE(done.Stopped);
  EXPECT_EQ(rows(done), (std::vector<std::string>{"AITHER:canceled:canceled", "LDU:canceled:canceled"}));
  for (const auto& row : done.Trackers) EXPECT_FALSE(row.SentUnanswered) << row.Tracker;
  EXPECT_TRUE(done.FailedTrackers.empty());
}

// A loopback site that holds its answer to AITHER's upload, and answers LDU and BLU at once;
// the run core sends each tracker of the run one upload of the release, one after another.
struct HeldSite {
  pomex::testing::FakeTracker site;
  std::shared_ptr<pomex::testing::StalledReply> aither = site.Stall("POST", "/upload/AITHER");
  httpclient::Client client;

  HeldSite() {
    for (const char* t : {"LDU", "BLU"})
      site.Server().Respond("POST", std::string("/upload/") + t, pomex::testing::FakeResponse::Text("ok"));
  }
  Result<api::Result> Upload(const Context& ctx, const api::Request& req) {
    int64_t n = 0;
    for (const std::string& t : req.Trackers) {
      auto r = client.Do(ctx, httpclient::Request::Post(site.URL("/upload/" + NormalizeTrackerID(t)),
                                                        "release=" + req.Paths.at(0),
                                                        "application/x-www-form-urlencoded"));
      bool ok = r && r->status == 200;
      reportTrackerEnd(ctx, t, ok, ok ? "" : "no answer");
      n += ok ? 1 : 0;
    }
    return api::Result{n};
  }
  // The uploads the site received: "<release> <tracker>", in arrival order.
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    for (const pomex::testing::RecordedRequest& r : site.Requests())
      out.push_back(r.FormValue("release") + " " + r.path.substr(std::string("/upload/").size()));
    return out;
  }
};

// A release has at most one running upload per tracker: a start, or a retry, that shares a
// tracker with a running upload of the release is refused with words that name the tracker, and
// nothing reaches the site a second time. Other trackers, and other releases, may upload.
TEST_F(UploadJobTest, AReleaseHasOneRunningUploadPerTracker) {
  MakeUploadApp();
  HeldSite held;
  runCore->upload = [&](const Context& ctx, const api::Request& req) { return held.Upload(ctx, req); };
  std::string both = Start(R"(["/rel", {}, {}, ["AITHER", "LDU"]])");
  ASSERT_TRUE(held.aither->WaitUntilStalled(1));

  struct Case {
    std::string args, want;
  } refused[] = {
      {R"(["/rel", {}, {}, ["AITHER"]])", "an upload to AITHER is already running for this release"},
      {R"(["/rel/", {}, {}, ["blu", "ldu"]])", "an upload to LDU is already running for this release"},
      {R"(["/rel", {}, {}, ["Ldu", "aither"]])", "an upload to LDU, AITHER is already running for this release"},
  };
  for (const Case& c : refused) EXPECT_EQ(Call("StartTrackerUpload", c.args).error(), c.want) << c.args;
  // Another tracker of the release, and the same tracker for another release, are not held up.
  std::string blu = Start(R"(["/rel", {}, {}, ["BLU"]])");
  EXPECT_EQ(WaitForEnd(blu).Status, "completed");
  std::string other = Start(R"(["/other", {}, {}, ["AITHER"]])");
  ASSERT_TRUE(held.aither->WaitUntilStalled(2));
  EXPECT_EQ(runCore->uploadsSeen().size(), 3u) << "a refused start builds and runs nothing";

  held.aither->Release(pomex::testing::FakeResponse::Text("ok"));
  EXPECT_EQ(WaitForEnd(both).Status, "completed");
  EXPECT_EQ(WaitForEnd(other).Status, "completed");
  // Once it has ended, the tracker is free again.
  std::string again = Start(R"(["/rel", {}, {}, ["AITHER"]])");
  EXPECT_EQ(WaitForEnd(again).Status, "completed");
  EXPECT_EQ(held.Received(), (std::vector<std::string>{"/rel AITHER", "/rel BLU", "/other AITHER", "/rel LDU",
                                                       "/rel AITHER"}));
}

// A stored upload whose client cannot find its torrent's files is handed to the clients again from
// its record, with no job (after a restart): the torrent file kept with it, the release as stored,
// the client settings as they are now. The record follows what they answer, and the site is never
// asked. Where it cannot be done, or would change nothing, the call says so and hands nothing.
TEST_F(UploadJobTest, AStoredUploadsTorrentIsHandedToTheClientsAgain) {
  const std::string missing = "qBittorrent cannot find the files at /empty/: it is not seeding";
  const std::string page404 = "torrent page answered 404";
  std::vector<std::string> handed;
  Result<api::InjectResult> answer =
      api::InjectResult{{api::ClientInjection{"qbit", "error", "stalledDL", "/empty/", true, missing}}};
  runCore = std::make_shared<UploadCore>();
  MakeHandOverApp("before", [&](const Context&, const config::Config& cfg, std::shared_ptr<api::Logger>,
                                const api::PreparedMetadata& meta, const api::TorrentResult& t) {
    handed.push_back(cfg.TorrentClients.at("qbit").Password + "|" + meta.SourcePath + "|" +
                     strings::Join(meta.FileList, ",") + "|" + t.Path + "|" + t.Tracker + "|" +
                     std::to_string(t.RecordID) + "|" + t.URL);
    return answer;
  });

  const Context ctx = Context::Background();
  api::FileMetadata release;
  release.Path = "/rel";
  release.FileList = {"/rel/Rel.mkv"};
  ASSERT_TRUE(repo->Save(ctx, release));
  const std::string torrent = (root.Subdir("tmp") / "[B].Rel.torrent").string();
  ASSERT_TRUE(files::WriteFile(torrent, "d4:infod4:name3:Relee", 0600));
  // As an upload leaves them: the site took it (with a warning of its own for A), no client seeds it.
  auto stored = [&](const std::string& tracker, const std::string& own, const std::string& torrentPath,
                    const std::vector<api::ClientInjection>& clients, const std::string& url = "") {
    Result<int64_t> id =
        repo->CreateUploadRecord(ctx, {tracker, "pending", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false, ""});
    EXPECT_TRUE(id);
    EXPECT_TRUE(repo->UpdateUploadRecordOutcome(ctx, *id, {own.empty() ? "uploaded" : "uploaded-with-warnings", false, own}));
    EXPECT_TRUE(repo->UpdateUploadRecordOutcome(ctx, *id, {"uploaded-with-warnings", false, clientFailureWords(clients), true}));
    EXPECT_TRUE(db::SaveUploadRecordClients(ctx, *repo, *id, clients, torrentPath, url));
    return id.value_or(0);
  };
  const api::ClientInjection lacking{"qbit", "error", "stalledDL", "/empty/", true, missing};
  const int64_t a = stored("A", page404, torrent, {lacking});
  const int64_t b = stored("B", "", torrent, {lacking});
  const int64_t older = stored("C", "", "", {lacking});
  const int64_t held = stored("D", "", torrent, {{"qbit", "held", "", "", false, "not seeded on D: qBittorrent holds this torrent for E only"}});
  const int64_t gone = stored("F", "", (root.Root() / "gone.torrent").string(), {lacking});
  // Handed over by the site's address only (its passkey stays in the back end).
  const std::string url = "https://g.example/dl/7?passkey=secret";
  const int64_t byURL = stored("G", "", "", {lacking}, url);
  auto standing = [&](const std::string& tracker) {
    Answer o = Call("GetHistoryOverview", R"(["/rel"])");
    EXPECT_TRUE(o.status.has_value()) << o.error();
    for (const json::Value& st : o.result["UploadStandings"])
      if (st["Tracker"] == tracker) return st["Standing"];
    return json::Value();
  };
  auto record = [&](const std::string& tracker) {
    json::Value st = standing(tracker);
    return st["Status"].get<std::string>() + "|" + st["Reason"].get<std::string>();
  };
  // The rows say where it can be handed over again, and where that changes nothing what to do.
  for (const auto& [tracker, can] : std::vector<std::pair<std::string, bool>>{
           {"A", true}, {"B", true}, {"C", false}, {"D", false}, {"F", false}, {"G", true}}) {
    EXPECT_EQ(standing(tracker)["CanHandToClient"], can) << tracker;
  }
  EXPECT_EQ(standing("D")["HandOverMend"], handOverMendWords("D"));
  EXPECT_EQ(Call("GetHistoryOverview", R"(["/rel"])").result.dump().find("passkey"), std::string::npos);

  struct Refused {
    int64_t id;
    std::string want;
  } refused[] = {
      {older, storedHandOverRefusalWords(StoredHandOverRefusal::kNoTorrentFile)},
      {gone, storedHandOverRefusalWords(StoredHandOverRefusal::kTorrentFileGone, (root.Root() / "gone.torrent").string())},
      {held, handOverMendWords("D")},
      {9999, storedHandOverRefusalWords(StoredHandOverRefusal::kNotStanding)},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(Call("HandStoredUploadToClient", Sprintf("[%d]", r.id)).error(), r.want) << r.id;
  EXPECT_TRUE(handed.empty()) << "nothing is handed where it cannot help";

  // Still lacking: the record keeps saying so, in the clients' words now.
  const std::string elsewhere = "qBittorrent cannot find the files at /still/: it is not seeding";
  answer = api::InjectResult{{api::ClientInjection{"qbit", "error", "missingFiles", "/still/", true, elsewhere}}};
  Answer again = Call("HandStoredUploadToClient", Sprintf("[%d]", b));
  ASSERT_TRUE(again.status.has_value()) << again.error();
  EXPECT_EQ(again.result["took"], false);
  EXPECT_TRUE(strings::HasPrefix(again.result["words"].get<std::string>(), clientNotTakenWords("")));
  EXPECT_NE(again.result["words"].get<std::string>().find(elsewhere), std::string::npos) << again.result["words"];
  EXPECT_EQ(again.result["clients"][0]["SavePath"], "/still/");
  EXPECT_EQ(record("B"), "uploaded-with-warnings|" + elsewhere);
  EXPECT_EQ(standing("B")["CanHandToClient"], true);

  // Mended in the settings: the clients of the settings as they are now take it, and the record is
  // plainly uploaded; A keeps the site's own warning.
  config::Config mended = app->runtime().currentConfig();
  mended.TorrentClients["qbit"].Password = "after";
  (void)app->runtime().replaceRuntime(std::make_shared<UploadCore>(), logger, mended);
  answer = api::InjectResult{{api::ClientInjection{"qbit", "seeding", "stalledUP", "/media/", true, ""}}};
  const size_t events = shell->events_named("upload:records").size();
  for (int64_t id : {b, a, byURL}) {
    again = Call("HandStoredUploadToClient", Sprintf("[%d]", id));
    ASSERT_TRUE(again.status.has_value()) << again.error();
    EXPECT_EQ(again.result["took"], true);
    EXPECT_EQ(again.result["words"], "");
  }
  EXPECT_EQ(record("B"), "uploaded|");
  EXPECT_EQ(record("A"), "uploaded-with-warnings|" + page404);
  for (const char* t : {"A", "B"}) {
    EXPECT_EQ(standing(t)["CanHandToClient"], false) << t;
  }
  EXPECT_EQ(shell->events_named("upload:records").size(), events + 3) << "open pages follow";
  // The address an older build kept in the clear is sealed by the record's write.
  const std::string resealed = storedTorrentURL(*repo, byURL);
  EXPECT_TRUE(config::IsSecretEnvelope(resealed)) << resealed;
  EXPECT_EQ(config::OpenStoredValue(resealed, repo->DBPath()).value_or(""), url);
  const std::string same = "|/rel|/rel/Rel.mkv|" + torrent;
  EXPECT_EQ(handed, (std::vector<std::string>{"before" + same + "|B|" + std::to_string(b) + "|",
                                              "after" + same + "|B|" + std::to_string(b) + "|",
                                              "after" + same + "|A|" + std::to_string(a) + "|",
                                              "after|/rel|/rel/Rel.mkv||G|" + std::to_string(byURL) + "|" + url}));
  // Seeding now, it has nothing to mend; the site was never asked.
  EXPECT_EQ(Call("HandStoredUploadToClient", Sprintf("[%d]", b)).error(),
            storedHandOverRefusalWords(StoredHandOverRefusal::kNothingToMend));
  EXPECT_TRUE(runCore->uploadsSeen().empty());
  EXPECT_TRUE(mainCore->uploadsSeen().empty());

  // While an upload of the release to the tracker runs, the record it will replace is not handed over.
  HeldSite site;
  runCore->upload = [&](const Context& c, const api::Request& req) { return site.Upload(c, req); };
  const int64_t aither = stored("AITHER", "", torrent, {lacking});
  std::string job = Start(R"(["/rel", {}, {}, ["AITHER"]])");
  ASSERT_TRUE(site.aither->WaitUntilStalled(1));
  EXPECT_EQ(Call("HandStoredUploadToClient", Sprintf("[%d]", aither)).error(),
            storedHandOverRefusalWords(StoredHandOverRefusal::kUploadRunning, "AITHER"));
  site.aither->Release(pomex::testing::FakeResponse::Text("ok"));
  EXPECT_EQ(WaitForEnd(job).Status, "completed");
  EXPECT_EQ(handed.size(), 4u);
}

// The site's address of the torrent the clients were handed (its passkey in it) is kept with the
// record sealed: in no byte of the database or its log, and in nothing the page reads; a hand-over
// again opens it. An address that does not open here (sealed beside another database) hands
// nothing, and the call says why.
TEST_F(UploadJobTest, ATorrentsAddressIsKeptSealedAndOpenedForAHandOverAgain) {
  const std::string passkey = "0123456789abcdef0123456789abcdef";
  const std::string url = "https://u.example/torrent/download/7." + passkey;
  const std::string missing = "qBittorrent cannot find the files at /empty/: it is not seeding";
  const api::ClientInjection lacking{"qbit", "error", "stalledDL", "/empty/", true, missing};
  std::vector<std::string> handed;
  runCore = std::make_shared<UploadCore>();
  MakeHandOverApp("pw", [&](const Context&, const config::Config&, std::shared_ptr<api::Logger>,
                            const api::PreparedMetadata&, const api::TorrentResult& t) -> Result<api::InjectResult> {
    handed.push_back(t.Path + "|" + t.URL);
    return api::InjectResult{{api::ClientInjection{"qbit", "seeding", "stalledUP", "/media/", true, ""}}};
  });
  const Context ctx = Context::Background();
  api::FileMetadata release;
  release.Path = "/rel";
  ASSERT_TRUE(repo->Save(ctx, release));
  auto lacks = [&](const std::string& tracker) {
    Result<int64_t> id =
        repo->CreateUploadRecord(ctx, {tracker, "pending", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false, ""});
    EXPECT_TRUE(id);
    EXPECT_TRUE(repo->UpdateUploadRecordOutcome(
        ctx, id.value_or(0), {"uploaded-with-warnings", false, clientFailureWords({lacking}), true}));
    return id.value_or(0);
  };
  const int64_t record = lacks("U");
  // The upload hands the clients the torrent, whose file goes later, and they cannot find its files.
  runCore->upload = [&](const Context& c, const api::Request&) -> Result<api::Result> {
    reportTrackerEnd(c, "U", true);
    reportInjectionEnd(c, "U", false, lacking, record, missing, url);
    return api::Result{1};
  };
  (void)WaitForEnd(Start(R"(["/rel", {}, {}, ["U"]])"));
  WaitForKept(record);

  const std::string kept = storedTorrentURL(*repo, record);
  EXPECT_TRUE(config::IsSecretEnvelope(kept)) << kept;
  const std::string bytes = databaseBytes(root.DBPath());
  ASSERT_FALSE(bytes.empty());
  for (const std::string& part : {passkey, std::string("u.example")})
    EXPECT_EQ(bytes.find(part), std::string::npos) << part << ": no byte of the database or its log holds the address";
  const std::string page = Call("GetHistoryOverview", R"(["/rel"])").result.dump();
  for (const std::string& part : {passkey, std::string("u.example"), std::string(config::kSecretEnvelopePrefix)})
    EXPECT_EQ(page.find(part), std::string::npos) << part << ": the page reads nothing of the address";

  Answer again = Call("HandStoredUploadToClient", Sprintf("[%d]", record));
  ASSERT_TRUE(again.status.has_value()) << again.error();
  EXPECT_EQ(again.result["took"], true);
  EXPECT_EQ(again.result.dump().find(passkey), std::string::npos);
  EXPECT_EQ(handed, std::vector<std::string>{"|" + url});
  EXPECT_EQ(storedTorrentURL(*repo, record), kept) << "a sealed address is kept as it is";

  pomex::testing::TempDir elsewhere;
  Result<std::string> foreign = config::SealStoredValue(url, elsewhere.Join("db.sqlite").string());
  ASSERT_TRUE(foreign) << foreign.error().Message();
  const int64_t other = lacks("V");
  ASSERT_TRUE(db::SaveUploadRecordClients(ctx, *repo, other, {lacking}, "", *foreign));
  const std::string refused = Call("HandStoredUploadToClient", Sprintf("[%d]", other)).error();
  const std::string words = storedHandOverRefusalWords(StoredHandOverRefusal::kAddressSealed);
  EXPECT_TRUE(strings::HasPrefix(refused, words.substr(0, words.find('(')))) << refused;
  EXPECT_EQ(handed.size(), 1u) << "nothing is handed over for it";
}

// A retry is a start like any other: it waits for a running upload of its trackers.
TEST_F(UploadJobTest, ARetryWaitsForARunningUploadOfItsTrackers) {
  MakeUploadApp();
  HeldSite held;
  std::atomic<int> runs{0};
  runCore->upload = [&](const Context& ctx, const api::Request& req) -> Result<api::Result> {
    // The first run's site refuses it; the later ones reach the site that holds its answer.
    if (runs++ == 0) {
      reportTrackerEnd(ctx, "AITHER", false, "refused");
      return Unexpected(errors::New("refused"));
    }
    return held.Upload(ctx, req);
  };
  std::string failed = Start(R"(["/rel", {}, {}, ["AITHER"]])");
  ASSERT_EQ(WaitForEnd(failed).FailedTrackers, std::vector<std::string>{"AITHER"});
  std::string running = Start(R"(["/rel", {}, {}, ["aither"]])");
  ASSERT_TRUE(held.aither->WaitUntilStalled(1));
  EXPECT_EQ(Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", failed)).error(),
            "an upload to AITHER is already running for this release");
  held.aither->Release(pomex::testing::FakeResponse::Text("ok"));
  EXPECT_EQ(WaitForEnd(running).Status, "completed");
  Answer retried = Call("RetryFailedTrackerUpload", Sprintf(R"(["%s"])", failed));
  ASSERT_TRUE(retried.status.has_value()) << retried.error();
  EXPECT_EQ(WaitForEnd(retried.result.get<std::string>()).Status, "completed");
  EXPECT_EQ(held.Received(), (std::vector<std::string>{"/rel AITHER", "/rel AITHER"}));
}

// Starts at the same moment: the check and the claim are one step, so exactly one of them runs.
TEST_F(UploadJobTest, StartsAtTheSameMomentRunOneUploadPerTracker) {
  MakeUploadApp();
  HeldSite held;
  runCore->upload = [&](const Context& ctx, const api::Request& req) { return held.Upload(ctx, req); };
  constexpr int kStarts = 6;
  std::vector<Answer> answers(kStarts);
  {
    std::vector<std::jthread> starts;
    for (int i = 0; i < kStarts; ++i)
      starts.emplace_back([&, i] { answers[i] = Call("StartTrackerUpload", R"(["/race", {}, {}, ["AITHER"]])"); });
  }
  std::vector<std::string> started;
  for (const Answer& a : answers) {
    if (a.status) {
      started.push_back(a.result.get<std::string>());
    } else {
      EXPECT_EQ(a.error(), "an upload to AITHER is already running for this release");
    }
  }
  ASSERT_EQ(started.size(), 1u);
  ASSERT_TRUE(held.aither->WaitUntilStalled(1));
  held.aither->Release(pomex::testing::FakeResponse::Text("ok"));
  EXPECT_EQ(WaitForEnd(started[0]).Status, "completed");
  EXPECT_EQ(held.Received(), std::vector<std::string>{"/race AITHER"});
}

TEST_F(UploadJobTest, CancelWhileTheTrackersRun) {
  struct Case {
    bool runSucceeds;
    std::vector<std::string> rows;
  } cases[] = {
      {false, {"A:canceled:canceled", "B:canceled:canceled", "C:canceled:canceled"}},
      {true, {"A:success:uploaded", "B:canceled:canceled", "C:canceled:canceled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runSucceeds);
    now = Time::Date(2026, 12, 15, 8, 0, 0);
    MakeUploadApp();
    Gate gate;
    runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
      if (c.runSucceeds) reportTrackerEnd(ctx, "A", true);
      gate.Arrive();
      ctx.Wait();
      if (c.runSucceeds) return api::Result{1};
      return Unexpected(Errorf("upload aborted: %w", ctx.Err()));
    };
    std::string id = Start(R"(["/rel", {}, {}, ["A", "B", "C"]])");
    ASSERT_TRUE(gate.WaitReached());
    Advance(5s);
    ASSERT_TRUE(Call("CancelTrackerUpload", Sprintf(R"(["%s"])", id)).status.has_value());
    gate.Open();
    TrackerUploadSnapshot done = WaitForEnd(id);
    EXPECT_EQ(done.Status, "canceled");
    EXPECT_EQ(done.Error, "upload canceled");
    EXPECT_EQ(rows(done), c.rows);
    EXPECT_EQ(done.Trackers[2].FinishedAt, done.FinishedAt);
    EXPECT_EQ(done.FinishedAt, "2026-12-15T08:00:05Z");
    EXPECT_EQ(runCore->uploadsSeen().size(), 1u);
    // Cancelling a finished job does nothing and succeeds.
    EXPECT_TRUE(Call("CancelTrackerUpload", Sprintf(R"(["%s"])", id)).status.has_value());
    app->shutdown(Context::Background());
    app.reset();
  }
}

// A row whose upload went out without the site's answer keeps that fact to its end, failed by
// the request's deadline or canceled; a cancel before anything went out leaves it unset.
TEST_F(UploadJobTest, ARowSaysWhenItsUploadWentOutUnanswered) {
  struct Case {
    std::string name;
    bool cancels;
    std::string end;  // the tracker's end as the tracker service reports it; "" for none
    std::string row;
    bool sent;
  } cases[] = {
      {"a time-out after sending", false, "failed", "A:failed", true},
      {"a cancel after sending", true, "canceled", "A:canceled", true},
      {"a cancel before sending", true, "", "A:canceled", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeUploadApp();
    Gate gate;
    runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
      if (c.cancels) {
        gate.Arrive();
        ctx.Wait();
      }
      if (!c.end.empty()) {
        api::UploadProgressUpdate u;
        u.Tracker = "A";
        u.Task = std::string(api::kUploadTaskTrackerUpload);
        u.Status = c.end;
        u.Message = c.cancels ? "canceled" : "trackers: A upload request: request timed out after 40s";
        u.SentUnanswered = true;
        api::EmitUploadProgress(ctx, u);
      }
      if (c.cancels) return Unexpected(Errorf("upload aborted: %w", ctx.Err()));
      return Unexpected(errors::New("trackers: A upload request: request timed out after 40s"));
    };
    std::string id = Start(R"(["/rel", {}, {}, ["A"]])");
    if (c.cancels) {
      ASSERT_TRUE(gate.WaitReached());
      ASSERT_TRUE(Call("CancelTrackerUpload", Sprintf(R"(["%s"])", id)).status.has_value());
      gate.Open();
    }
    TrackerUploadSnapshot done = WaitForEnd(id);
    ASSERT_EQ(done.Trackers.size(), 1u);
    EXPECT_EQ(done.Trackers[0].Tracker + ":" + done.Trackers[0].Status, c.row);
    EXPECT_EQ(done.Trackers[0].SentUnanswered, c.sent);
    EXPECT_EQ(done.ToJSON().at("trackers").at(0).at("sentUnanswered"), c.sent);
    app->shutdown(Context::Background());
    app.reset();
  }
}

TEST_F(UploadJobTest, ProgressReachesTheNamedOrOnlyTracker) {
  MakeUploadApp();
  std::mutex mu;
  std::map<std::string, TrackerUploadSnapshot> during;
  std::string current;
  runCore->upload = [&](const Context& ctx, const api::Request& req) -> Result<api::Result> {
    api::EmitUploadProgress(ctx, api::UploadProgressUpdate{
                                     "/rel", " ", "torrent", "running", " hashing ", 3, 10, 30, 12.5, "", {}, {}, {}, false, {}, {}});
    std::lock_guard lock(mu);
    during[req.Trackers.front()] = *app->uploadJobs().GetTrackerUploadSnapshot(current);
    return api::Result{1};
  };
  {
    std::lock_guard lock(mu);
    current = Start(R"(["/rel", {}, {}, ["solo"]])");
  }
  WaitForEnd(current);
  {
    std::lock_guard lock(mu);
    const TrackerUploadSnapshot& s = during.at("solo");
    EXPECT_EQ(s.CurrentTask, "torrent");
    EXPECT_EQ(s.CurrentMessage, "hashing");
    ASSERT_EQ(s.Trackers.size(), 1u);
    EXPECT_EQ(s.Trackers[0].Message, "hashing");
    EXPECT_EQ(s.Trackers[0].CompletedPieces, 3);
    EXPECT_EQ(s.Trackers[0].HashRateMiB, 12.5);
  }

  // Two trackers: a nameless update changes only the current fields; a name in another case
  // reaches the job's own spelling.
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    api::EmitUploadProgress(
        ctx, api::UploadProgressUpdate{"/rel", "", "torrent", "running", "hashing", 1, 2, 50, 0, "", {}, {}, {}, false, {}, {}});
    std::lock_guard lock(mu);
    during["nameless"] = *app->uploadJobs().GetTrackerUploadSnapshot(current);
    api::EmitUploadProgress(
        ctx,
        api::UploadProgressUpdate{"/rel", "PTP", "tracker_upload", "running", "posting", 0, 0, 0, 0, "", {}, {}, {}, false, {}, {}});
    during["both"] = *app->uploadJobs().GetTrackerUploadSnapshot(current);
    return api::Result{2};
  };
  {
    std::lock_guard lock(mu);
    current = Start(R"(["/rel", {}, {}, ["blu", "ptp"]])");
  }
  TrackerUploadSnapshot done = WaitForEnd(current);
  std::lock_guard lock(mu);
  const TrackerUploadSnapshot& nameless = during.at("nameless");
  EXPECT_EQ(nameless.CurrentPercent, 50);
  ASSERT_EQ(nameless.Trackers.size(), 2u);
  for (const auto& row : nameless.Trackers) {
    EXPECT_EQ(row.Status, "queued") << row.Tracker;
    EXPECT_EQ(row.Percent, 0) << row.Tracker;
  }
  const TrackerUploadSnapshot& both = during.at("both");
  ASSERT_EQ(both.Trackers.size(), 2u);
  EXPECT_EQ(both.Trackers[0].Status, "queued");
  EXPECT_EQ(both.Trackers[1].Tracker, "ptp");
  EXPECT_EQ(both.Trackers[1].Status, "running");
  EXPECT_EQ(both.Trackers[1].Task, "tracker_upload");
  EXPECT_EQ(both.Trackers[1].Message, "posting");
  // A run that ends without its trackers' own ends uploaded none of them as far as a row can tell:
  // no row says "uploaded" without its site's answer.
  EXPECT_EQ(rows(done), (std::vector<std::string>{"blu:skipped:not sent: the upload left this tracker out",
                                                  "ptp:skipped:not sent: the upload left this tracker out"}));
  EXPECT_EQ(done.UploadedCount, 2);
}

TEST_F(UploadJobTest, ThrottledProgressStillSendsTheLastUpdate) {
  MakeUploadApp();
  Gate gate;
  constexpr int kUpdates = 50;
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    for (int i = 1; i <= kUpdates; ++i)
      api::EmitUploadProgress(
          ctx, api::UploadProgressUpdate{
                   "/rel", "PTP", "torrent", "running", "hashing", i, kUpdates, i * 2, 1.0, "", {}, {}, {}, false, {}, {}});
    gate.Arrive();
    return api::Result{1};
  };
  std::string id = Start(R"(["/rel", {}, {}, ["PTP"]])");
  ASSERT_TRUE(gate.WaitReached());
  std::string event = "upload:job:" + id;
  // queued, running and the first progress update; the clock stands still, so the other updates
  // wait for the window to pass.
  ASSERT_TRUE(shell->WaitForEvents(event, 3, kUploadWait));
  EXPECT_EQ(json::Value::parse(shell->events_named(event).at(2).payload).at("currentCompletedPieces"), 1);
  Advance(200ms);
  json::Value flushed =
      WaitForEvent(id, [](const json::Value& s) { return s.at("currentCompletedPieces") == kUpdates; });
  ASSERT_FALSE(flushed.is_null());
  EXPECT_EQ(flushed.at("currentCompletedPieces"), kUpdates);
  EXPECT_EQ(flushed.at("trackers").at(0).at("percent"), kUpdates * 2);
  EXPECT_EQ(shell->events_named(event).size(), 4u) << "one event for the held-back updates";
  gate.Open();
  EXPECT_EQ(WaitForEnd(id).Status, "completed");
}

TEST_F(UploadJobTest, BeforeTheWindowIsUpJobsRunSilently) {
  MakeUploadApp(false);
  std::string id = Start(R"(["/rel", {}, {}, ["PTP"]])");
  EXPECT_EQ(WaitForEnd(id, false).Status, "completed");
  EXPECT_TRUE(shell->events().empty());
}

// The program's stop cancels the jobs as a user would, but nobody cancelled them: the run learns
// it from its context (its records say so), and the job and its rows say the program stopped.
TEST_F(UploadJobTest, ShutdownCancelsRunningJobs) {
  MakeUploadApp();
  Gate gate;
  std::atomic<bool> byStop{false};
  runCore->upload = heldUntilCanceled(gate, byStop);
  std::string id = Start(R"(["/rel", {}, {}, ["A", "B"]])");
  ASSERT_TRUE(gate.WaitReached());
  gate.Open();
  app->uploadJobs().stopAllUploadJobs();
  Result<TrackerUploadSnapshot> snap = app->uploadJobs().GetTrackerUploadSnapshot(id);
  ASSERT_TRUE(snap.has_value());
  EXPECT_TRUE(byStop.load());
  ExpectStoppedByProgram(*snap, {"A", "B"});
  EXPECT_EQ(runCore->closes.load(), 1);

  // A job started after the stop, cancelled by the user, reads canceled as before.
  Gate later;
  runCore->upload = heldUntilCanceled(later, byStop);
  std::string user = Start(R"(["/rel", {}, {}, ["A"]])");
  ASSERT_TRUE(later.WaitReached());
  ASSERT_TRUE(Call("CancelTrackerUpload", Sprintf(R"(["%s"])", user)).status.has_value());
  later.Open();
  TrackerUploadSnapshot canceled = WaitForEnd(user);
  EXPECT_FALSE(byStop.load());
  EXPECT_FALSE(canceled.Stopped);
  EXPECT_FALSE(canceled.ToJSON().contains("stopped"));
  EXPECT_EQ(canceled.Error, "upload canceled");
}

// The browser shell cancels the runtime context before it calls the shut-down that stops the
// jobs: a job that context's cancel ended reads stopped too, and so does what it stored.
TEST_F(UploadJobTest, AStopThatCancelsTheRuntimeFirstReadsStopped) {
  MakeUploadApp(false);
  auto [runtime, cancel] = WithCancel(shell->runtime());
  app->startup(runtime);
  Gate gate;
  std::atomic<bool> byStop{false};
  runCore->upload = heldUntilCanceled(gate, byStop);
  std::string id = Start(R"(["/rel", {}, {}, ["A"]])");
  ASSERT_TRUE(gate.WaitReached());
  cancel();
  gate.Open();
  TrackerUploadSnapshot snap = WaitForEnd(id, false);
  EXPECT_TRUE(byStop.load());
  ExpectStoppedByProgram(snap, {"A"});
  app->uploadJobs().stopAllUploadJobs();
}

TEST_F(UploadJobTest, FaultsAndCloseFailuresFailTheJob) {
  MakeUploadApp();
  runCore->upload = [](const Context&, const api::Request&) -> Result<api::Result> {
    throw std::runtime_error(" kaboom ");
  };
  // The failure event is sent once the run core is closed: wait for it before touching the core.
  auto failedEvent = [](const json::Value& snap) { return snap.at("status") == "failed"; };
  std::string first = Start(R"(["/rel", {}, {}, ["A", "B"]])");
  ASSERT_FALSE(WaitForEvent(first, failedEvent).is_null());
  TrackerUploadSnapshot panicked = *app->uploadJobs().GetTrackerUploadSnapshot(first);
  EXPECT_EQ(panicked.Status, "failed");
  EXPECT_EQ(panicked.Error, "upload worker panicked: kaboom");
  EXPECT_EQ(rows(panicked), (std::vector<std::string>{"A:failed:upload worker panicked: kaboom",
                                                      "B:failed:upload worker panicked: kaboom"}));
  EXPECT_TRUE(panicked.FailedTrackers.empty());

  runCore->upload = nullptr;
  runCore->closeResult = [] { return Status(Unexpected(errors::New("disk gone"))); };
  std::string second = Start(R"(["/rel", {}, {}, ["A"]])");
  ASSERT_FALSE(WaitForEvent(second, failedEvent).is_null());
  TrackerUploadSnapshot closeFailed = *app->uploadJobs().GetTrackerUploadSnapshot(second);
  EXPECT_EQ(closeFailed.Status, "failed");
  EXPECT_EQ(closeFailed.Error, "core close failed: disk gone");
  EXPECT_EQ(rows(closeFailed), std::vector<std::string>{"A:success:uploaded"}) << "finished trackers keep their status";
}

// A client that takes the connection and does not answer holds up no read: the history, the
// overview, a finished job's snapshot and the steps answer from what is stored while the reader
// waits on the client, and what the client says at last reaches the pages as events. Until the
// reader has read a record kept from before, the overview says its client was not read yet.
TEST_F(UploadJobTest, ReadsAnswerFromWhatIsStoredWhileTheClientHangs) {
  const std::string hash(40, 'd');
  pomex::testing::FakeServer qbit;
  std::mutex mu;
  std::condition_variable cv;
  bool asked = false, answer = false;
  int waiting = 0;  // requests the client holds unanswered
  qbit.Handle("GET", "/api/v2/torrents/info", [&](const pomex::testing::RecordedRequest&) {
    std::unique_lock lock(mu);
    asked = true;
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [&] { return answer; });
    --waiting;
    return pomex::testing::FakeResponse::JSON(R"([{"hash":")" + hash +
                                              R"(","state":"missingFiles","progress":0,"save_path":"/gone"}])");
  });
  MakeUploadApp(true, qbit.BaseURL());
  ASSERT_TRUE(repo->Save(Context::Background(), [] {
    api::FileMetadata m;
    m.Path = "/rel";
    m.Title = "Rel";
    return m;
  }()));
  // Three stored uploads whose torrent the client was seen to seed, one of them this run's job.
  std::map<std::string, int64_t> records;
  for (const char* t : {"AAA", "BBB", "CCC"}) {
    Result<int64_t> id = repo->CreateUploadRecord(
        Context::Background(), {t, "uploaded", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false, ""});
    ASSERT_TRUE(id);
    records[t] = *id;
    ASSERT_TRUE(db::SaveUploadRecordClients(Context::Background(), *repo, *id,
                                            {answerOf("seeding", "stalledUP", hash)}));
  }
  runCore->upload = [&](const Context& ctx, const api::Request&) -> Result<api::Result> {
    reportTrackerEnd(ctx, "AAA", true);
    reportInjectionEnd(ctx, "AAA", true, answerOf("seeding", "stalledUP", hash), records["AAA"]);
    return api::Result{1};
  };
  std::string id = Start(R"(["/rel", {}, {}, ["AAA"]])");
  ASSERT_EQ(rows(WaitForEnd(id)), std::vector<std::string>{"AAA:success:uploaded"});
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kUploadWait, [&] { return asked; })) << "the reader never asked the client";
  }
  WaitForKept(records["AAA"]);
  const int64_t roundsBefore = app->uploadJobs().clientReader().rounds();
  const size_t recordsEvents = shell->events_named("upload:records").size();
  const size_t stepsEvents = shell->events_named("release:steps").size();
  struct Read {
    std::string method, args;
  } reads[] = {
      {"ListHistory", "[]"},
      {"GetHistoryOverview", R"(["/rel"])"},
      {"GetTrackerUploadSnapshot", json::Value::array({id}).dump()},
      {"GetReleaseSteps", R"(["/rel", {}, {}, ["AAA", "BBB", "CCC"]])"},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.method);
    Answer a = Call(r.method, r.args);
    EXPECT_TRUE(a.status) << a.error();
    if (r.method != "GetHistoryOverview") continue;
    ASSERT_EQ(a.result["UploadHistory"].size(), 3u);
    for (const json::Value& u : a.result["UploadHistory"]) {
      EXPECT_EQ(u["Status"], "uploaded") << "as stored";
      // Kept from before, the client not read yet: the record says so. This run's hand-over is
      // what the client said now.
      EXPECT_EQ(u["ClientsNotRead"],
                u["Tracker"] == "AAA" ? "" : "qb not read yet since the program started: this is what it said before")
          << u["Tracker"];
    }
  }
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(app->uploadJobs().clientReader().rounds(), roundsBefore) << "every read answered before the client";
    EXPECT_EQ(waiting, 1) << "only the reader's one request waits on the client";
    EXPECT_EQ(shell->events_named("upload:records").size(), recordsEvents);
    answer = true;
    cv.notify_all();
  }

  // What the client said at last: the stored uploads follow, and the pages hear of it.
  ASSERT_TRUE(shell->WaitForEvents("upload:records", recordsEvents + 1, kUploadWait));
  EXPECT_EQ(json::Value::parse(shell->events_named("upload:records").back().payload)["SourcePath"], "/rel");
  // The release's steps are told of it too, so that its page reads the stored uploads again.
  ASSERT_TRUE(shell->WaitForEvents("release:steps", stepsEvents + 1, kUploadWait));
  EXPECT_EQ(json::Value::parse(shell->events_named("release:steps").back().payload)["SourcePath"], "/rel");
  json::Value row = WaitForEvent(id, [](const json::Value& s) {
    return s.at("trackers").at(0).at("status") == "uploaded-with-warnings";
  });
  ASSERT_FALSE(row.is_null()) << "the job's row never followed the client";
  Answer after = Call("GetHistoryOverview", R"(["/rel"])");
  ASSERT_TRUE(after.status);
  for (const json::Value& u : after.result["UploadHistory"]) {
    EXPECT_EQ(u["Status"], "uploaded-with-warnings") << u["Tracker"];
    EXPECT_EQ(u["Reason"], "qBittorrent cannot find the files at /gone: it is not seeding");
    EXPECT_EQ(u["ClientsNotRead"], "") << "read now";
  }
}

// Fifty finished uploads whose client goes on checking their torrents: no job keeps its task, and
// each round of the reader asks the client once for all of them.
TEST_F(UploadJobTest, UploadsTheClientStillChecksHoldNoTaskAndCostOneRequestARound) {
  constexpr int kJobs = 50;
  auto hashOf = [](int i) { return Sprintf("%040d", i); };
  pomex::testing::FakeServer qbit;
  qbit.Handle("GET", "/api/v2/torrents/info", [&](const pomex::testing::RecordedRequest&) {
    std::string list = "[";
    for (int i = 0; i < kJobs; ++i)
      list += std::string(i ? "," : "") + R"({"hash":")" + hashOf(i) + R"(","state":"checkingUP","progress":0.5})";
    return pomex::testing::FakeResponse::JSON(list + "]");
  });
  MakeUploadApp(true, qbit.BaseURL());
  // Rounds come only when asked here, so that each one's requests can be counted.
  internal::ClientReaderPace pace;
  pace.unsettledInterval = std::chrono::hours(1);
  app->uploadJobs().clientReader().setPace(pace);
  runCore->upload = [&](const Context& ctx, const api::Request& req) -> Result<api::Result> {
    const std::string& t = req.Trackers.at(0);
    Result<int64_t> record = repo->CreateUploadRecord(
        Context::Background(), {t, "uploaded", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false, ""});
    if (!record) return Unexpected(record.error());
    reportTrackerEnd(ctx, t, true);
    reportInjectionEnd(ctx, t, true, answerOf("checking", "checkingUP", hashOf(std::stoi(t.substr(1)))), *record);
    return api::Result{1};
  };
  std::vector<std::string> ids;
  for (int i = 0; i < kJobs; ++i) ids.push_back(Start(json::Value::array({"/rel", json::Value::object(),
                                                                          json::Value::object(),
                                                                          json::Value::array({Sprintf("T%d", i)})})
                                                          .dump()));
  for (const std::string& id : ids) ASSERT_EQ(WaitForEnd(id).Status, "completed");
  for (auto deadline = std::chrono::steady_clock::now() + kUploadWait;
       app->uploadJobs().runningJobTasks() > 0 && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(app->uploadJobs().runningJobTasks(), 0) << "a finished upload holds its task";

  // Still checking, so still followed: one request a round, naming every torrent.
  for (int round = 0; round < 3; ++round) {
    ReadClients();
    const size_t before = qbit.RequestCount();
    ReadClients();
    const std::vector<pomex::testing::RecordedRequest> seen = qbit.Requests();
    ASSERT_EQ(seen.size(), before + 1) << "round " << round;
    const std::string hashes = seen.back().QueryValue("hashes");
    for (int i = 0; i < kJobs; ++i) EXPECT_NE(hashes.find(hashOf(i)), std::string::npos) << i;
  }
}

// The reader writes what it learnt only over the record as it read it: a hand-over again that
// lands while the reader waits on the client is kept, and the next round reads from there.
TEST_F(UploadJobTest, AHandOverBetweenTheReadersReadAndWriteIsKept) {
  const std::string hash(40, 'e');
  MakeUploadApp(true);
  Result<int64_t> record = repo->CreateUploadRecord(
      Context::Background(), {"BLU", "uploaded-with-warnings", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false,
                              "qBittorrent cannot find the files at /m: it is not seeding"});
  ASSERT_TRUE(record);
  ASSERT_TRUE(db::SaveUploadRecordClients(Context::Background(), *repo, *record,
                                          {answerOf("error", "missingFiles", hash)}));
  std::atomic<bool> handOver{true};
  std::atomic<int> readings{0};
  app->uploadJobs().clientReader().setReading(
      [&](const Context&, std::vector<api::ClientInjection> answers) {
        ++readings;
        // The client still cannot find the files, by the reading begun before the hand-over...
        for (api::ClientInjection& a : answers) {
          a.State = "error";
          a.ClientState = "missingFiles";
          a.Message = "qBittorrent cannot find the files at /m: it is not seeding";
        }
        if (handOver.exchange(false)) {
          // ...while the hand-over again, meanwhile, had it seed.
          EXPECT_TRUE(repo->UpdateUploadRecordOutcome(Context::Background(), *record,
                                                      {"uploaded", false, ""}));
          EXPECT_TRUE(db::SaveUploadRecordClients(Context::Background(), *repo, *record,
                                                  {answerOf("seeding", "stalledUP", hash)}));
        }
        return answers;
      });
  auto stored = [&] {
    Result<std::vector<api::UploadRecord>> h = repo->ListUploadHistoryByPath(Context::Background(), "/rel");
    return h && h->size() == 1 ? h->front().Status + "|" + h->front().Reason : std::string("unread");
  };
  ReadClients();
  EXPECT_EQ(readings.load(), 1);
  EXPECT_EQ(stored(), "uploaded|") << "the newer hand-over stands";
  // The next round reads from the hand-over's answers, and writes over them.
  ReadClients();
  EXPECT_EQ(stored(), "uploaded-with-warnings|qBittorrent cannot find the files at /m: it is not seeding");
}

// The reader follows the record that stands for what the site holds, not the tracker's newest:
// a tracker left out of a later upload still has its upload's torrent read. The note that the
// client was not read since the start is on that record, by its id, and stays while the client
// cannot be reached; it clears once the client answered for it.
TEST_F(UploadJobTest, TheStandingRecordIsReadAndItsNoteStaysUntilTheClientAnswers) {
  const std::string hash(40, 'f');
  pomex::testing::FakeServer qbit;
  std::atomic<bool> down{true};
  std::atomic<int> asked{0};
  qbit.Handle("GET", "/api/v2/torrents/info", [&](const pomex::testing::RecordedRequest&) {
    ++asked;
    if (down) return pomex::testing::FakeResponse::Text("unavailable", 503);
    return pomex::testing::FakeResponse::JSON(R"([{"hash":")" + hash +
                                              R"(","state":"missingFiles","progress":0,"save_path":"/gone"}])");
  });
  MakeUploadApp(true, qbit.BaseURL());
  ASSERT_TRUE(repo->Save(Context::Background(), [] {
    api::FileMetadata m;
    m.Path = "/rel";
    m.Title = "Rel";
    return m;
  }()));
  Result<int64_t> uploaded = repo->CreateUploadRecord(
      Context::Background(), {"AITHER", "uploaded", Time::Date(2026, 12, 15, 7, 0, 0), "/rel", false, ""});
  ASSERT_TRUE(uploaded);
  ASSERT_TRUE(db::SaveUploadRecordClients(Context::Background(), *repo, *uploaded,
                                          {answerOf("seeding", "stalledUP", hash)}));
  Result<int64_t> leftOut = repo->CreateUploadRecord(
      Context::Background(),
      {"AITHER", "left-out", Time::Date(2026, 12, 15, 8, 0, 0), "/rel", false, "the user left it out"});
  ASSERT_TRUE(leftOut);

  const std::string notRead = "qb not read yet since the program started: this is what it said before";
  auto overview = [&] {
    Answer a = Call("GetHistoryOverview", R"(["/rel"])");
    EXPECT_TRUE(a.status) << a.error();
    return a.result;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ReadClients();
    json::Value o = overview();
    ASSERT_EQ(o["UploadStandings"].size(), 1u);
    const json::Value& st = o["UploadStandings"][0];
    EXPECT_EQ(st["Standing"]["ID"], *uploaded);
    EXPECT_EQ(st["Beside"]["Status"], "left-out");
    EXPECT_EQ(st["Standing"]["ClientsNotRead"], notRead) << "the client was down: nothing was read";
    for (const json::Value& u : o["UploadHistory"])
      EXPECT_EQ(u["ClientsNotRead"], u["ID"] == *uploaded ? notRead : "") << u["Status"];
  }
  EXPECT_GE(asked.load(), 1) << "the standing record's torrent was asked for";
  EXPECT_FALSE(app->uploadJobs().clientReader().readSinceStart(*uploaded));

  down = false;
  ReadClients();
  EXPECT_TRUE(app->uploadJobs().clientReader().readSinceStart(*uploaded));
  json::Value o = overview();
  const json::Value& st = o["UploadStandings"][0];
  EXPECT_EQ(st["Standing"]["ClientsNotRead"], "");
  // What the client says now is on the record the site holds, under the later left-out.
  EXPECT_EQ(st["Standing"]["Status"], "uploaded-with-warnings");
  EXPECT_EQ(st["Standing"]["Reason"], "qBittorrent cannot find the files at /gone: it is not seeding");
}

TEST(UploadJobHelpers, CloseAndPanicMessages) {
  EXPECT_TRUE(closeTrackerUploadResource("core", [] { return OkStatus(); }).has_value());
  EXPECT_EQ(
      closeTrackerUploadResource("core", [] { return Status(Unexpected(errors::New("busy"))); }).error().Message(),
      "core close failed: busy");
  EXPECT_EQ(
      closeTrackerUploadResource("logger", []() -> Status { throw std::runtime_error("boom"); }).error().Message(),
      "logger close panicked: boom");
  EXPECT_EQ(closeTrackerUploadResource("logger", []() -> Status { throw 7; }).error().Message(),
            "logger close panicked");
  EXPECT_EQ(trackerUploadPanicMessage("upload worker panicked", "  "), "upload worker panicked");

  // The core first, then the logger, failures joined in that order.
  EXPECT_TRUE(closeRunResources(nullptr, nullptr).has_value());
  auto core = std::make_shared<UploadCore>();
  core->closeResult = [] { return Status(Unexpected(errors::New("disk gone"))); };
  auto logger = std::make_shared<logging::Logger>(logging::Level::kInfo);
  Status closed = closeRunResources(core, logger);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().Message(), "core close failed: disk gone");
  EXPECT_EQ(core->closes.load(), 1);
}

}  // namespace
}  // namespace pomex::guiapp
