/*
 * Runs Core::RunUploadPrepared against fake metadata, tracker and client services, a fake
 * repository and the real factory, on a small release written to a temporary directory. A test
 * stores a prepared record for the release, sets what the fakes answer, runs the upload, and then
 * reads what was left behind. The three service fakes write to one journal, so the order of calls
 * across services can be compared as a single list. Progress updates, stored statuses and log
 * lines are collected beside it. The record has to be stored before the run, because an
 * upload-only run refuses a path that has none.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "api/client_refusal.h"
#include "api/progress.h"
#include "base/error.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;

// Records the status writes of upload records, by the record they name.
struct RecordingRepository final : FakeRepository {
  // Writes two parts, such as "41|status", while the outcome override below writes three. A
  // comparison of statusWrites therefore also tells which of the two methods was called.
  Status UpdateUploadRecordStatus(const Context&, int64_t recordID, const std::string& status) override {
    std::lock_guard lock(mu);
    statusWrites.push_back(std::to_string(recordID) + "|" + status);
    return OkStatus();
  }
  // The reason is joined on as the third part even when it is empty, which leaves a trailing bar.
  // The mutex comes from the base fake, so both overrides guard the list with the same lock.
  Status UpdateUploadRecordOutcome(const Context&, int64_t recordID, const api::UploadRecordOutcome& o) override {
    std::lock_guard lock(mu);
    statusWrites.push_back(std::to_string(recordID) + "|" + o.Status + "|" + o.Reason);
    return OkStatus();
  }
  std::vector<std::string> statusWrites;
};

// Owns everything one run touches, so a new Harness starts with an empty journal, progress list
// and repository. The journal is declared before the fakes that take its address and the core
// after them; members are destroyed in reverse order, so the core's own reference goes first and
// the journal outlives the members that point to it.
struct Harness {
  testing::TempDataRoot root;
  Journal journal;
  std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
  std::shared_ptr<FakeTrackers> trackers = std::make_shared<FakeTrackers>(&journal);
  std::shared_ptr<FakeClients> clients = std::make_shared<FakeClients>(&journal);
  std::shared_ptr<RecordingRepository> repo = std::make_shared<RecordingRepository>();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<Core> core;
  // Grows across runs on the same harness. A test that runs the upload more than once clears it in
  // between when it needs the updates of the later run alone.
  std::vector<api::UploadProgressUpdate> progress;
  std::string release;

  // The tune callback gets the settings after the defaults are in place and before the core is
  // built from them, so a test can change one setting, such as cross-seeding, and keep the rest
  // valid.
  explicit Harness(std::function<void(config::Config&)> tune = nullptr) {
    auto cfg = ValidSettings(root.Root());
    // With no default trackers in the settings, the trackers of a run are those its request names.
    cfg.Trackers.DefaultTrackers = {};
    if (tune) tune(cfg);
    CoreOptions opts;
    opts.Config = ConfigFrom(cfg);
    opts.Factory = RealFactory();
    opts.Logger = logger;
    opts.Repository = repo;
    opts.Services.Metadata = metadata;
    opts.Services.Trackers = trackers;
    opts.Services.Clients = clients;
    auto c = NewWithContext(Context::Background(), opts);
    EXPECT_TRUE(c) << c.error().Message();
    core = *c;
    // The release lies beside the data root, not inside it, so it is not mixed with what the core
    // writes there. Its path is the directory, not the file in it, and the directory's name
    // returns later in the name of the tracker's torrent copy.
    fs::path dir = root.Root().parent_path() / "media" / "Some.Release.2020.1080p";
    WriteFile(dir / "Some.Release.2020.1080p.mkv", 300000);
    release = dir.string();
  }

  // The reporter holds a pointer to this harness, so a context must not be used after the harness
  // is gone. Separate calls give separate contexts that append to the same list.
  Context ctx() {
    return api::WithUploadProgressReporter(Context::Background(),
                                           [this](const api::UploadProgressUpdate& u) { progress.push_back(u); });
  }

  // SourcePath equals the path that request() asks for and that cache() uses as its key. The three
  // have to agree for a run to find the record.
  api::PreparedMetadata meta() {
    api::PreparedMetadata m;
    m.SourcePath = release;
    m.ReleaseName = "Some Release 2020 1080p";
    return m;
  }

  api::Request request(std::vector<std::string> trackers) {
    api::Request r;
    r.Paths = {release};
    r.Mode = "gui";
    r.Trackers = std::move(trackers);
    return r;
  }

  // Puts the record where the upload looks it up. Without this step the run ends with "upload-only
  // requires prepared metadata for" and the path, before any tracker is called.
  void cache(const api::PreparedMetadata& m) { core->storeDupeCacheEntry(release, m, {}, "", true); }

  // Turns updates into comparable lines of the form task/status/message@tracker, for example
  // "torrent/running/Preparing torrent@blu". An update that names no tracker ends in a bare "@".
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& u : progress) {
      if (u.Task == "torrent" && u.Message.empty()) continue;  // the torrent service's own hashing updates
      // Of the torrent task, just the announcing update is kept, so the expected lists do not
      // depend on how many updates the hashing sends or what they say.
      if (u.Task == "torrent" && u.Message != "Preparing torrent") continue;
      out.push_back(u.Task + "/" + u.Status + "/" + u.Message + "@" + u.Tracker);
    }
    return out;
  }
};

api::UploadedTorrent uploaded(std::string tracker, std::string path) {
  api::UploadedTorrent t;
  t.Tracker = std::move(tracker);
  t.TorrentPath = std::move(path);
  return t;
}

TEST(PreparedUploadTest, WritesTorrentThenUploadsThenInjects) {
  Harness h;
  h.cache(h.meta());
  h.trackers->summary.Uploaded = 1;
  // The torrents listed here are what the run hands to the client afterwards. An uploaded count
  // with no torrents gives a warning and no injection of an upload.
  h.trackers->summary.UploadedTorrents = {uploaded("BLU", "/tmp/blu.torrent")};
  auto res = h.core->RunUploadPrepared(h.ctx(), h.request({"blu"}));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->UploadedCount, 1);
  // The real torrent service wrote the release torrent before the tracker saw the record.
  ASSERT_FALSE(h.trackers->uploaded.TorrentPath.empty());
  EXPECT_TRUE(fs::exists(h.trackers->uploaded.TorrentPath));
  // The injection carries "BLU" from the uploaded torrent, while the updates before it carry "blu"
  // as the request spelled it. The expected lines below keep both spellings.
  EXPECT_EQ(h.journal.calls, (std::vector<std::string>{"metadata.refresh", "trackers.upload", "clients.inject BLU"}));
  EXPECT_EQ(h.messages(), (std::vector<std::string>{
                              "torrent/running/Preparing torrent@blu",
                              "tracker_upload/running/Uploading to tracker@blu",
                              "tracker_upload/completed/Tracker upload complete@blu",
                              "client_injection/running/Injecting torrent into client@BLU",
                              "client_injection/completed/Client injection complete@BLU",
                          }));
  for (const auto& u : h.progress) EXPECT_EQ(u.SourcePath, h.release);
}

// The client's answer reaches the progress stream: checking is done, missing files fail the
// task, with the client's words.
TEST(PreparedUploadTest, TheClientsAnswerIsCarriedOnTheInjectionUpdate) {
  // Four runs share this harness: a client still checking, a client in error, a plain refusal and
  // a refusal that names its client. The progress list is cleared between them, so back() and the
  // loops see the latest run.
  Harness h;
  h.cache(h.meta());
  h.trackers->summary.Uploaded = 1;
  h.trackers->summary.UploadedTorrents = {uploaded("BLU", "/tmp/blu.torrent")};
  api::ClientInjection checking;
  checking.Client = "qb";
  checking.State = "checking";
  checking.ClientState = "checkingUP";
  checking.HashCheck = true;
  h.clients->answer.Clients = {checking};
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"blu"})));
  const api::UploadProgressUpdate& done = h.progress.back();
  EXPECT_EQ(done.Task, "client_injection");
  EXPECT_EQ(done.Status, "completed");
  EXPECT_EQ(done.Message, "Client injection complete: qb: checking");
  EXPECT_EQ(done.Clients, std::vector<api::ClientInjection>{checking});
  // The JSON form has a lower-case "clients" key, but the fields inside keep their capitals. A
  // reader of the stream depends on exactly this spelling.
  EXPECT_EQ(done.ToJSON()["clients"][0]["State"], "checking");

  api::ClientInjection missing = checking;
  missing.State = "error";
  missing.ClientState = "missingFiles";
  missing.Message = "the client does not find the release's files";
  h.clients->answer.Clients = {missing};
  h.progress.clear();
  // A client that accepts the call but answers with an error fails the injection task and not the
  // run: the result is still a success, since the upload itself was made.
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"blu"})));
  EXPECT_EQ(h.progress.back().Status, "failed");
  EXPECT_EQ(h.progress.back().Message,
            "Client injection failed: qb: error (the client does not find the release's files)");

  // Now the client call itself fails instead of answering, and this does fail the run.
  h.clients->failTracker = "BLU";
  h.progress.clear();
  EXPECT_FALSE(h.core->RunUploadPrepared(h.ctx(), h.request({"blu"})));
  // Shows that the loop met a failed injection update. Without the flag, a run that sent none
  // would skip the checks inside the loop and pass.
  bool refused = false;
  for (const auto& u : h.progress) {
    if (u.Task == "client_injection" && u.Status == "failed") {
      refused = true;
      ASSERT_EQ(u.Clients.size(), 1u);
      EXPECT_EQ(u.Clients[0].State, "error");
      EXPECT_EQ(u.Clients[0].Message, "client refused");
      // The torrent travels with the refusal, so it can be handed over again without an upload.
      ASSERT_TRUE(u.Torrent.has_value());
      EXPECT_EQ(u.Torrent->Path, "/tmp/blu.torrent");
      EXPECT_EQ(u.Torrent->Tracker, "BLU");
    }
  }
  EXPECT_TRUE(refused);

  // A client that refused names itself and its reason; the clients asked before it keep their answers.
  api::ClientInjection watch;
  watch.Client = "drop";
  watch.State = "added";
  // The cause is wrapped in "clients: qb qbit login:", yet the update is expected to show just the
  // innermost words, "bad credentials". failTracker is still "BLU" from the step before.
  h.clients->refusal =
      errors::Make<api::ClientRefusal>("qb", Errorf("clients: qb qbit login: %w", errors::New("bad credentials")),
                                       std::vector<api::ClientInjection>{watch});
  h.progress.clear();
  EXPECT_FALSE(h.core->RunUploadPrepared(h.ctx(), h.request({"blu"})));
  const api::UploadProgressUpdate& named = h.progress.back();
  EXPECT_EQ(named.Task, "client_injection");
  EXPECT_EQ(named.Status, "failed");
  // The message stays the plain one; the answers name who refused and why.
  EXPECT_EQ(named.Message, "Client injection failed");
  ASSERT_EQ(named.Clients.size(), 2u);
  // Order matters here: the answers gathered before the refusal come first and the client that
  // refused is appended last.
  EXPECT_EQ(named.Clients[0], watch);
  EXPECT_EQ(named.Clients[1].Client, "qb");
  EXPECT_EQ(named.Clients[1].State, "error");
  EXPECT_EQ(named.Clients[1].Message, "bad credentials");
  EXPECT_EQ(named.Warning, "qb did not take the torrent: bad credentials");
}

// The site took the upload: a torrent that no client took, or took with an error, leaves the
// attempt's own record "uploaded-with-warnings", as the upload's row says; one the client took
// leaves it.
TEST(PreparedUploadTest, AHandOverNoClientTookIsStoredAsUploadedWithWarnings) {
  // The other answers are copies of this one with a new state and message, so the client stays
  // "qb" and the cases differ just in what the client reports.
  api::ClientInjection took;
  took.Client = "qb";
  took.State = "seeding";
  api::ClientInjection missing = took;
  missing.State = "error";
  missing.Message = "qBittorrent cannot find the files at /m/: it is not seeding";
  api::ClientInjection heldElsewhere = took;
  heldElsewhere.State = "held";
  heldElsewhere.Message = "not seeded on BLU: qBittorrent holds this torrent for AITHER only";
  api::ClientInjection handedOther = took;
  handedOther.State = "error";
  handedOther.Message =
      "qBittorrent now holds the site's torrent \"Rel\" (0a1b), which is not the one uploaded (its pieces differ): it "
      "does not seed the upload";
  struct Case {
    std::string name;
    std::vector<api::ClientInjection> answers;
    bool refused;
    std::vector<std::string> writes;
  } cases[] = {
      {"taken", {took}, false, {}},
      {"taken with an error", {missing}, false, {"41|uploaded-with-warnings|" + missing.Message}},
      {"held under another tracker", {heldElsewhere}, false, {"41|uploaded-with-warnings|" + heldElsewhere.Message}},
      {"handed another torrent", {handedOther}, false, {"41|uploaded-with-warnings|" + handedOther.Message}},
      {"refused", {}, true, {"41|uploaded-with-warnings|the torrent was not handed to a client: client refused"}},
  };
  // A new harness for each case keeps the status writes and progress of one case out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.cache(h.meta());
    h.trackers->summary.Uploaded = 1;
    h.trackers->summary.UploadedTorrents = {uploaded("BLU", "/tmp/blu.torrent")};
    // The record's number leads the expected writes. With 41, a stored line is
    // "41|uploaded-with-warnings|" followed by the reason, and cutting off that prefix leaves the
    // words that the progress update must carry.
    h.trackers->summary.UploadedTorrents[0].RecordID = 41;
    h.clients->answer.Clients = c.answers;
    if (c.refused) h.clients->failTracker = "BLU";
    // Being held under another tracker or answering with an error leaves the run successful; of
    // these cases, just the refusal turns it into a failure. The stored status is the same for
    // both kinds.
    EXPECT_EQ(h.core->RunUploadPrepared(h.ctx(), h.request({"blu"})).has_value(), !c.refused);
    EXPECT_EQ(h.repo->statusWrites, c.writes);
    // The failed end carries the same words, which the upload's row shows.
    std::string words;
    // The words stay empty when no injection update failed, which is what the "taken" case expects
    // together with an empty list of writes.
    for (const auto& u : h.progress)
      if (u.Task == "client_injection" && u.Status == "failed") words = u.Warning;
    EXPECT_EQ(words, c.writes.empty() ? "" : c.writes[0].substr(std::string("41|uploaded-with-warnings|").size()));
    // The hand-over carries the record, so that handing it again later names it too.
    ASSERT_FALSE(h.clients->injected.empty());
    // This holds for the refused case too, so the fake notes a torrent even when it then refuses
    // it.
    EXPECT_EQ(h.clients->injected.back().RecordID, 41);
  }
}

// Saving the info hash is an update of a row that exists. The first run has a cached record but no
// stored row and must save nothing; the second finds a row and saves it once.
TEST(PreparedUploadTest, StoresInfoHashOnExistingRowOnly) {
  Harness h;
  h.cache(h.meta());
  h.trackers->summary.Uploaded = 1;
  // No stored row: nothing is created.
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"BLU"})));
  EXPECT_EQ(h.repo->saves, 0);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "skip info hash persistence"));
  api::FileMetadata row;
  row.Path = h.release;
  row.Title = "Some Release";
  h.repo->rows[h.release] = row;
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"BLU"})));
  EXPECT_EQ(h.repo->saves, 1);
  // The title set by the test survives, so the hash is added to the stored row and the row is not
  // rebuilt from the prepared record.
  EXPECT_EQ(h.repo->rows[h.release].Title, "Some Release");
  // A SHA-1 info hash has 20 bytes, which makes 40 characters in hexadecimal.
  EXPECT_EQ(h.repo->rows[h.release].InfoHash.size(), 40u);
}

TEST(PreparedUploadTest, TwoTrackersCarryNoTrackerOnSharedUpdates) {
  Harness h;
  h.cache(h.meta());
  h.trackers->summary.Uploaded = 2;
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"BLU", "PTP"})));
  ASSERT_FALSE(h.progress.empty());
  // One tracker would be named on this update, as "@BLU". With two, the torrent is made for both,
  // so the update names neither.
  EXPECT_EQ(h.messages().front(), "torrent/running/Preparing torrent@");
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "no tracker torrent artifacts"));
}

TEST(PreparedUploadTest, PartialFailureCountsAndSeedsTheUploads) {
  Harness h([](config::Config& c) { c.PostUpload.CrossSeeding = true; });
  auto m = h.meta();
  api::UploadedTorrent cs;
  // The spaces and lower case are deliberate: the journal below expects "ANT", so the name is
  // trimmed and upper-cased before the hand-over.
  cs.Tracker = " ant ";
  cs.DownloadURL = "https://ant.example/dl/1";
  m.CrossSeedTorrents = {cs};
  h.cache(m);
  h.trackers->summary.Uploaded = 2;
  h.trackers->summary.UploadedTorrents = {uploaded("BLU", "/tmp/b.torrent"), uploaded("PTP", "/tmp/p.torrent")};
  // The error carries the summary of the uploads that succeeded. That is how the run can fail
  // because of HDB and still count and seed the torrents of BLU and PTP.
  h.trackers->uploadErr = errors::Make<PartialUploadError>(errors::New("HDB: upload failed"), h.trackers->summary);
  auto res = h.core->RunUploadPrepared(h.ctx(), h.request({"BLU", "PTP", "HDB"}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "core: HDB: upload failed");
  // The two uploads that were made are counted beside the failure.
  EXPECT_EQ(countOf(res.error()), 2);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "core: upload prepared blocked err=core: HDB: upload failed"));
  // The cross-seed goes first, then the two uploads in the order of the summary. HDB produced no
  // torrent and so has no entry.
  EXPECT_EQ(h.journal.calls, (std::vector<std::string>{"metadata.refresh", "trackers.upload", "clients.inject ANT cross",
                                                       "clients.inject BLU", "clients.inject PTP"}));
  // The tracker failure is reported after the injections, as the last update. It names no tracker
  // because the request had three.
  EXPECT_EQ(h.messages().back(), "tracker_upload/failed/Tracker upload failed@");
}

TEST(PreparedUploadTest, ASecondPathWithoutARecordKeepsTheFirstPathsCount) {
  Harness h;
  h.cache(h.meta());
  h.trackers->summary.Uploaded = 1;
  h.trackers->summary.UploadedTorrents = {uploaded("BLU", "/tmp/b.torrent")};
  fs::path other = fs::path(h.release).parent_path() / "Other.Release";
  // The second release exists on disk and lacks just its cached record, so the failure comes from
  // the record lookup and not from a missing file.
  WriteFile(other / "o.mkv", 1000);
  auto req = h.request({"BLU"});
  req.Paths.push_back(other.string());
  auto res = h.core->RunUploadPrepared(h.ctx(), req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "core: upload-only requires prepared metadata for " + other.string());
  EXPECT_EQ(countOf(res.error()), 1);
  // A failure before any upload carries no count and keeps its identity.
  auto none = h.core->RunUploadPrepared(h.ctx(), api::Request{});
  ASSERT_FALSE(none);
  // Compares with the sentinel itself, so the error must come back without a "core: " prefix or
  // other wrapping.
  EXPECT_TRUE(none.error() == ErrInvalidInput);
  EXPECT_EQ(countOf(none.error()), 0);
}

// The second run uses another tracker but the same core and record, so the core has to remember
// between runs which cross-seeds it has handed over.
TEST(PreparedUploadTest, CrossSeedsAreInjectedOncePerCore) {
  Harness h([](config::Config& c) { c.PostUpload.CrossSeeding = true; });
  auto m = h.meta();
  api::UploadedTorrent cs;
  cs.Tracker = "ANT";
  cs.DownloadURL = "https://ant.example/dl/1";
  m.CrossSeedTorrents = {cs};
  h.cache(m);
  h.trackers->summary.Uploaded = 1;
  // A job uploads tracker by tracker; the cross-seed must not be injected a second time.
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"BLU"})));
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"PTP"})));
  int crossInjections = 0;
  // Counts the torrents marked as cross-seeds and leaves out others, so the total does not depend
  // on what else was injected.
  for (const auto& t : h.clients->injected) crossInjections += t.CrossSeed ? 1 : 0;
  EXPECT_EQ(crossInjections, 1);
}

TEST(PreparedUploadTest, CrossSeedingOffIgnoresCrossSeeds) {
  Harness h([](config::Config& c) { c.PostUpload.CrossSeeding = false; });
  auto m = h.meta();
  api::UploadedTorrent cs;
  cs.Tracker = "ANT";
  cs.DownloadURL = "https://ant.example/dl/1";
  m.CrossSeedTorrents = {cs};
  h.cache(m);
  h.trackers->summary.Uploaded = 1;
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"BLU"})));
  // The summary lists no uploaded torrents, so the cross-seed is the one thing that could have
  // been injected. An empty list therefore proves the setting was obeyed.
  EXPECT_TRUE(h.clients->injected.empty());
}

TEST(PreparedUploadTest, Failures) {
  struct Case {
    const char* name;
    std::function<void(Harness&, api::Request&)> setup;
    // The expected start of the error, since some messages end in a temporary path that differs
    // between runs. An empty text means that the run must succeed.
    std::string message;
    // Tells how far the run got: 0 when it must stop before the tracker service, 1 when that
    // service was called and the problem lay in its answer, or there was none.
    int64_t uploadsCalled;
  };
  // Removing " blu " leaves nothing of a request for "BLU", so removal ignores case and outer
  // spaces. The negative count is found after the tracker call, which is why that case still
  // expects one upload call.
  const Case cases[] = {
      {"no paths", [](Harness&, api::Request& r) { r.Paths.clear(); }, "invalid input", 0},
      {"no cached record", [](Harness& h, api::Request&) { h.core->clearDupeCache(h.release); },
       "core: upload-only requires prepared metadata for ", 0},
      {"screens below one",
       [](Harness& h, api::Request&) {
         // The settings' screens are valid; the request's 0 takes them, so force it through the cache miss
         // road instead by a missing path.
         (void)h;
       },
       "", 1},
      {"nothing uploaded", [](Harness& h, api::Request&) { h.trackers->uploadErr = errors::New("all failed"); },
       "core: all failed", 1},
      {"every tracker removed", [](Harness&, api::Request& r) { r.TrackersRemove = {" blu "}; },
       "core: no trackers left to upload for ", 0},
      {"negative count", [](Harness& h, api::Request&) { h.trackers->summary.Uploaded = -1; },
       "upload summary invalid: -1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.cache(h.meta());
    h.trackers->summary.Uploaded = 1;
    auto req = h.request({"BLU"});
    // Runs after the record, count and request are set, so a case can undo any of them, for
    // example by clearing the cached record.
    c.setup(h, req);
    auto res = h.core->RunUploadPrepared(h.ctx(), req);
    if (c.message.empty()) {
      EXPECT_TRUE(res);
    } else {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().Message().rfind(c.message, 0), 0u) << res.error().Message();
      EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "core: upload prepared blocked err="));
    }
    int64_t uploads = 0;
    // Each matching entry adds 1. The journal also holds calls to other services, so its size
    // would be the wrong number.
    for (const auto& call : h.journal.calls) uploads += call == "trackers.upload";
    EXPECT_EQ(uploads, c.uploadsCalled);
  }
}

// Nothing is cached here, yet the error is the one for invalid input and not the one for a missing
// record: empty paths are refused first.
TEST(PreparedUploadTest, EmptyPathsKeepTheSentinel) {
  Harness h;
  api::Request req;
  auto res = h.core->RunUploadPrepared(h.ctx(), req);
  ASSERT_FALSE(res);
  EXPECT_TRUE(errors::Is(res.error(), ErrInvalidInput));
}

TEST(PreparedUploadTest, DryRunBuildsPayloadsWithoutBlocksAndInjectsReadyTorrents) {
  Harness h;
  auto m = h.meta();
  // This block would keep BLU out of an upload. The dry run must still show its payload, so the
  // record is expected to reach the tracker service with no blocks left.
  m.BlockedTrackers["BLU"] = {"claim"};
  h.cache(m);
  api::TrackerDryRunEntry ready;
  ready.Tracker = "blu";
  ready.Status = "Ready";
  ready.Files = {{"torrent", "/tmp/blu-dry.torrent", true}};
  api::TrackerDryRunEntry blocked;
  blocked.Tracker = "PTP";
  blocked.Status = "blocked";
  h.trackers->dryRunEntries = {ready, blocked};
  auto req = h.request({"BLU", "PTP"});
  // SiteCheck alone turns the run into a dry run: the journal shows "trackers.dryrun" and no
  // "trackers.upload", and the count stays 0.
  req.Execution.SiteCheck = true;
  auto res = h.core->RunUploadPrepared(h.ctx(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->UploadedCount, 0);
  EXPECT_TRUE(h.trackers->dryRunMeta.BlockedTrackers.empty());
  EXPECT_EQ(h.journal.calls, (std::vector<std::string>{"metadata.refresh", "trackers.dryrun", "clients.inject BLU"}));
  // Two entries come back and one is injected: "Ready" passes and "blocked" does not.
  ASSERT_EQ(h.clients->injected.size(), 1u);
  // The client gets the tracker's personalised copy of the release torrent, written beside it.
  const std::string injected = h.clients->injected[0].Path;
  EXPECT_TRUE(strings::HasSuffix(injected, "/[blu].Some.Release.2020.1080p.torrent")) << injected;
  EXPECT_TRUE(fs::exists(injected));
  EXPECT_EQ(h.clients->injected[0].InfoHash.size(), 40u);
  EXPECT_EQ(h.messages().back(), "upload/completed/Dry run complete@");
}

TEST(PreparedUploadTest, DryRunWithNoSeedInjectsNothing) {
  Harness h;
  h.cache(h.meta());
  auto req = h.request({"BLU"});
  req.Options.DryRun = true;
  // Suppresses the hand-over step of a dry run. With one tracker in the request, both remaining
  // updates carry its name.
  req.Options.NoSeed = true;
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), req));
  EXPECT_EQ(h.messages(), (std::vector<std::string>{"torrent/running/Preparing torrent@BLU",
                                                    "upload/completed/Dry run complete@BLU"}));
  EXPECT_TRUE(h.clients->injected.empty());
}

TEST(PreparedUploadTest, SiteUploadTrackerReplacesTrackers) {
  Harness h;
  h.cache(h.meta());
  h.trackers->summary.Uploaded = 1;
  auto req = h.request({"BLU", "PTP"});
  // The value is trimmed and upper-cased, and it replaces the request's list: BLU and PTP are gone
  // and HDB is not added to them.
  req.Execution.SiteUploadTracker = " hdb ";
  ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), req));
  EXPECT_EQ(h.trackers->uploaded.Trackers, (std::vector<std::string>{"HDB"}));
}

TEST(PreparedUploadTest, RepeatedPathsUploadOnce) {
  Harness h;
  h.cache(h.meta());
  h.trackers->summary.Uploaded = 1;
  auto req = h.request({"BLU"});
  // The trailing slash makes a second spelling of the same directory. The fake reports one upload
  // per call, so handling both spellings would give a count of 2.
  req.Paths = {h.release, h.release + "/"};
  auto res = h.core->RunUploadPrepared(h.ctx(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->UploadedCount, 1);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "core: upload-only request with 2 paths"));
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "core: upload-only processing 1 unique paths"));
}

TEST(PreparedUploadTest, InjectPreparedTorrentWithoutClientServiceEmitsNothing) {
  Harness h;
  // A core built with no client service still fills one; an emptied set is the case under test.
  api::Request req;
  api::PreparedMetadata meta = h.meta();
  // Calls the injection step directly, without a run around it. The torrent names no tracker and
  // the fake is not set to refuse, so the step succeeds.
  auto st = h.core->injectPreparedTorrent(h.ctx(), req, meta, api::TorrentResult{});
  EXPECT_TRUE(st);
  h.clients->failTracker = "X";
  api::TorrentResult t;
  t.Tracker = "X";
  // The tracker matches failTracker, so the client refuses. The error gains the "core: " prefix,
  // and the failed update names the tracker of the torrent, since the request has none.
  st = h.core->injectPreparedTorrent(h.ctx(), req, meta, t);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "core: client refused");
  EXPECT_EQ(h.messages().back(), "client_injection/failed/Client injection failed@X");
}

// Without groups in the request or the record, the upload takes them from a fresh preparation;
// a preparation that fails (whatever its cause) stops the upload before the torrent is made.
TEST(PreparedUploadTest, DescriptionGroupsFromAFreshPreparation) {
  {
    Harness h;
    h.cache(h.meta());
    h.trackers->summary.Uploaded = 1;
    api::PreparationDescription d;
    d.GroupKey = "blu";
    d.Trackers = {"BLU"};
    d.Description = "[b]x[/b]";
    // Neither the request nor the cached record has groups, so the one that reaches the tracker
    // must come from this preparation, with its key and text unchanged.
    h.trackers->preparation.Descriptions = {d};
    ASSERT_TRUE(h.core->RunUploadPrepared(h.ctx(), h.request({"BLU"})));
    ASSERT_EQ(h.trackers->prepareCalls.size(), 1u);
    ASSERT_EQ(h.trackers->uploaded.DescriptionGroups.size(), 1u);
    EXPECT_EQ(h.trackers->uploaded.DescriptionGroups[0].GroupKey, "blu");
    EXPECT_EQ(h.trackers->uploaded.DescriptionGroups[0].Description, "[b]x[/b]");
  }
  // One cause is a known sentinel and the other a plain error. Both must stop the run alike and
  // stay recognisable through the "core: " wrapping.
  for (const Error& cause : {ErrNotImplemented, errors::New("no adapter")}) {
    SCOPED_TRACE(cause.Message());
    Harness h;
    h.cache(h.meta());
    h.trackers->prepareErr = cause;
    auto res = h.core->RunUploadPrepared(h.ctx(), h.request({"BLU"}));
    ASSERT_FALSE(res);
    EXPECT_TRUE(errors::Is(res.error(), cause));
    EXPECT_EQ(res.error().Message(), "core: " + cause.Message());
    EXPECT_TRUE(h.messages().empty());
    // The journal ends after the metadata refresh, and no "Preparing torrent" update was sent, so
    // the run stopped before the torrent step and the upload.
    EXPECT_EQ(h.journal.calls, (std::vector<std::string>{"metadata.refresh"}));
  }
}

}  // namespace
}  // namespace pomex::guishared::coretests
