/*
 * Runs whole uploads, dry runs and preparations through the tracker service, with fake adapters
 * and ban checker but a real SQLite file and torrent in a temporary directory. A harness builds
 * that setting; a test then alters its config, metadata or fakes, asks it for a service and calls
 * the service. Results are read back from several sides: the returned value or error, the requests
 * the adapters kept, the progress reports, the log and the history rows. Fakes and settings have
 * to be in place before the call they are meant to influence, since the service picks them up from
 * the harness.
 */
#include "trackers/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "api/counted_error.h"
#include "api/program_stop.h"
#include "api/progress.h"
#include "db/repository.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers {
namespace {

namespace fs = std::filesystem;
using testfakes::BuildTorrent;
using testfakes::ConcurrencyProbe;
using testfakes::FakeAdapter;
using testfakes::FakeBannedChecker;
using testfakes::FullFakeAdapter;
using testfakes::RecordingLogger;

// A release on disk with its torrent, a migrated database, settings and a registry of fakes.
struct Harness {
  // Declared first and so destroyed last: the repository pointer below is let go before the
  // directory object that holds its database file.
  testing::TempDir dir;
  // Handed over anew by each NewService call, so a change made between two calls counts for the
  // next service.
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<Registry> registry = NewRegistry();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<FakeBannedChecker> banned = std::make_shared<FakeBannedChecker>();
  // The same objects the registry holds, keyed by the id as given: setting err or probe here
  // changes what the service meets, and requests can be read here afterwards.
  std::map<std::string, std::shared_ptr<FullFakeAdapter>> adapters;
  api::PreparedMetadata meta;

  // Registers a full fake and a tracker config for each id. The checks are EXPECT because gtest's
  // ASSERT macros return from the function, which a constructor does not allow.
  explicit Harness(const std::vector<std::string>& ids) {
    // The database lies inside the harness's own directory, so two harnesses in one test share no
    // history.
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    auto opened = db::OpenContext(Context(), cfg.MainSettings.DBPath);
    EXPECT_TRUE(opened) << opened.error().Message();
    repo = *opened;
    EXPECT_TRUE(repo->MigrateContext(Context()));
    for (const std::string& id : ids) {
      auto a = std::make_shared<FullFakeAdapter>(id);
      EXPECT_TRUE(registry->Register(a));
      adapters[id] = a;
      config::TrackerConfig tc;
      tc.AnnounceURL = "https://" + id + ".example/announce/KEY";
      cfg.Trackers.Trackers[id] = tc;
    }
    // The file and the torrent are made from the same name and the same 40000 bytes, so the
    // torrent describes what is on disk.
    dir.WriteFile("media/Movie.2020.mkv", std::string(40000, 'x'));
    meta.SourcePath = dir.Join("media/Movie.2020.mkv").string();
    meta.TorrentPath =
        dir.WriteFile("in/Movie.2020.torrent", BuildTorrent("Movie.2020.mkv", std::string(40000, 'x')).bytes).string();
    // The chosen trackers start as the registered ones, in the order given; tests add an
    // unregistered one or replace the list.
    meta.Trackers = ids;
    // The group the ban checker is asked about comes from this tag without its dash and in lower
    // case: "-GRP" is asked as "grp".
    meta.Tag = "-GRP";
  }
  // With withRepo false the service gets a null repository, while the harness keeps its own for
  // reading the history back.
  std::shared_ptr<Service> NewService(bool withRepo = true) {
    ServiceOptions opts;
    opts.Banned = banned;
    return NewServiceWithRegistryAndImages(cfg, logger, withRepo ? repo : nullptr, registry, nullptr, opts);
  }
  // Reads the rows stored for the source path and maps tracker to status. A second row for one
  // tracker would overwrite the first here, so a test that cares about the number of rows lists
  // them itself.
  std::map<std::string, std::string> Statuses() {
    std::map<std::string, std::string> out;
    auto rows = repo->ListUploadHistoryByPath(Context(), meta.SourcePath);
    EXPECT_TRUE(rows);
    for (const auto& r : *rows) out[r.Tracker] = r.Status;
    return out;
  }
};

TEST(UploadServiceTest, UploadsEveryTrackerWithItsOwnTorrentAndRecordsTheOutcome) {
  Harness h({"PTP", "ANT", "HDB", "BLU"});
  h.meta.TrackerConfigOverrides.Anon = true;
  // The blanks around the channel must be gone by the time the adapter sees it; the requests below
  // expect "chan".
  h.meta.TrackerConfigOverrides.Channel = "  chan  ";
  h.cfg.Trackers.Trackers["ANT"].Internal = true;
  // Matches the tag "-GRP" although blanks and case differ, which is what produces the internal
  // log line checked below.
  h.cfg.Trackers.Trackers["ANT"].InternalGroups = {"  grp "};
  auto got = h.NewService()->Upload(Context(), h.meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Uploaded, 4);
  EXPECT_EQ(got->UploadedTorrents.size(), 4u);
  EXPECT_EQ(h.Statuses(), (std::map<std::string, std::string>{
                              {"ANT", "uploaded"}, {"BLU", "uploaded"}, {"HDB", "uploaded"}, {"PTP", "uploaded"}}));
  EXPECT_TRUE(h.logger->Has("INFO trackers: marked internal tracker=ANT tag=-GRP"));
  // BLU is left out of this loop because it keeps the original torrent path, so the file name
  // check would not hold for it.
  for (const std::string id : {"PTP", "ANT", "HDB"}) {
    SCOPED_TRACE(id);
    auto& reqs = h.adapters[id]->requests;
    // A fatal check, since the next line indexes the first request.
    ASSERT_EQ(reqs.size(), 1u);
    const UploadRequest& r = reqs[0];
    EXPECT_EQ(r.Tracker, id);
    // The override on the metadata reaches the config each adapter is given, though the harness's
    // own tracker configs never set it.
    EXPECT_TRUE(r.TrackerConfig.Anon);
    EXPECT_EQ(r.TrackerConfig.Channel, "chan");
    // The personal torrent is named by the lower-case id in brackets before the content name: PTP
    // gives "[ptp].Movie.2020.mkv.torrent".
    EXPECT_EQ(fs::path(r.Meta.TorrentPath).filename(), "[" + strings::ToLower(id) + "].Movie.2020.mkv.torrent");
    EXPECT_TRUE(fs::exists(r.Meta.TorrentPath));
  }
  // The artifact as an independent reader sees it.
  nlohmann::json ptp = testfakes::ReadWithLibtorrent(h.adapters["PTP"]->requests[0].Meta.TorrentPath);
  EXPECT_EQ(ptp["announce"], "https://PTP.example/announce/KEY");
  EXPECT_EQ(ptp["source"], "PTP");
  // The source field lies in the torrent's info dictionary, so setting it changes the info hash.
  // The expected hash is therefore worked out from the original torrent with the source set to
  // PTP.
  EXPECT_EQ(ptp["hash"], testfakes::InfoHashWithSource(h.meta.TorrentPath, "PTP"));
  // BLU has no torrent row: its adapter gets the record's torrent as it was.
  EXPECT_EQ(h.adapters["BLU"]->requests[0].Meta.TorrentPath, h.meta.TorrentPath);
  // One refresh serves the four trackers; the checks after it follow the order in which the
  // trackers were chosen, not the alphabetical order of the config map.
  EXPECT_EQ(h.banned->refreshed.size(), 1u);
  EXPECT_EQ(h.banned->asked, (std::vector<std::string>{"PTP/grp", "ANT/grp", "HDB/grp", "BLU/grp"}));
}

// The limit is the smaller of the setting and the number of trackers, with 0 standing for the
// default of 4: setting 0 with 6 trackers gives 4, setting 2 gives 2, and setting 8 with 3
// trackers gives 3.
TEST(UploadServiceTest, PoolRunsAtMostTheConfiguredNumberOfAdaptersAtOnce) {
  struct Case {
    int64_t setting;
    size_t trackers;
    int want;
  } cases[] = {{0, 6, 4}, {2, 6, 2}, {8, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::vector<std::string> ids = {"ANT", "HDB", "PTP", "BLU", "AITHER", "LST"};
    // Shortens the list to the case's count; with 3 it leaves ANT, HDB and PTP.
    ids.resize(c.trackers);
    Harness h(ids);
    h.cfg.PostUpload.MaxConcurrentTrackers = c.setting;
    // One probe is shared by the adapters so that it sees their overlap; with a probe each, none
    // could observe more than its own adapter.
    auto probe = std::make_shared<ConcurrencyProbe>(c.want);
    for (auto& [id, a] : h.adapters) a->probe = probe;
    auto svc = h.NewService();
    // Checks the computed limit by itself; MaxActive below checks that the running pool really
    // reached it and did not pass it.
    EXPECT_EQ(svc->maxConcurrentTrackerUploads(c.trackers), c.want);
    auto got = svc->Upload(Context(), h.meta);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Uploaded, static_cast<int64_t>(c.trackers));
    EXPECT_EQ(probe->MaxActive(), c.want);
  }
}

TEST(UploadServiceTest, FailuresNotImplementedAndTheirStatuses) {
  Harness h({"ANT", "HDB", "PTP"});
  h.adapters["HDB"]->err = errors::New("boom");
  // Has no adapter in the registry. The lower-case id shows up as "MANUAL" in the history and the
  // log.
  h.meta.Trackers.push_back("manual");
  auto got = h.NewService()->Upload(Context(), h.meta);
  ASSERT_FALSE(got);
  // Names HDB alone: when another tracker failed for real, the missing adapter of MANUAL is left
  // to the log and to its failed row.
  EXPECT_EQ(got.error().Message(), "trackers: HDB: boom");
  // The two successes travel with the error for the core to count and seed.
  const auto* partial = errors::As<api::PartialUploadError>(got.error());
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->Summary.Uploaded, 2);
  EXPECT_EQ(partial->Summary.UploadedTorrents.size(), 2u);
  EXPECT_EQ(h.Statuses(), (std::map<std::string, std::string>{
                              {"ANT", "uploaded"}, {"HDB", "failed"}, {"MANUAL", "failed"}, {"PTP", "uploaded"}}));
  EXPECT_TRUE(h.logger->Has("WARN trackers: not implemented: MANUAL"));

  // Only trackers without a working adapter: the not-implemented error.
  Harness n({"ANT"});
  // The adapter is registered but wraps ErrNotImplemented with %w, so it is counted together with
  // MANUAL, which has no adapter at all. Both names appear in one message, and errors::Is still
  // finds the cause.
  n.adapters["ANT"]->err = Errorf("trackers: ANT: %w", ErrNotImplemented);
  n.meta.Trackers = {"ANT", "MANUAL"};
  auto ni = n.NewService()->Upload(Context(), n.meta);
  ASSERT_FALSE(ni);
  EXPECT_EQ(ni.error().Message(), "trackers: ANT,MANUAL: not implemented");
  EXPECT_TRUE(errors::Is(ni.error(), ErrNotImplemented));
  EXPECT_EQ(n.Statuses(), (std::map<std::string, std::string>{{"ANT", "failed"}, {"MANUAL", "failed"}}));
}

// An adapter that raises an exception fails its own tracker, saying why; the others upload.
TEST(UploadServiceTest, AnAdaptersExceptionFailsItsTrackerAlone) {
  Harness h({"ANT", "HDB", "PTP"});
  h.adapters["HDB"]->thrown = "unexpected reply";
  auto got = h.NewService()->Upload(Context(), h.meta);
  ASSERT_FALSE(got);
  // The exception's text follows the "worker panicked" prefix, so the reason survives the turn
  // from exception to error.
  EXPECT_EQ(got.error().Message(), "trackers: HDB: worker panicked: unexpected reply");
  EXPECT_EQ(h.Statuses(), (std::map<std::string, std::string>{{"ANT", "uploaded"}, {"HDB", "failed"}, {"PTP", "uploaded"}}));
}

// Reports are gathered by tracker because uploads overlap and the order between trackers is not
// fixed; within one tracker the start must come before the end.
TEST(UploadServiceTest, EachTrackerReportsItsStartAndItsOwnEnd) {
  Harness h({"ANT", "HDB", "PTP"});
  h.adapters["HDB"]->err = errors::New("boom");
  h.meta.Trackers.push_back("manual");
  // Uploads may run side by side, so the reporter takes this lock before it touches the map.
  std::mutex mu;
  std::map<std::string, std::vector<std::string>> seen;
  Context ctx = api::WithUploadProgressReporter(Context(), [&](const api::UploadProgressUpdate& u) {
    if (u.Task != api::kUploadTaskTrackerUpload) return;
    std::lock_guard lock(mu);
    // Shape is status:message:completed/total. A success ends with "completed:uploaded:1/1", while
    // a failure keeps 0/0 and carries its reason as the message.
    seen[u.Tracker].push_back(Sprintf("%s:%s:%d/%d", u.Status, u.Message, u.CompletedPieces, u.TotalPieces));
  });
  ASSERT_FALSE(h.NewService()->Upload(ctx, h.meta));
  EXPECT_EQ(seen, (std::map<std::string, std::vector<std::string>>{
                      {"ANT", {"running:uploading:0/0", "completed:uploaded:1/1"}},
                      {"HDB", {"running:uploading:0/0", "failed:boom:0/0"}},
                      {"MANUAL", {"running:uploading:0/0", "failed:trackers: MANUAL: not implemented:0/0"}},
                      {"PTP", {"running:uploading:0/0", "completed:uploaded:1/1"}}}));
}

// What a site took is said with its end: the description the upload built over the assets it
// used, and whether it was the user's saved text (the group the core laid the edit over); a
// tracker that failed sends none.
TEST(UploadServiceTest, EachTrackerThatTookTheUploadSaysTheDescriptionItWasSent) {
  Harness h({"ANT", "HDB", "PTP"});
  h.adapters["HDB"]->err = errors::New("boom");
  // The leading blanks and the final newline are there to be trimmed; the reported description is
  // "[b]built for ant[/b]".
  h.adapters["ANT"]->description = "  [b]built for ant[/b]\n";
  h.adapters["PTP"]->description = "my own words";
  api::DescriptionBuilderGroup edited;
  edited.GroupKey = "ptp";
  // Written in lower case to show that the group is matched to PTP without regard to case.
  edited.Trackers = {"ptp"};
  edited.HasOverride = true;
  api::DescriptionBuilderGroup built;
  built.GroupKey = "ant";
  // This group covers ANT but has no override, so ANT's description must be reported as not
  // edited.
  built.Trackers = {"ANT"};
  h.meta.DescriptionGroups = {built, edited};
  std::mutex mu;
  std::map<std::string, std::string> ends;
  Context ctx = api::WithUploadProgressReporter(Context(), [&](const api::UploadProgressUpdate& u) {
    // Start reports are passed over, so the map holds what was said at the end of each tracker.
    if (u.Task != api::kUploadTaskTrackerUpload || u.Status == api::kProgressRunning) return;
    std::lock_guard lock(mu);
    ends[u.Tracker] = Sprintf("%s|%s|%t", u.Status, u.Description, u.DescriptionEdited);
  });
  ASSERT_FALSE(h.NewService()->Upload(ctx, h.meta));
  EXPECT_EQ(ends, (std::map<std::string, std::string>{{"ANT", "completed|[b]built for ant[/b]|false"},
                                                      {"HDB", "failed||false"},
                                                      {"PTP", "completed|my own words|true"}}));
}

TEST(UploadServiceTest, GatesStopBeforeAnythingIsRecorded) {
  Harness h({"ANT", "HDB", "PTP"});
  // The fake's ban keys are tracker and lower-case group joined by a slash, the same form as in
  // its list of questions asked.
  h.banned->banned.insert("HDB/grp");
  auto got = h.NewService()->Upload(Context(), h.meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: HDB group grp: banned group");
  EXPECT_TRUE(errors::Is(got.error(), ErrBannedGroup));
  EXPECT_TRUE(h.Statuses().empty());
  // ANT stands before the banned HDB in the list and still received nothing: the ban checks are
  // finished before the first upload begins.
  EXPECT_TRUE(h.adapters["ANT"]->requests.empty());

  h.banned->banned.clear();
  // With the ban lifted, a failed refresh is enough to stop the upload.
  h.banned->refreshErr = errors::New("disk full");
  got = h.NewService()->Upload(Context(), h.meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: banned groups refresh: disk full");

  // No group: no refresh and no checks; rule failures and blocks drop trackers.
  h.banned->refreshed.clear();
  // Trimmed and without its dash this tag names no group. The refresh error set above is still in
  // place, so the success below also shows that the refresh was never reached.
  h.meta.Tag = " - ";
  // The severity is compared with its case: "Warning" does not count as a warning and turns ANT
  // away, while "warning" on the next line lets HDB through.
  h.meta.TrackerRuleFailures["ANT"] = {{"min_resolution", "too small", "Warning"}};
  h.meta.TrackerRuleFailures["HDB"] = {{"x", "only a warning", "warning"}};
  // The same reason given twice is reported once, as "blocked: dupe".
  h.meta.BlockedTrackers["PTP"] = {"dupe", "dupe"};
  std::mutex mu;
  std::vector<std::string> skips;
  Context ctx = api::WithUploadProgressReporter(Context(), [&](const api::UploadProgressUpdate& u) {
    if (u.Task != api::kUploadTaskTrackerUpload || u.Status != api::kProgressSkipped) return;
    std::lock_guard lock(mu);
    // Joins the message and the field so both are compared: the message starts with "skipped: ",
    // the field holds the bare reason.
    skips.push_back(u.Tracker + ":" + u.Message + "|" + u.TurnedAway);
  });
  got = h.NewService()->Upload(ctx, h.meta);
  ASSERT_TRUE(got) << got.error().Message();
  // Each tracker left out ends with the words of what turned it away, and says it is turned away
  // in a field of its own; a warning turns none away.
  EXPECT_EQ(skips, (std::vector<std::string>{"ANT:skipped: min_resolution: too small|min_resolution: too small",
                                             "PTP:skipped: blocked: dupe|blocked: dupe"}));
  EXPECT_EQ(got->Uploaded, 1);
  EXPECT_TRUE(h.banned->refreshed.empty());
  // Trackers left out get no history row at all, not a failed one.
  EXPECT_EQ(h.Statuses(), (std::map<std::string, std::string>{{"HDB", "uploaded"}}));
  EXPECT_TRUE(h.logger->Has("WARN trackers: skipping ANT due to rule failure min_resolution (too small)"));
  EXPECT_TRUE(h.logger->Has("WARN trackers: skipping PTP due to blocked state (dupe)"));
}

// The first ban stops the upload to every tracker; each one's end says why it got nothing, so
// that no tracker carries another's refusal as its own failure.
TEST(UploadServiceTest, ABanOnOneTrackerStopsEveryTrackerAndEachSaysWhy) {
  Harness h({"ANT", "HDB", "PTP"});
  h.banned->banned.insert("HDB/grp");
  std::mutex mu;
  std::vector<std::string> ends;
  Context ctx = api::WithUploadProgressReporter(Context(), [&](const api::UploadProgressUpdate& u) {
    if (u.Task != api::kUploadTaskTrackerUpload) return;
    std::lock_guard lock(mu);
    // The banned group comes last, so an end that finishes in a bare colon belongs to a tracker
    // that is not itself banned. Here that is ANT and PTP, while HDB ends with "grp".
    ends.push_back(u.Tracker + ":" + u.Status + ":" + u.Message + ":" + u.BannedGroup);
  });
  auto got = h.NewService()->Upload(ctx, h.meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: HDB group grp: banned group");
  // The list is compared in order, and it holds no "running" report: the stop comes before a
  // tracker starts, and the ends follow the chosen order.
  EXPECT_EQ(ends, (std::vector<std::string>{
                      "ANT:failed:ANT was not uploaded: HDB bans the release group grp, which stops the upload to "
                      "every tracker chosen:",
                      "HDB:failed:trackers: HDB group grp: banned group:grp",
                      "PTP:failed:PTP was not uploaded: HDB bans the release group grp, which stops the upload to "
                      "every tracker chosen:",
                  }));
  EXPECT_TRUE(h.Statuses().empty());
  for (const auto& [id, a] : h.adapters) EXPECT_TRUE(a->requests.empty()) << id;
}

TEST(UploadServiceTest, CancelledUploadSettlesRecordsAsCanceled) {
  Harness h({"ANT", "HDB", "PTP"});
  // With one upload at a time, the first adapter in the list cancels before ANT or HDB can start.
  // A wider pool could let them begin first and make the outcome depend on timing.
  h.cfg.PostUpload.MaxConcurrentTrackers = 1;
  auto [ctx, cancel] = WithCancel(Context());
  h.adapters["ANT"]->probe = nullptr;
  // The first adapter cancels the upload while it runs, then reports the cancellation.
  struct cancelling final : FakeAdapter {
    using FakeAdapter::FakeAdapter;
    CancelFunc cancel;
    // Cancelling first is what gives the context an error to return; asked before that, Err would
    // have no cancellation to report.
    Result<api::UploadSummary> Upload(const Context& c, const UploadRequest&) override {
      cancel();
      return Unexpected(c.Err());
    }
  };
  auto first = std::make_shared<cancelling>("AR");
  first->cancel = cancel;
  ASSERT_TRUE(h.registry->Register(first));
  // The cancelling adapter has to stand first, ahead of the two that must not start.
  h.meta.Trackers = {"AR", "ANT", "HDB"};
  auto got = h.NewService()->Upload(ctx, h.meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled: context canceled");
  // ANT and HDB were never started, yet their records are settled as canceled like the one that
  // was running.
  EXPECT_EQ(h.Statuses(), (std::map<std::string, std::string>{
                              {"ANT", "canceled"}, {"AR", "canceled"}, {"HDB", "canceled"}}));
  EXPECT_TRUE(h.adapters["ANT"]->requests.empty());
}

// The program's stop cancels like a user does, but nobody cancelled: the records say it stopped.
TEST(UploadServiceTest, AnUploadTheProgramsStopCancelledIsStoredAsStopped) {
  // The raised flag is the sole difference between the cases: both cancel the same context, and it
  // decides between "canceled" and "stopped".
  struct Case {
    std::string name;
    bool raised;
    std::string status;
  } cases[] = {{"the user's cancel", false, "canceled"}, {"the program's stop", true, "stopped"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({"ANT"});
    h.cfg.PostUpload.MaxConcurrentTrackers = 1;
    auto stop = std::make_shared<api::ProgramStop>();
    auto [cancelable, cancel] = WithCancel(Context());
    // The stop travels on the context, wrapped around the cancelable one, so the service can tell
    // the two causes apart.
    Context ctx = api::WithProgramStop(cancelable, stop);
    struct cancelling final : FakeAdapter {
      using FakeAdapter::FakeAdapter;
      std::function<void()> cancel;
      Result<api::UploadSummary> Upload(const Context& c, const UploadRequest&) override {
        cancel();
        return Unexpected(c.Err());
      }
    };
    auto first = std::make_shared<cancelling>("AR");
    // The stop is raised before the cancel, so whoever notices the cancellation already finds the
    // reason. In the other order a record could be settled as canceled in between.
    first->cancel = [&, raise = c.raised] {
      if (raise) stop->Raise();
      cancel();
    };
    ASSERT_TRUE(h.registry->Register(first));
    h.meta.Trackers = {"AR", "ANT"};
    ASSERT_FALSE(h.NewService()->Upload(ctx, h.meta));
    // The status applies to the upload that was running and to ANT, which was still waiting.
    EXPECT_EQ(h.Statuses(), (std::map<std::string, std::string>{{"ANT", c.status}, {"AR", c.status}}));
  }
}

// A tracker whose upload went out and got no answer says so on its end, whether its deadline
// passed or the upload was cancelled; one cancelled before sending, or refused, does not.
TEST(UploadServiceTest, AnUploadSentWithoutAnAnswerIsReportedSo) {
  namespace kit = impl::commonhttp;
  struct scripted final : FakeAdapter {
    using FakeAdapter::FakeAdapter;
    // When set, the upload cancels its own context and reports that as the cause; when empty, it
    // reports a time-out without cancelling.
    std::optional<CancelFunc> cancel;
    bool sent = false;
    Result<api::UploadSummary> Upload(const Context& c, const UploadRequest&) override {
      if (cancel) (*cancel)();
      Error cause = cancel ? c.Err() : errors::New("request timed out after 40s");
      // Classify puts the sent flag on the error. That flag, and not the wording of the cause, is
      // what the reported end is expected to follow.
      return Unexpected(kit::Classify(kit::UploadErrorKind::kTransport, Name(), cause, 0, sent));
    }
  };
  struct Case {
    // The four rows cross cancelled or not with sent or not. A cancel after sending ends as
    // "canceled:true", whereas a cancel before sending has no end reported, so the expected list
    // is empty.
    std::string name;
    bool cancels, sent;
    std::string end;  // the tracker's reported end; "" for none
  } cases[] = {
      {"a time-out after sending", false, true, "failed:true"},
      {"a failure before sending", false, false, "failed:false"},
      {"a cancel after sending", true, true, "canceled:true"},
      {"a cancel before sending", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No ids, because the scripted adapter is registered by hand along with an empty tracker
    // config.
    Harness h({});
    auto a = std::make_shared<scripted>("AR");
    a->sent = c.sent;
    auto [ctx, cancel] = WithCancel(Context());
    if (c.cancels) a->cancel = cancel;
    ASSERT_TRUE(h.registry->Register(a));
    h.cfg.Trackers.Trackers["AR"] = config::TrackerConfig{};
    h.meta.Trackers = {"AR"};
    std::mutex mu;
    std::vector<std::string> ends;
    Context reporting = api::WithUploadProgressReporter(ctx, [&](const api::UploadProgressUpdate& u) {
      if (u.Task != api::kUploadTaskTrackerUpload || u.Status == api::kProgressRunning) return;
      std::lock_guard lock(mu);
      ends.push_back(u.Status + ":" + (u.SentUnanswered ? "true" : "false"));
    });
    ASSERT_FALSE(h.NewService()->Upload(reporting, h.meta));
    EXPECT_EQ(ends, c.end.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.end});
  }
}

// An adapter whose upload ends by an exception once its request went out, before the site's
// answer was read to its end, may have left the upload on the site: its end, its record and so
// the retry offer say so. One that throws before sending, or after a refusal was read, does not.
TEST(UploadServiceTest, AnExceptionAfterSendingIsAnUploadTheSiteMayHold) {
  namespace kit = impl::commonhttp;
  // Names the point at which the adapter throws, before the request or in one of the two callbacks
  // that read the reply.
  enum class throws { kBeforeSending, kReadingTheSuccess, kAfterARefusal };
  struct thrower final : FakeAdapter {
    using FakeAdapter::FakeAdapter;
    std::string site;
    throws when = throws::kBeforeSending;
    Result<api::UploadSummary> Upload(const Context& c, const UploadRequest&) override {
      // Leaves before a request is built, so the fake site must count none.
      if (when == throws::kBeforeSending) throw std::runtime_error("no form for you");
      kit::Submission sub;
      sub.tracker = "AR";
      sub.url = site + "/upload";
      sub.fields.Add("name", "Movie");
      kit::ReplyRules rules;
      // Runs for the reply with status 200. The request is out and the outcome was never read to
      // its end, so the site may hold the upload.
      rules.accept = [](const kit::Reply&) -> Result<api::UploadSummary> {
        throw std::runtime_error("reply of an unknown shape");
      };
      // Runs for the reply with status 422. The site has already said no, so throwing here leaves
      // no doubt about the upload.
      rules.refused = [](const kit::Reply&) -> Error { throw std::runtime_error("refusal of an unknown shape"); };
      // Sends a real HTTP request to the local fake server, so the sent state comes from the
      // submission code itself and not from a flag the test sets.
      return kit::Submit(c, sub, rules, kit::Locals{});
    }
  };
  // In the first row the status plays no part, since the adapter throws before the site is asked.
  struct Case {
    std::string name;
    throws when;
    int status;
    bool mayHold;
  } cases[] = {
      {"thrown before sending", throws::kBeforeSending, 200, false},
      {"thrown while the success is read", throws::kReadingTheSuccess, 200, true},
      {"thrown while a refusal is read", throws::kAfterARefusal, 422, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeServer site;
    testing::FakeResponse answer = testing::FakeResponse::Text("{}");
    answer.status = c.status;
    site.Respond("POST", "/upload", answer);
    Harness h({});
    auto a = std::make_shared<thrower>("AR");
    a->site = site.BaseURL();
    a->when = c.when;
    ASSERT_TRUE(h.registry->Register(a));
    h.cfg.Trackers.Trackers["AR"] = config::TrackerConfig{};
    h.meta.Trackers = {"AR"};
    std::mutex mu;
    std::vector<api::UploadProgressUpdate> ends;
    Context reporting = api::WithUploadProgressReporter(Context(), [&](const api::UploadProgressUpdate& u) {
      if (u.Task != api::kUploadTaskTrackerUpload || u.Status == api::kProgressRunning) return;
      std::lock_guard lock(mu);
      ends.push_back(u);
    });
    auto got = h.NewService()->Upload(reporting, h.meta);
    ASSERT_FALSE(got);
    EXPECT_TRUE(strings::Contains(got.error().Message(), "trackers: AR: worker panicked: ")) << got.error().Message();
    // The same answer is checked in three places: on the returned error, on the reported end and
    // on the stored row's RequestSent.
    EXPECT_EQ(kit::SentUnanswered(got.error()), c.mayHold);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Status, api::kProgressFailed);
    EXPECT_TRUE(strings::Contains(ends[0].Message, "worker panicked")) << ends[0].Message;
    EXPECT_EQ(ends[0].SentUnanswered, c.mayHold);
    // Lists the rows directly because Statuses keeps only the status, and RequestSent is needed as
    // well.
    auto rows = h.repo->ListUploadHistoryByPath(Context(), h.meta.SourcePath);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].Status, "failed");
    EXPECT_EQ((*rows)[0].RequestSent, c.mayHold);
    // Confirms that each case failed at the intended point: no request when thrown before sending,
    // one otherwise.
    EXPECT_EQ(site.RequestCount(), c.when == throws::kBeforeSending ? 0u : 1u);
  }
}

TEST(DryRunTest, WritesEachTrackersTorrentAndReportsVerdicts) {
  Harness h({"PTP", "ANT"});
  auto plain = std::make_shared<FakeAdapter>("HDB");  // no dry-run builder
  ASSERT_TRUE(h.registry->Register(plain));
  h.adapters["ANT"]->dryRunStatus = "blocked";
  h.banned->banned.insert("PTP/grp");
  // Five ids give four entries. "ptp" is reported as PTP and MANUAL gets an entry though it is not
  // registered, but the unknown NOPE is dropped.
  auto entries = h.NewService()->BuildUploadDryRun(Context(), h.meta, {"ptp", "ANT", "HDB", "MANUAL", "NOPE"});
  ASSERT_TRUE(entries) << entries.error().Message();
  ASSERT_EQ(entries->size(), 4u);
  const auto& ptp = (*entries)[0];
  EXPECT_EQ(ptp.Tracker, "PTP");
  EXPECT_EQ(ptp.Status, "ready");
  // A ban does not stop a dry run as it stops an upload: the entry stays "ready", still gets its
  // torrent file, and carries the ban beside its status.
  EXPECT_TRUE(ptp.Banned);
  EXPECT_EQ(ptp.BannedReason, "group grp is banned on PTP");
  ASSERT_EQ(ptp.Files.size(), 1u);
  EXPECT_EQ(fs::path(ptp.Files[0].Path).filename(), "[ptp].Movie.2020.mkv.torrent");
  EXPECT_TRUE(fs::exists(ptp.Files[0].Path));
  EXPECT_EQ((*entries)[1].Status, "blocked");
  // ANT's block comes from its own dry-run builder, so it must not be mistaken for a ban.
  EXPECT_FALSE((*entries)[1].Banned);
  EXPECT_EQ((*entries)[2].Status, "not_supported");
  EXPECT_EQ((*entries)[2].Message, "dry-run payload preview not implemented");
  EXPECT_EQ((*entries)[3].Tracker, "MANUAL");
  EXPECT_EQ((*entries)[3].Message, "tracker not registered");
  EXPECT_TRUE(h.adapters["PTP"]->requests.empty());  // nothing was uploaded
  EXPECT_TRUE(h.Statuses().empty());

  // The error text carries a key on purpose: the entries have to report the failed check without
  // showing that value.
  h.banned->refreshErr = errors::New("fetch failed api_key=SECRETSECRET");
  entries = h.NewService()->BuildUploadDryRun(Context(), h.meta, {"PTP", "ANT"});
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) {
    // PTP/grp is still on the fake's ban list, but after a failed refresh the entry says the check
    // failed and claims no ban.
    EXPECT_FALSE(e.Banned);
    EXPECT_TRUE(strings::HasPrefix(e.BannedCheckError, "banned group check failed: ")) << e.BannedCheckError;
    EXPECT_FALSE(strings::Contains(e.BannedCheckError, "SECRETSECRET")) << e.BannedCheckError;
  }
  // Clears the default trackers as the next line clears the metadata's; with an empty argument
  // too, nothing is left to choose from and the call is an error instead of an empty list.
  h.cfg.Trackers.DefaultTrackers.clear();
  h.meta.Trackers.clear();
  auto none = h.NewService()->BuildUploadDryRun(Context(), h.meta, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "trackers: no trackers configured");
}

// A tracker its rules turn away is blocked in the dry run with the rules' reasons, and a
// preparation left with no tracker says which were turned away and why.
TEST(DryRunTest, TrackersTurnedAwayByRulesSayWhy) {
  Harness h({"AZ", "PTP"});
  // One failure that blocks and one that only warns: the message expected below holds the first
  // and leaves out the second.
  h.meta.TrackerRuleFailures["AZ"] = {
      api::RuleFailure{"country_redirect", "major English-language content belongs on PrivateHD", "blocking"},
      api::RuleFailure{"note", "only a warning", "warning"}};
  auto entries = h.NewService()->BuildUploadDryRun(Context(), h.meta, {"AZ", "PTP"});
  ASSERT_TRUE(entries) << entries.error().Message();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].Tracker, "AZ");
  EXPECT_EQ((*entries)[0].Status, "blocked");
  EXPECT_EQ((*entries)[0].Message, "country_redirect: major English-language content belongs on PrivateHD");
  EXPECT_NE((*entries)[1].Status, "blocked");

  // AZ is the sole tracker asked for, so turning it away leaves nothing to prepare and the call
  // fails with its reason.
  auto prep = h.NewService()->BuildPreparation(Context(), h.meta, {"AZ"});
  ASSERT_FALSE(prep);
  EXPECT_EQ(prep.error().Message(),
            "trackers: every tracker was turned away: AZ: country_redirect: major English-language content belongs on "
            "PrivateHD");

  // The rule failures stay on the metadata; the flag alone keeps them from blocking.
  h.meta.IgnoreTrackerRuleFailures = true;
  auto ignored = h.NewService()->BuildUploadDryRun(Context(), h.meta, {"AZ"});
  ASSERT_TRUE(ignored);
  EXPECT_NE((*ignored)[0].Status, "blocked");
}

// Trackers whose adapters give the same text share one group, and the groups come in the order of
// their first tracker.
TEST(PreparationTest, GroupsTrackersByDescriptionWithStableKeys) {
  Harness h({"AITHER", "BLU", "LST", "AZ"});
  // A text of its own splits LST from AITHER and BLU, which keep the fakes' default description.
  h.adapters["LST"]->description = "other";
  h.adapters["AZ"]->group = "azfamily";
  auto plain = std::make_shared<FakeAdapter>("ANT");  // no description builder
  ASSERT_TRUE(h.registry->Register(plain));
  auto preview = h.NewService()->BuildPreparation(Context(), h.meta, {"AITHER", "BLU", "LST", "AZ", "ANT", "MANUAL"});
  ASSERT_TRUE(preview) << preview.error().Message();
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  for (const auto& g : preview->Descriptions) got.emplace_back(g.GroupKey, g.Trackers);
  // A shared group's key joins the lower-case ids, as in "unit3d|aither+blu|global"; LST alone
  // ends in "tracker:LST". AZ's adapter names its own group, which is used as it stands, and the
  // two trackers without a description builder fall back to their id.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                     {"unit3d|aither+blu|global", {"AITHER", "BLU"}},
                     {"unit3d|lst|tracker:LST", {"LST"}},
                     {"azfamily", {"AZ"}},
                     {"ANT", {"ANT"}},
                     {"MANUAL", {"MANUAL"}},
                 }));
  EXPECT_EQ(preview->Descriptions[0].Description, "[b]text[/b]");
  EXPECT_TRUE(h.logger->Has("WARN trackers: preparation placeholder tracker=MANUAL note=not registered"));
  EXPECT_TRUE(h.logger->Has("WARN trackers: preparation placeholder tracker=ANT note=no description builder"));
}

}  // namespace
}  // namespace pomex::trackers

namespace pomex::trackers {
namespace {

TEST(UploadServiceTest, FailedStatusWritesGetOneMoreAttempt) {
  Harness h({"ANT", "HDB"});
  // Wraps the harness's repository, so Statuses still reads what really reached the database.
  auto flaky = std::make_shared<testfakes::FlakyStatusRepository>(h.repo);
  flaky->failStatus["ANT"] = 1;  // fails once, then succeeds in the second attempt
  flaky->failStatus["HDB"] = 2;  // fails both attempts
  ServiceOptions opts;
  auto svc = NewServiceWithRegistryAndImages(h.cfg, h.logger, flaky, h.registry, nullptr, opts);
  auto got = svc->Upload(Context(), h.meta);
  ASSERT_FALSE(got);
  // Both uploads succeeded, but the call still fails because HDB's result could not be stored. ANT
  // is not named, as its second attempt went through.
  EXPECT_EQ(got.error().Message(),
            "trackers: status updates: HDB (uploaded): trackers: status update HDB (uploaded): database is locked");
  // The two successes travel with the error for the core to count and seed.
  const auto* partial = errors::As<api::PartialUploadError>(got.error());
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->Summary.Uploaded, 2);
  EXPECT_EQ(partial->Summary.UploadedTorrents.size(), 2u);
  // HDB's row keeps the "pending" it was created with, since neither attempt to change it got
  // through.
  EXPECT_EQ(h.Statuses(), (std::map<std::string, std::string>{{"ANT", "uploaded"}, {"HDB", "pending"}}));
  EXPECT_TRUE(h.logger->Has("WARN trackers: status update failed tracker=ANT status=uploaded err=database is locked"));
}

// However a call ends, no record it made stays pending: a record that cannot be made for the
// second tracker, by an error or a thrown fault, leaves the first one failed with the reason.
TEST(UploadServiceTest, NoRecordStaysPendingWhenTheCallEndsEarly) {
  // The value is both the switch and the text: "throw" makes the fake raise, anything else is
  // returned as the error message.
  for (std::string how : {"disk I/O error", "throw"}) {
    SCOPED_TRACE(how);
    Harness h({"ANT", "HDB"});
    auto flaky = std::make_shared<testfakes::FlakyStatusRepository>(h.repo);
    flaky->failCreate["HDB"] = how;
    auto svc = NewServiceWithRegistryAndImages(h.cfg, h.logger, flaky, h.registry, nullptr, ServiceOptions{});
    if (how == "throw") {
      // The exception still leaves Upload, yet the row checked below must have been settled on the
      // way out.
      EXPECT_THROW((void)svc->Upload(Context(), h.meta), std::runtime_error);
    } else {
      auto got = svc->Upload(Context(), h.meta);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), "trackers: record HDB: disk I/O error");
    }
    auto rows = h.repo->ListUploadHistoryByPath(Context(), h.meta.SourcePath);
    // One row: HDB's was never made. The && reads the size only if the listing succeeded.
    ASSERT_TRUE(rows && rows->size() == 1u);
    EXPECT_EQ((*rows)[0].Tracker, "ANT");
    EXPECT_EQ((*rows)[0].Status, "failed");
    // An error supplies its own text as the reason. With an exception passing through, the row
    // gets a general sentence instead.
    EXPECT_EQ((*rows)[0].Reason, how == "throw" ? "the upload stopped before its outcome was known"
                                                 : "trackers: record HDB: disk I/O error");
    // ANT's record already existed, but uploads wait until the records are made, so a failure at
    // HDB keeps ANT from being sent.
    EXPECT_TRUE(h.adapters["ANT"]->requests.empty()) << "nothing was uploaded";
  }
}

TEST(InternalGroupTest, TagsAndConfiguredGroupsCompareTrimmed) {
  // The first row also looks up "ptp" in a config keyed "PTP". An empty tag or an empty group list
  // matches nothing, and a matching group counts only with Internal set. In the last row the
  // configured group itself begins with a dash, and "--GRP" matches "-grp".
  struct Case {
    std::string tag;
    bool internal;
    std::vector<std::string> groups;
    std::string tracker;
    bool want;
  } cases[] = {
      {"-GRP", true, {" GRP "}, "ptp", true},
      {"-GRP", false, {"GRP"}, "PTP", false},
      {" -grp", true, {"grp"}, "PTP", true},  // a stored tag with a leading blank matches too
      {"", true, {"GRP"}, "PTP", false},
      {"-GRP", true, {}, "PTP", false},
      {"-OTHER", true, {"GRP"}, "PTP", false},
      {"--GRP", true, {"-grp"}, "PTP", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    config::Config cfg;
    cfg.Trackers.Trackers["PTP"].Internal = c.internal;
    cfg.Trackers.Trackers["PTP"].InternalGroups = c.groups;
    api::PreparedMetadata meta;
    meta.Tag = c.tag;
    EXPECT_EQ(IsInternalGroup(c.tracker, cfg, meta), c.want);
  }
}

}  // namespace
}  // namespace pomex::trackers

namespace pomex::trackers {
namespace {

TEST(UploadServiceTest, WithoutARegistryEveryRecordEndsFailed) {
  Harness h({"ANT", "HDB"});
  // This service is made without options and so without the fake ban checker; an empty tag leaves
  // no group to check.
  h.meta.Tag = "";
  // The first null is the registry. Each tracker then ends like an unregistered one, with its row
  // failed and not left pending.
  auto svc = NewServiceWithRegistryAndImages(h.cfg, h.logger, h.repo, nullptr, nullptr);
  auto got = svc->Upload(Context(), h.meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: ANT,HDB: not implemented");
  EXPECT_TRUE(errors::Is(got.error(), ErrNotImplemented));
  EXPECT_EQ(h.Statuses(), (std::map<std::string, std::string>{{"ANT", "failed"}, {"HDB", "failed"}}));

  // Without a repository the same uploads run and nothing is recorded.
  Harness n({"ANT"});
  auto up = n.NewService(false)->Upload(Context(), n.meta);
  ASSERT_TRUE(up) << up.error().Message();
  EXPECT_EQ(up->Uploaded, 1);
  // Reads the harness's own database, which the service was not given, so an empty result shows
  // that nothing was written there.
  EXPECT_TRUE(n.Statuses().empty());
}

}  // namespace
}  // namespace pomex::trackers
