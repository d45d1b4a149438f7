/*
 * Drives a Core through its preview calls against in-memory fakes and checks what comes back, what
 * is kept in the cache, what is logged and which progress updates arrive. Tests of the core build
 * a PreviewHarness, script the fakes' answers, make the call and then read what the fakes noted.
 * The metadata fake turns the request into a prepared record, the core runs its phases over it,
 * and the entry kept for the release path is what later calls reuse. Several tests store such an
 * entry by hand first, because the call under test does not prepare one. The remaining tests call
 * helper functions directly with hand-built records and a TestFunctions object.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "api/progress.h"
#include "core/core.h"
#include "core/description_builder_internal.h"
#include "core/dryrun_internal.h"
#include "core/preview_record_internal.h"
#include "core/signature_internal.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "redaction/held_secrets.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The preparation as the metadata service does it: the request's path and override groups.
api::PreparedMetadata preparedFrom(const api::Request& req) {
  api::PreparedMetadata m;
  // The at(0) throws for a request without a path. The core refuses such a request with
  // ErrInvalidInput before it asks for a preparation, so the fake can rely on one path being
  // there.
  m.SourcePath = req.Paths.at(0);
  m.ReleaseName = "Some Release 2020 1080p";
  m.Mode = req.Mode;
  m.Options = req.Options;
  m.Trackers = req.Trackers;
  m.TrackersRemove = req.TrackersRemove;
  m.ExternalIDOverrides = req.ExternalIDOverrides;
  m.ReleaseNameOverrides = req.ReleaseNameOverrides;
  m.ScreenshotOverrides = req.ScreenshotOverrides;
  return m;
}

// One core with its own data root, fakes and release folder, so that tests share nothing. The
// order of the members matters: they are destroyed from the last to the first, so the harness lets
// go of the core before the fakes, and the journal whose address the fakes hold goes after them.
struct PreviewHarness {
  testing::TempDataRoot root;
  Journal journal;
  std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
  std::shared_ptr<FakeTrackers> trackers = std::make_shared<FakeTrackers>(&journal);
  std::shared_ptr<FakeClients> clients = std::make_shared<FakeClients>(&journal);
  std::shared_ptr<FakeRepository> repo = std::make_shared<FakeRepository>();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  // The tracker names the tests' catalog knows. "ANT" is left out on purpose: tests name it to get
  // a request whose tracker choice comes down to nothing, so adding it here would change what they
  // check.
  std::shared_ptr<TestFunctions> functions =
      std::make_shared<TestFunctions>(std::set<std::string>{"BLU", "HDB", "PTP", "BT", "ASC", "BJS", "ACM"});
  std::shared_ptr<Core> core;
  // Filled only through the reporter that ctx() installs. A call made with a plain background
  // context adds nothing here.
  std::vector<api::MetadataProgressUpdate> progress;
  std::string release;

  // Builds the core over the fakes. The tune function runs after the default settings are filled
  // in and before the core is made, so it can override them, as the logo and skip-torrent tests
  // do. With withMetadata false the core has no metadata service at all.
  explicit PreviewHarness(std::function<void(config::Config&)> tune = nullptr, bool withMetadata = true) {
    auto cfg = ValidSettings(root.Root());
    cfg.Trackers.DefaultTrackers = {"BLU"};
    // The address carries a passkey so that the dry-run test can tell the real address handed to
    // the injection from the masked text handed to the caller.
    cfg.Trackers.Trackers["BLU"].AnnounceURL = "https://blu.example/announce/SECRETPASSKEY";
    if (tune) tune(cfg);
    CoreOptions opts;
    opts.Config = ConfigFrom(cfg);
    opts.Factory = std::make_shared<FunctionsFactory>(functions, withMetadata);
    opts.Logger = logger;
    opts.Repository = repo;
    // Leaving the slot empty is half of it: the factory gets the same flag and returns null from
    // NewMetadataService, or it could supply a real service in the fake's place.
    if (withMetadata) opts.Services.Metadata = metadata;
    opts.Services.Trackers = trackers;
    opts.Services.Clients = clients;
    auto c = NewWithContext(Context::Background(), opts);
    // EXPECT and not ASSERT, since the fatal assertions of gtest return from the function and do
    // not compile in a constructor. The message after the arrows is built only when the check
    // fails, so error() is not asked of a good result.
    EXPECT_TRUE(c) << c.error().Message();
    core = *c;
    // The release lies beside the data root, not inside it, so the core's own files and the
    // release do not mix.
    fs::path dir = root.Root().parent_path() / "media" / "Some.Release.2020.1080p";
    WriteFile(dir / "Some.Release.2020.1080p.mkv", 300000);
    release = dir.string();
    // The default answer of the preparation. Tests that need stored facts or a failed check
    // replace this function as a whole, and begin again from preparedFrom().
    metadata->prepare = [](const api::Request& r) -> Result<api::PreparedMetadata> { return preparedFrom(r); };
  }

  // The real wiring with the test's own package functions.
  class FunctionsFactory final : public ServiceFactory {
   public:
    FunctionsFactory(std::shared_ptr<TestFunctions> fns, bool withMetadata)
        : fns_(std::move(fns)), withMetadata_(withMetadata) {}
    // This call and the others below go on to the real factory unchanged; the two exceptions are
    // NewMetadataService, when the harness has no metadata service, and Functions().
    Result<OpenedRepository> OpenRepository(const Context& c, const std::string& p,
                                            const std::shared_ptr<api::Logger>& l) override {
      return real_->OpenRepository(c, p, l);
    }
    Status MigrateLegacyCookies(const Context& c, const std::shared_ptr<api::MetadataRepository>& r,
                                const std::string& p, api::Logger& l, const config::Config& cfg) override {
      return real_->MigrateLegacyCookies(c, r, p, l, cfg);
    }
    std::shared_ptr<api::MetadataService> NewMetadataService(const std::shared_ptr<api::MetadataRepository>& r,
                                                             const std::string& p,
                                                             const std::shared_ptr<api::Logger>& l,
                                                             const config::Config& c) override {
      // A core without a metadata service, for the paths that must do without one.
      if (!withMetadata_) return nullptr;
      return real_->NewMetadataService(r, p, l, c);
    }
    std::shared_ptr<api::TorrentService> NewTorrentService(const std::shared_ptr<api::Logger>& l,
                                                           const std::string& t) override {
      return real_->NewTorrentService(l, t);
    }
    std::shared_ptr<api::ScreenshotService> NewScreenshotService(const config::Config& c,
                                                                 const std::shared_ptr<api::Logger>& l,
                                                                 const std::string& t,
                                                                 const std::shared_ptr<api::MetadataRepository>& r) override {
      return real_->NewScreenshotService(c, l, t, r);
    }
    std::shared_ptr<api::DVDMenuService> NewDVDMenuService(const std::shared_ptr<api::Logger>& l, const std::string& t,
                                                           const std::shared_ptr<api::MetadataRepository>& r) override {
      return real_->NewDVDMenuService(l, t, r);
    }
    std::shared_ptr<api::ImageHostingService> NewImageHostingService(const std::shared_ptr<api::Logger>& l,
                                                                     const std::shared_ptr<api::MetadataRepository>& r,
                                                                     const config::Config& c) override {
      return real_->NewImageHostingService(l, r, c);
    }
    Result<std::shared_ptr<api::TrackerService>> NewTrackerService(
        const std::shared_ptr<api::Logger>& l, const std::shared_ptr<api::MetadataRepository>& r,
        const std::shared_ptr<api::ImageHostingService>& i, const config::Config& c) override {
      return real_->NewTrackerService(l, r, i, c);
    }
    std::shared_ptr<api::ClientService> NewClientService(const config::Config& c,
                                                         const std::shared_ptr<api::Logger>& l) override {
      return real_->NewClientService(c, l);
    }
    std::shared_ptr<api::FilesystemService> NewFilesystemService(const std::shared_ptr<api::Logger>& l) override {
      return real_->NewFilesystemService(l);
    }
    std::shared_ptr<api::DupeService> NewDupeService(const std::shared_ptr<api::Logger>& l,
                                                     const config::Config& c) override {
      return real_->NewDupeService(l, c);
    }
    std::shared_ptr<api::TrackerAuthService> NewTrackerAuthService(const config::Config& c,
                                                                   const std::shared_ptr<api::Logger>& l) override {
      return real_->NewTrackerAuthService(c, l);
    }
    // Hands out the same object the harness holds as functions, so a test can still change its
    // answers, such as an injection error, after the core has been built.
    std::shared_ptr<const PackageFunctions> Functions() override { return fns_; }

   private:
    std::shared_ptr<ServiceFactory> real_ = RealFactory();
    std::shared_ptr<TestFunctions> fns_;
    bool withMetadata_ = true;
  };

  // The reporter keeps a pointer to this harness, so the context must not be used after the
  // harness is gone. Each call makes a new context, but they all append to the same progress list:
  // two runs on one harness leave their updates one after the other.
  Context ctx() {
    return api::WithMetadataProgressReporter(Context::Background(),
                                             [this](const api::MetadataProgressUpdate& u) { progress.push_back(u); });
  }

  // The mode decides about caching: a record prepared for a "gui" request is kept for the next
  // one, while a "cli" request prepares its own each time. An empty tracker list means the
  // defaults of the settings, here "BLU".
  api::Request request(std::string mode = "gui", Names trackerList = {}) {
    api::Request r;
    r.Paths = {release};
    r.Mode = std::move(mode);
    r.Trackers = std::move(trackerList);
    return r;
  }

  // Joins phase and status into one word per update, such as "prepare/running", so that a whole
  // run can be compared as one list.
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& u : progress) out.push_back(u.Phase + "/" + u.Status);
    return out;
  }

  // Looks the entry up by path alone, without a signature, so a test sees what is held even when a
  // request with other overrides would not find it. The answer is a copy: ask again after a
  // further call to see its effect.
  std::optional<internal::dupeCacheEntry> entry() {
    auto found = core->findCacheEntryByPath(release);
    if (!found) return std::nullopt;
    return found->second;
  }
};

// ---------------------------------------------------------------------------------------------
// Metadata preview

TEST(MetadataPreviewTest, RunsThePhasesInOrderAndCachesTheRecord) {
  PreviewHarness h;
  auto req = h.request();
  // The same folder twice, once with a trailing slash. The two spellings must come down to one
  // path; taken as two releases the request would be refused, as the next test shows for folders
  // that really differ.
  req.Paths = {h.release, h.release + "/"};
  req.ReleaseNameOverrides.Tag = "GRP";
  auto preview = h.core->FetchMetadataPreview(h.ctx(), req);
  ASSERT_TRUE(preview) << preview.error().Message();
  EXPECT_EQ(preview->SourcePath, h.release);
  EXPECT_EQ(preview->ReleaseName, "Some Release 2020 1080p");
  // Seven phases report a running and a completed update each, and "complete" reports only its
  // end, which makes fifteen updates. A phase that is added, dropped or moved in the core has to
  // be changed here too.
  EXPECT_EQ(h.phases(), (Names{"prepare/running", "prepare/completed", "tracker-data/running",
                               "tracker-data/completed", "darodirar-ids/running", "darodirar-ids/completed",
                               "arr/running", "arr/completed", "external-ids/running", "external-ids/completed",
                               "media-details/running", "media-details/completed", "tracker-claims/running",
                               "tracker-claims/completed", "complete/completed"}));
  for (const auto& u : h.progress) {
    EXPECT_EQ(u.Level, "info");
    EXPECT_EQ(u.Path, h.release);
    // The core leaves the timestamp unset in what it reports.
    EXPECT_TRUE(u.Timestamp.empty());
  }
  EXPECT_EQ(h.progress.front().Message, "Preparing metadata");
  EXPECT_EQ(h.progress.back().Message, "Metadata preview ready");
  // The working request: one path, defaulted options.
  ASSERT_EQ(h.metadata->prepared.size(), 1u);
  EXPECT_EQ(h.metadata->prepared[0].Paths, Names{h.release});
  EXPECT_EQ(h.metadata->prepared[0].Options.InteractionMode, "interactive");
  EXPECT_GT(h.metadata->prepared[0].Options.Screens, 0);
  auto e = h.entry();
  ASSERT_TRUE(e);
  // The signature spells out the overrides of the request, here the release-name tag alone. A
  // later request has to give the same text to find this entry as its own.
  EXPECT_EQ(e->signature, "tag=GRP");
  // Set after a full metadata preview. A preparation alone leaves it unset, as the preparation
  // preview test checks.
  EXPECT_TRUE(e->requestRefreshed);
  EXPECT_TRUE(e->dupeSummary.Results.empty());
}

// Three requests that must be turned down before the first phase: no path, two different releases,
// and a path that does not exist.
TEST(MetadataPreviewTest, InvalidRequestsFailWithoutProgress) {
  PreviewHarness h;
  auto none = h.request();
  none.Paths.clear();
  auto r = h.core->FetchMetadataPreview(h.ctx(), none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrInvalidInput);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "core: metadata preview blocked err=invalid input"));

  // The second folder really exists, so the refusal comes from there being two releases and not
  // from a missing file.
  fs::path other = fs::path(h.release).parent_path() / "Other";
  WriteFile(other / "a.mkv", 10);
  auto two = h.request();
  two.Paths = {h.release, other.string()};
  EXPECT_EQ(h.core->FetchMetadataPreview(h.ctx(), two).error(), ErrInvalidInput);

  auto missing = h.request();
  missing.Paths = {h.release + "-gone"};
  auto m = h.core->FetchMetadataPreview(h.ctx(), missing);
  ASSERT_FALSE(m);
  // Only the prefix is checked here, not the rest of the text.
  EXPECT_TRUE(strings::HasPrefix(m.error().Message(), "core: ")) << m.error().Message();
  // Checked after all three calls. The first phase would have reported "prepare/running", so an
  // empty list shows that none of them got that far.
  EXPECT_TRUE(h.progress.empty());
  EXPECT_FALSE(h.entry());
}

TEST(MetadataPreviewTest, FailingPhaseEndsTheRunWithoutCaching) {
  PreviewHarness h;
  // The fake fails the step of this name and answers the others as usual, so the phases before it
  // still complete.
  h.metadata->failStep = "external-ids";
  h.metadata->stepErr = errors::New("provider down");
  auto r = h.core->FetchMetadataPreview(h.ctx(), h.request());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "core: provider down");
  auto phases = h.phases();
  // The failed update is the last one: no later phase is started and "complete" is never reported,
  // so a listener can take either as the end of the run.
  EXPECT_EQ(phases.back(), "external-ids/failed");
  EXPECT_EQ(h.progress.back().Message, "core: provider down");
  // A failed phase is still reported at the "info" level. The status carries the failure, not the
  // level.
  EXPECT_EQ(h.progress.back().Level, "info");
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "complete/completed"), 0);
  EXPECT_FALSE(h.entry());
}

// A folder whose film is a link to a file elsewhere: the torrent could not hold it, so the preview
// says so in words and keeps nothing; a link to a file inside the folder passes.
TEST(MetadataPreviewTest, AFilmLinkedFromOutsideTheReleaseFolderFailsThePreviewInWords) {
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "outside" : "inside");
    PreviewHarness h;
    const fs::path target = outside ? fs::path(h.release).parent_path() / "elsewhere" / "film.mkv"
                                    : fs::path(h.release) / "Some.Release.2020.1080p.mkv";
    // Only the outside target has to be written. The inside one is the film file the harness made,
    // so both links lead to a real file and differ only in where it lies.
    if (outside) WriteFile(target, 300000);
    const std::string link = h.release + "/Linked.2020.1080p.mkv";
    fs::create_symlink(target, link);
    h.metadata->prepare = [&](const api::Request& r) -> Result<api::PreparedMetadata> {
      api::PreparedMetadata m = preparedFrom(r);
      // The link is given as the only film of the record, which is what the core then checks
      // against the release folder.
      m.FileList = {link};
      return m;
    };
    auto r = h.core->FetchMetadataPreview(h.ctx(), h.request());
    // The inside link is the control case: without it a check that refused every link would pass
    // this test as well.
    if (!outside) {
      EXPECT_TRUE(r) << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r);
    // The whole text is compared because it is meant to be read by the user. It names both the
    // link and the folder, and it has no "core: " in front, unlike the errors passed on from the
    // services.
    EXPECT_EQ(r.error().Message(), "\"" + link + "\" is a link to a file outside the release folder \"" + h.release +
                                       "\": a torrent of the folder can hold only the files inside it. Put the file "
                                       "itself in the folder, or open the file on its own");
    // The check belongs to the preparation phase, so the run stops before any tracker or provider
    // is asked.
    EXPECT_EQ(h.phases().back(), "prepare/failed");
    EXPECT_FALSE(h.entry());
  }
}

// A request that names one tracker's page as its source looks there first. When that yields
// nothing usable the core drops the source lookup and runs the normal flow instead; both outcomes
// are tried here.
TEST(MetadataPreviewTest, SourceLookupFallback) {
  for (bool usable : {false, true}) {
    SCOPED_TRACE(usable);
    PreviewHarness h;
    h.metadata->prepare = [](const api::Request& r) -> Result<api::PreparedMetadata> {
      auto m = preparedFrom(r);
      m.SourceLookupActive = true;
      m.SourceLookupMode = "Tracker";
      m.SourceLookupTracker = "BLU";
      m.SourceLookupTrackerID = "9";
      return m;
    };
    h.metadata->tweaks["tracker-data"] = [usable](api::PreparedMetadata& m) {
      if (!m.TrackerData.empty()) return;  // the second pass finds nothing new
      api::TrackerMetadata d;
      d.Tracker = "blu";
      // Both runs return a row, so a row that only names its tracker does not count as data. The
      // id is what makes it usable.
      if (usable) d.TMDBID = 603;
      m.TrackerData = {d};
    };
    auto req = h.request("gui", {"BLU", "PTP"});
    auto r = h.core->FetchMetadataPreview(h.ctx(), req);
    ASSERT_TRUE(r) << r.error().Message();
    auto phases = h.phases();
    // The fallback reports a phase of its own, and exactly once. Its presence in the list is how
    // the test tells the two flows apart.
    bool fellBack = std::count(phases.begin(), phases.end(), "tracker-data-fallback/completed") == 1;
    EXPECT_EQ(fellBack, !usable);
    auto e = h.entry();
    ASSERT_TRUE(e);
    if (!usable) {
      EXPECT_EQ(r->Warnings, Names{"Source URL lookup returned no tracker data; fell back to default metadata lookup flow."});
      // The lookup's marks must be cleared in the kept record, or later steps reading it would
      // still take it for a source lookup. The requested trackers are kept, both of them and not
      // just the one the lookup was about.
      EXPECT_FALSE(e->meta.SourceLookupActive);
      EXPECT_TRUE(e->meta.SourceLookupTracker.empty());
      EXPECT_EQ(e->meta.Trackers, (Names{"BLU", "PTP"}));
      // The source lookup skipped applying the client search; the fallback runs it with apply.
      EXPECT_EQ(std::count(h.journal.calls.begin(), h.journal.calls.end(), "clients.search"), 2);
    } else {
      EXPECT_TRUE(r->Warnings.empty());
      EXPECT_TRUE(e->meta.SourceLookupActive);
    }
  }
}

// Three starting points for the client search: stored tracker rows, a fresh stored snapshot, and
// the setting that turns the search off. Each block has its own harness, so no entry or journal
// carries over.
TEST(MetadataPreviewTest, PathedSearchChoice) {
  // Stored tracker rows: the search runs with apply and takes the client's hash.
  {
    PreviewHarness h;
    api::TrackerMetadata row;
    row.Tracker = "PTP";
    row.TrackerID = "77";
    h.repo->trackerRowsByPath[h.release] = {row};
    h.metadata->prepare = [](const api::Request& r) -> Result<api::PreparedMetadata> {
      auto m = preparedFrom(r);
      // A stored hash is present as well, so the check below on "fromclient" shows that the
      // client's answer wins over it.
      m.StoredInfoHash = "stored";
      return m;
    };
    h.clients->search.InfoHash = "fromclient";
    h.clients->search.FoundTrackerMatch = true;
    // The client names the tracker in lower case while the stored row has it in upper case. The
    // match must ignore case: it marks the stored row as matched and puts "PTP" in the list of
    // trackers to leave out.
    h.clients->search.MatchedTrackers = {"ptp"};
    ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), h.request()));
    auto e = h.entry();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->meta.InfoHash, "fromclient");
    EXPECT_TRUE(e->meta.FoundTrackerMatch);
    EXPECT_EQ(e->meta.TrackersRemove, Names{"PTP"});
    ASSERT_EQ(e->meta.TrackerData.size(), 1u);
    EXPECT_TRUE(e->meta.TrackerData[0].Matched);
    EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "with stored tracker data present"));
    EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "core: pathed torrents resolved for"));
  }
  // A fresh snapshot without a hash takes the stored one first.
  {
    PreviewHarness h;
    h.metadata->prepare = [](const api::Request& r) -> Result<api::PreparedMetadata> {
      auto m = preparedFrom(r);
      m.StoredDataFresh = true;
      m.StoredInfoHash = "abc";
      return m;
    };
    ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), h.request()));
    EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "core: using stored infohash before pathed search for"));
    // The client's answer was left unset here, so the stored hash stands. A search that finds
    // nothing must not wipe it.
    EXPECT_EQ(h.entry()->meta.InfoHash, "abc");
  }
  // skip_auto_torrent: no client search and no stored rows, the phases still run.
  {
    PreviewHarness h([](config::Config& c) { c.Metadata.SkipAutoTorrent = true; });
    api::TrackerMetadata row;
    row.Tracker = "PTP";
    h.repo->trackerRowsByPath[h.release] = {row};
    ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), h.request()));
    EXPECT_EQ(std::count(h.journal.calls.begin(), h.journal.calls.end(), "clients.search"), 0);
    // The row is in the repository but not in the record: the setting skips the stored rows
    // together with the search, and the run still reaches its end.
    EXPECT_TRUE(h.entry()->meta.TrackerData.empty());
    EXPECT_EQ(h.progress.back().Phase, "complete");
  }
}

// Preparing metadata must not need a running torrent client: its failed search is a warning
// that names the setting, and every later phase still runs.
TEST(MetadataPreviewTest, AnUnreachableClientIsAWarning) {
  PreviewHarness h;
  // An ordinary failure of the client. The text after the first colon is the client's own and is
  // repeated whole in the warning, so the user sees why it could not be reached.
  h.clients->searchErr = errors::New("clients: qbit login: connection refused");
  auto got = h.core->FetchMetadataPreview(h.ctx(), h.request());
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->SideLookupWarnings.size(), 1u);
  EXPECT_EQ(got->SideLookupWarnings[0].Lookup, "client_search");
  EXPECT_EQ(got->SideLookupWarnings[0].Setting, "torrent_clients");
  EXPECT_EQ(got->SideLookupWarnings[0].Message,
            "Torrent client search skipped: clients: qbit login: connection refused");
  // The same sentence goes into the plain list as well, for readers that know nothing of the
  // structured warnings. The two must stay equal.
  EXPECT_EQ(got->Warnings, std::vector<std::string>{got->SideLookupWarnings[0].Message});
  EXPECT_EQ(h.progress.back().Phase, "complete");
  ASSERT_TRUE(h.entry());
  // The kept record carries the warnings too, so a preview shown again from the cache can still
  // tell of them.
  EXPECT_EQ(h.entry()->meta.SideLookupWarnings, got->SideLookupWarnings);
  // The record carries the warnings to the front end.
  EXPECT_EQ(got->ToJSON()["SideLookupWarnings"][0]["Setting"], "torrent_clients");

  // A cancelled run still stops.
  PreviewHarness c;
  c.clients->searchErr = errors::New("context canceled");
  auto [ctx, cancel] = WithCancel(c.ctx());
  // Cancelled before the call starts, so the result does not hang on timing. The client's error
  // has to end the run here and not be turned into a warning as above.
  cancel();
  EXPECT_FALSE(c.core->FetchMetadataPreview(ctx, c.request()));
}

// The ids a user gives have two effects: they become part of the signature, and when they differ
// from what is stored they drop the stored facts for the path. Nothing is stored in this test, so
// the ids count as new.
TEST(MetadataPreviewTest, ExternalIDOverridePurgesAndSignsTheSelection) {
  PreviewHarness h;
  auto req = h.request();
  api::ExternalIDSelection sel;
  sel.TMDBID = 603;
  // Selections are held per path, so the key must be the release path of the request or the choice
  // would not be applied.
  req.ExternalIDSelections[h.release] = sel;
  req.ExternalIDOverrides.IMDBID = 133093;
  ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), req));
  EXPECT_EQ(h.repo->purged, Names{h.release});
  // Both sources end up in one signature: 603 comes from the selection and 133093 from the
  // override, joined by a bar. The release-name part follows them in the second run.
  EXPECT_EQ(h.entry()->signature, "tmdb=603|imdb=133093");
  // Another release-name override gives another signature and replaces the entry.
  req.ReleaseNameOverrides.NoTag = true;
  ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), req));
  EXPECT_EQ(h.entry()->signature, "tmdb=603|imdb=133093|noTag=true");
}

// The ids the stored facts were made with, given again, purge nothing; one other id purges.
TEST(MetadataPreviewTest, TheSameIDsPurgeNothing) {
  PreviewHarness h;
  api::ExternalIDs stored;
  stored.SourcePath = h.release;
  stored.TMDBID = 603;
  stored.IMDBID = 133093;
  h.repo->externalIDs[h.release] = stored;
  auto req = h.request();
  req.ExternalIDOverrides.TMDBID = 603;
  req.ExternalIDOverrides.IMDBID = 133093;
  ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), req));
  // The same request again: the first run must not leave anything behind that would make the same
  // ids look new.
  ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), req));
  EXPECT_TRUE(h.repo->purged.empty());
  // One id differs by one, 133094 against the stored 133093, while the other is unchanged. A
  // single difference is enough to purge.
  req.ExternalIDOverrides.IMDBID = 133094;
  ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), req));
  EXPECT_EQ(h.repo->purged, Names{h.release});
}

// ---------------------------------------------------------------------------------------------
// Preview record

TEST(PreviewRecordTest, EmptyRecord) {
  config::Config cfg;
  TestFunctions fns;
  // A record with nothing in it must build without failing. With no season pack notice set, the
  // warning list stays empty too and does not gain a blank line.
  auto p = buildMetadataPreview({}, cfg, fns);
  EXPECT_TRUE(p.TrackerData.empty());
  EXPECT_TRUE(p.TrackerName.empty());
  EXPECT_TRUE(p.TrackerRuleFailures.empty());
  EXPECT_TRUE(p.Warnings.empty());
  EXPECT_FALSE(p.Bluray);
  fns.seasonPackNotice = "Season pack contains mixed group tags (A, B); trackers with mixed-origin support will use Mixed.";
  api::PreparedMetadata m;
  m.LookupWarnings = {"w"};
  // The notice is added after the lookup warnings, so their order is part of what is checked.
  EXPECT_EQ(buildMetadataPreview(m, cfg, fns).Warnings, (Names{"w", fns.seasonPackNotice}));
}

// Several records of one tracker are shown as one. The cases fix which record is shown, how it is
// named and where it stands in the list.
TEST(PreviewRecordTest, TrackerRecordsMergePerTracker) {
  config::Config cfg;
  // Stored under a lower-case key and with spaces around the address, a port, a path, a query and
  // a fragment. The link checks below show which of these survive.
  cfg.Trackers.Trackers["blu"].AnnounceURL = " https://blu.example:8443/announce/PASSKEY?passkey=x#f ";
  TestFunctions fns;
  auto rec = [](std::string tracker, std::string id, int64_t images, std::string desc, bool matched, int64_t sec) {
    api::TrackerMetadata r;
    r.Tracker = std::move(tracker);
    r.TrackerID = std::move(id);
    r.ImageURLs.assign(static_cast<size_t>(images), "https://img/x.png");
    r.Description = std::move(desc);
    r.Matched = matched;
    // A zero leaves the time unset, which stands for a record whose age is not known.
    if (sec) r.UpdatedAt = Time::FromUnix(sec, 0);
    return r;
  };
  // The two wanted lists belong together by position and follow the order of the output.
  struct Case {
    const char* name;
    std::vector<api::TrackerMetadata> in;
    Names wantTrackers;
    Names wantIDs;
  };
  // A later record replaces the held one as soon as it gains in one respect: it is newer, has more
  // images, a longer description, or is matched while the held one is not. So a newer record with
  // one image replaces an older one with three, and an older one with three replaces a newer one
  // with one. On a tie the first stays. The replacement keeps the place of the first: "ptp" with
  // id 3 takes over the first slot of "PTP".
  const std::vector<Case> cases = {
      {"one key across case", {rec("blu", "1", 0, "", false, 0), rec("BLU", "2", 0, "", false, 0)}, {"blu"}, {"1"}},
      {"newer with fewer images", {rec("BLU", "1", 3, "", false, 100), rec("BLU", "2", 1, "", false, 200)}, {"BLU"}, {"2"}},
      {"older with more images", {rec("BLU", "1", 1, "", false, 200), rec("BLU", "2", 3, "", false, 100)}, {"BLU"}, {"2"}},
      {"longer description", {rec("BLU", "1", 0, "ab", false, 0), rec("BLU", "2", 0, "abc", false, 0)}, {"BLU"}, {"2"}},
      {"only matched wins", {rec("BLU", "1", 0, "", false, 0), rec("BLU", "2", 0, "", true, 0)}, {"BLU"}, {"2"}},
      {"first stays", {rec("BLU", "1", 0, "", true, 0), rec("BLU", "2", 0, "", true, 0)}, {"BLU"}, {"1"}},
      {"unnamed ones apart", {rec(" ", "1", 0, "", false, 0), rec("", "2", 0, "", false, 0)}, {" ", ""}, {"1", "2"}},
      {"order of first sight",
       {rec("PTP", "1", 0, "", false, 0), rec("BLU", "2", 0, "", false, 0), rec("ptp", "3", 0, "", true, 0)},
       {"ptp", "BLU"},
       {"3", "2"}},
  };
  for (const auto& c : cases) {
    auto out = buildTrackerPreview(c.in, cfg, fns);
    Names trackerNames, ids;
    for (const auto& p : out) {
      trackerNames.push_back(p.Tracker);
      ids.push_back(p.TrackerID);
    }
    EXPECT_EQ(trackerNames, c.wantTrackers) << c.name;
    EXPECT_EQ(ids, c.wantIDs) << c.name;
  }
  auto one = buildTrackerPreview({rec("Blu", "123", 0, "[b]x[/b]", true, 1714558830)}, cfg, fns);
  ASSERT_EQ(one.size(), 1u);
  // Scheme, host and port are taken from the announce address, then the fixed path and the id are
  // added. The passkey in the path, the query and the fragment must not reach the link, as it is
  // shown to the user.
  EXPECT_EQ(one[0].TorrentURL, "https://blu.example:8443/torrents/123");
  EXPECT_EQ(one[0].UpdatedAt, "2024-05-01T10:20:30Z");
  // The test functions wrap the text in a paragraph and leave the BBCode as it is, so the check
  // shows that the rendering was called, not how it works.
  EXPECT_EQ(one[0].DescriptionHTML, "<p>[b]x[/b]</p>");
  EXPECT_TRUE(buildTrackerPreview({}, cfg, fns).empty());
  // No announce address, a blank id or an unnamed tracker: no link.
  EXPECT_EQ(trackerTorrentURL("PTP", "5", cfg), "");
  EXPECT_EQ(trackerTorrentURL("BLU", "  ", cfg), "");
  EXPECT_EQ(trackerTorrentURL(" ", "5", cfg), "");
  // A user name and password in the address are dropped as well. The result ends in a slash, and
  // text that is no address gives an empty string.
  EXPECT_EQ(baseFromAnnounce("https://u:p@t.example/a/KEY?passkey=1"), "https://t.example/");
  EXPECT_EQ(baseFromAnnounce("not a url"), "");
  EXPECT_EQ(baseFromAnnounce(""), "");
}

// Two views of the same ids: a plain list of those that are set, and richer previews for those
// with a stored provider record.
TEST(PreviewRecordTest, ExternalIDsAndProviderPreviews) {
  api::ExternalIDs ids;
  ids.IMDBID = 133093;
  ids.SourceIMDB = "tmdb";
  ids.TMDBID = 603;
  ids.SourceTMDB = "tracker";
  ids.TVmazeID = 5;
  ids.MALID = 9;
  auto info = buildExternalIDInfo(ids);
  // Ids left at zero are not listed. Four are set, and the checks fix their order: imdb, tmdb,
  // tvmaze, then mal.
  ASSERT_EQ(info.size(), 4u);
  EXPECT_EQ(info[0].Provider, "imdb");
  EXPECT_EQ(info[1].Provider, "tmdb");
  EXPECT_EQ(info[1].Source, "tracker");
  EXPECT_EQ(info[3].Provider, "mal");

  api::ExternalMetadata em;
  em.TMDB = api::TMDBMetadata{};
  em.TMDB->Title = "The Matrix";
  em.TMDB->Year = 1999;
  em.TVmaze = api::TVmazeMetadata{};
  // A bare year instead of a full date: the first four digits are enough.
  em.TVmaze->Premiered = "1999";
  em.TVmaze->Weight = 80;
  em.AniList = api::AniListMetadata{};
  // The titles are tried in turn. The English one is empty and the preferred one is only spaces,
  // so the romaji title is taken, without its surrounding spaces.
  em.AniList->TitleEnglish = "";
  em.AniList->TitleUserPreferred = "   ";
  em.AniList->TitleRomaji = " Romaji ";
  // The score is out of a hundred and is shown out of ten: 85 becomes 8.5.
  em.AniList->AverageScore = 85;
  em.AniList->Genres = {"Action", "Drama"};
  // The first link has a blank language and must be passed over. The second gives "ja" once the
  // spaces are cut off, and this becomes the original language.
  em.AniList->ExternalLinks = {{"a", "u", "t", " "}, {"b", "u", "t", " ja "}};
  auto previews = buildExternalPreviews(ids, em);
  // The AniList record is shown under the provider name "mal", since it is the MAL id that it
  // belongs to here.
  Names providers;
  for (const auto& p : previews) providers.push_back(p.Provider);
  // The IMDb id has no stored record: listed above, previewed nowhere.
  EXPECT_EQ(providers, (Names{"tmdb", "tvmaze", "mal"}));
  EXPECT_EQ(previews[0].Title, "The Matrix");
  ASSERT_TRUE(previews[0].TMDB);
  EXPECT_EQ(previews[1].Year, 1999);
  // TVmaze's weight is what fills the rating count.
  EXPECT_EQ(previews[1].RatingCount, 80);
  EXPECT_EQ(previews[2].Title, "Romaji");
  EXPECT_DOUBLE_EQ(previews[2].Rating, 8.5);
  EXPECT_EQ(previews[2].Genres, "Action, Drama");
  EXPECT_EQ(previews[2].OriginalLanguage, "ja");
  em.TVmaze->Premiered = "";
  EXPECT_EQ(buildExternalPreviews(ids, em)[1].Year, 0);

  EXPECT_EQ(yearFromDate("2019-04-01"), 2019);
  // Fewer than four characters, or a letter among the first four, give 0, the value for an unknown
  // year. The digits before the letter are not used on their own.
  EXPECT_EQ(yearFromDate("201"), 0);
  EXPECT_EQ(yearFromDate("20x9-01"), 0);
  EXPECT_EQ(firstNonEmpty({" ", " a "}), "a");
}

// Names the tracker the chosen TMDB id came from: the row with the same id is preferred, and
// failing that the first row is named.
TEST(PreviewRecordTest, TrackerNameForExternalIDs) {
  api::PreparedMetadata m;
  m.ExternalIDs.TMDBID = 603;
  m.ExternalIDs.SourceTMDB = "tracker";
  api::TrackerMetadata a, b;
  a.Tracker = "PTP";
  a.TMDBID = 1;
  b.Tracker = "BLU";
  b.TMDBID = 603;
  // The wrong id comes first, so taking the first row without comparing would answer "PTP" and
  // fail.
  m.TrackerData = {a, b};
  EXPECT_EQ(trackerNameForExternalIDs(m), "BLU");
  m.TrackerData = {a};
  EXPECT_EQ(trackerNameForExternalIDs(m), "PTP");
  // The source word is compared exactly. With a capital letter it is not taken as coming from a
  // tracker, and no name is given.
  m.ExternalIDs.SourceTMDB = "Tracker";
  EXPECT_EQ(trackerNameForExternalIDs(m), "");
}

// ---------------------------------------------------------------------------------------------
// Blu-ray candidate selection

api::ExternalMetadata blurayRecords(const std::string& path) {
  // A stored Blu-ray record with two candidates, the first of them picked automatically. Its
  // address and region have spaces around them and its publisher is in lower case, so the tests
  // can see these being cleaned up; the second has neither region nor publisher.
  api::ExternalMetadata em;
  em.SourcePath = path;
  em.Bluray = api::BlurayMetadata{};
  api::BlurayReleaseCandidate a, b;
  a.ReleaseID = "R1";
  a.URL = " https://bd.example/1 ";
  a.Region = " B ";
  a.Publisher = "criterion collection";
  a.Accepted = true;
  b.ReleaseID = "R2";
  b.URL = "https://bd.example/2";
  em.Bluray->Candidates = {a, b};
  em.Bluray->SelectedReleaseID = "R1";
  em.Bluray->AutoSelected = true;
  return em;
}

// A choice can only be applied to a record that is held. The candidates are stored here but no
// entry is cached, so the call fails.
TEST(BlurayCandidateTest, SelectionNeedsAPreview) {
  PreviewHarness h;
  h.repo->externalByPath[h.release] = blurayRecords(h.release);
  auto r = h.core->SelectBlurayCandidate(Context::Background(), h.release, "r2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrNotFound);
  // The store still has the old choice: the missing entry is noticed before anything is saved, so
  // store and cache cannot come apart.
  EXPECT_EQ(h.repo->externalByPath[h.release].Bluray->SelectedReleaseID, "R1");
  EXPECT_EQ(h.core->SelectBlurayCandidate(Context::Background(), " ", "r2").error(), ErrInvalidInput);
  // No record is stored for this path, so the call already fails on loading it, with its own
  // message and not the bare ErrNotFound of the first case.
  auto unknown = h.core->SelectBlurayCandidate(Context::Background(), h.release + "x", "r2");
  EXPECT_EQ(unknown.error().Message(), "core: load blu-ray metadata: not found");
}

// Run twice, the second time with a failing refresh. That failure is only logged: the choice is
// already saved, so all the other checks must hold in both runs.
TEST(BlurayCandidateTest, SelectionIsSavedAppliedAndCached) {
  for (bool refreshFails : {false, true}) {
    SCOPED_TRACE(refreshFails);
    PreviewHarness h;
    h.repo->externalByPath[h.release] = blurayRecords(h.release);
    api::PreparedMetadata m;
    m.SourcePath = h.release;
    m.Distributor = "OLD";
    m.ExternalMetadata = blurayRecords(h.release);
    // Stored by hand with a signature of its own and not marked as refreshed, so the checks below
    // can tell what the selection keeps and what it sets.
    h.core->storeDupeCacheEntry(h.release, m, {}, "sig", false);
    if (refreshFails) h.metadata->refreshErr = errors::New("refresh broke");
    // Choose R1 again by its id in another case, then R2.
    auto r = h.core->SelectBlurayCandidate(Context::Background(), " " + h.release + " ", " r1 ");
    ASSERT_TRUE(r) << r.error().Message();
    auto e = h.entry();
    ASSERT_TRUE(e);
    // The region is taken without its spaces and set in both places that hold it; the two must
    // agree.
    EXPECT_EQ(e->meta.Region, "B");
    EXPECT_EQ(e->meta.Release.Region, "B");
    EXPECT_EQ(e->meta.Distributor, "CRITERION COLLECTION");
    // The signature must survive the selection, or the request that made this entry would no
    // longer find it.
    EXPECT_EQ(e->signature, "sig");
    EXPECT_TRUE(e->requestRefreshed);
    const auto& saved = *h.repo->externalByPath[h.release].Bluray;
    // The id is saved as the candidate spells it, not as the caller typed it. The automatic mark
    // is removed and the reason set, so the choice can be told from one the program made.
    EXPECT_EQ(saved.SelectedReleaseID, "R1");
    EXPECT_EQ(saved.SelectedURL, "https://bd.example/1");
    EXPECT_FALSE(saved.AutoSelected);
    EXPECT_EQ(saved.SelectionReason, "manual");
    EXPECT_FALSE(saved.UpdatedAt.IsZero());
    ASSERT_TRUE(r->Bluray);
    EXPECT_EQ(r->Bluray->SelectedReleaseID, "R1");
    EXPECT_EQ(h.logger->Has(api::LogLevel::kWarn, "core: refresh metadata after blu-ray selection failed: refresh broke"),
              refreshFails);

    r = h.core->SelectBlurayCandidate(Context::Background(), h.release, "R2");
    ASSERT_TRUE(r);
    // R1 was the accepted one before. Marking the new choice without clearing the old would give
    // two.
    int accepted = 0;
    for (const auto& c : r->Bluray->Candidates) accepted += c.Accepted ? 1 : 0;
    EXPECT_EQ(accepted, 1);
    // A candidate without publisher leaves the distributor as it was.
    EXPECT_EQ(h.entry()->meta.Distributor, "CRITERION COLLECTION");
  }
}

TEST(BlurayCandidateTest, EntryFoundUnderAnotherSpellingOfThePath) {
  PreviewHarness h;
  h.repo->externalByPath[h.release] = blurayRecords(h.release);
  api::PreparedMetadata m;
  m.SourcePath = h.release;
  // Another spelling of the same folder. The entry is stored under it while the selection below is
  // asked for with the plain path, so the lookup has to compare folders and not strings.
  const std::string spelled = h.release + "/./";
  h.core->storeDupeCacheEntry(spelled, m, {}, "", false);
  ASSERT_TRUE(h.core->SelectBlurayCandidate(Context::Background(), h.release, "R2"));
  // The entry is replaced under the key it was found by.
  auto [meta, found] = h.core->getDupeCache(spelled, "");
  // Had the result been written under the plain path instead, this lookup would still return the
  // old record, which has no Blu-ray data at all.
  ASSERT_TRUE(found);
  ASSERT_TRUE(meta.ExternalMetadata.Bluray);
  EXPECT_EQ(meta.ExternalMetadata.Bluray->SelectedReleaseID, "R2");
}

// The store is written first and the cache only after it succeeds. On a failed save the entry must
// be as it was, or the user would see a choice that is gone after a restart.
TEST(BlurayCandidateTest, FailedSaveLeavesTheCache) {
  PreviewHarness h;
  h.repo->externalByPath[h.release] = blurayRecords(h.release);
  h.repo->saveExternalErr = errors::New("disk full");
  api::PreparedMetadata m;
  m.SourcePath = h.release;
  h.core->storeDupeCacheEntry(h.release, m, {}, "", false);
  auto r = h.core->SelectBlurayCandidate(Context::Background(), h.release, "R2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "core: save blu-ray selection: disk full");
  EXPECT_FALSE(h.entry()->requestRefreshed);
  EXPECT_FALSE(h.entry()->meta.ExternalMetadata.Bluray);
  // Cancelled beforehand, and with the failing save still in place: the cancellation is what is
  // reported, so it is noticed before the save.
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_EQ(h.core->SelectBlurayCandidate(ctx, h.release, "R2").error().Message(),
            "core: select blu-ray candidate canceled: context canceled");
}

// ---------------------------------------------------------------------------------------------
// Preparation preview

TEST(PreparationPreviewTest, GUIUsesTheCacheAndCachesAFreshRecord) {
  PreviewHarness h;
  api::PreparationDescription d;
  d.GroupKey = "unit3d";
  d.Trackers = {"BLU"};
  d.RawDescription = "text";
  h.trackers->preparation.Descriptions = {d};
  h.trackers->preparation.SourcePath = h.release;

  auto req = h.request("gui", {"BLU"});
  auto first = h.core->FetchPreparationPreview(h.ctx(), req);
  ASSERT_TRUE(first) << first.error().Message();
  // What the tracker service built is handed on unchanged.
  EXPECT_EQ(first->Descriptions, h.trackers->preparation.Descriptions);
  ASSERT_EQ(h.metadata->prepared.size(), 1u);
  auto e = h.entry();
  ASSERT_TRUE(e);
  // Only the preparation ran here, not the further phases, so the entry must not claim to be
  // refreshed.
  EXPECT_FALSE(e->requestRefreshed);
  // The second identical request finds the entry and never prepares; its screen count is not checked.
  req.Options.Screens = 0;
  auto second = h.core->FetchPreparationPreview(h.ctx(), req);
  ASSERT_TRUE(second) << second.error().Message();
  // Still one preparation after two calls. The tracker service is asked again all the same, since
  // only the metadata comes from the cache.
  EXPECT_EQ(h.metadata->prepared.size(), 1u);
  EXPECT_EQ(h.trackers->prepareCalls.back(), Names{"BLU"});
}

// The cache serves the "gui" mode alone: a "cli" request neither reads it nor leaves anything in
// it, even when the same request is repeated.
TEST(PreparationPreviewTest, OtherModesPrepareEveryTime) {
  PreviewHarness h;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(h.core->FetchPreparationPreview(h.ctx(), h.request("cli", {"BLU"})));
  EXPECT_EQ(h.metadata->prepared.size(), 2u);
  EXPECT_FALSE(h.entry());
  // No trackers named: the settings' defaults.
  ASSERT_TRUE(h.core->FetchPreparationPreview(h.ctx(), h.request("cli")));
  EXPECT_EQ(h.trackers->prepareCalls.back(), Names{"BLU"});
}

TEST(PreparationPreviewTest, ExplicitlyEmptyAndFailures) {
  PreviewHarness h;
  auto req = h.request("gui", {"BLU"});
  // Removing ignores case, so "blu" takes out the only tracker. A list that becomes empty this way
  // differs from one that was never given: it does not fall back on the defaults.
  req.TrackersRemove = {"blu"};
  auto r = h.core->FetchPreparationPreview(h.ctx(), req);
  ASSERT_TRUE(r) << r.error().Message();
  // The answer is a success with the path and no descriptions. Neither the tracker service nor the
  // cache is touched.
  EXPECT_EQ(r->SourcePath, h.release);
  EXPECT_TRUE(r->Descriptions.empty());
  EXPECT_TRUE(h.trackers->prepareCalls.empty());
  EXPECT_FALSE(h.entry());

  h.trackers->prepareErr = errors::New("no adapter");
  auto failed = h.core->FetchPreparationPreview(h.ctx(), h.request("gui", {"BLU"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "core: no adapter");
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "core: preparation preview blocked err=core: no adapter"));

  h.metadata->failStep = "prepare";
  h.metadata->stepErr = errors::New("bad disc");
  // Asked in "cli" mode, since a "gui" request could be answered from a kept entry and then never
  // reach the failing step.
  EXPECT_EQ(h.core->FetchPreparationPreview(h.ctx(), h.request("cli", {"BLU"})).error().Message(),
            "core: bad disc");
}

// ---------------------------------------------------------------------------------------------
// Tracker dry run

api::TrackerDryRunEntry dryEntry(std::string tracker, std::string status) {
  api::TrackerDryRunEntry e;
  e.Tracker = std::move(tracker);
  e.Status = std::move(status);
  return e;
}

// A dry run does not prepare a record on its own in either mode; it works on the one the earlier
// steps left and says which path lacks it.
TEST(TrackerDryRunTest, NeedsAPreparedRecord) {
  PreviewHarness h;
  auto r = h.core->FetchTrackerDryRunPreview(h.ctx(), h.request("cli", {"BLU"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "core: tracker dry-run requires prepared metadata for " + h.release);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "core: tracker dry-run blocked err=core: tracker dry-run requires"));
  r = h.core->FetchTrackerDryRunPreview(h.ctx(), h.request("gui", {"BLU"}));
  EXPECT_EQ(r.error().Message(), "core: tracker dry-run requires prepared metadata for " + h.release);
}

TEST(TrackerDryRunTest, CanceledIsLoggedAsStoppedNotBlocked) {
  PreviewHarness h;
  // The record is present, so the cancelled context is the only thing that can stop this run.
  h.core->storeDupeCacheEntry(h.release, preparedFrom(h.request()), {}, "", true);
  auto [ctx, cancel] = WithCancel(h.ctx());
  cancel();
  auto r = h.core->FetchTrackerDryRunPreview(ctx, h.request("gui", {"BLU"}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kInfo, "core: tracker dry-run stopped: canceled"));
  // A user who stops a run has met no problem, so this goes to the log as information and must not
  // also appear as a warning.
  EXPECT_FALSE(h.logger->Has(api::LogLevel::kWarn, "core: tracker dry-run blocked"));
}

// As with the preparation preview, a choice that comes down to no tracker is a plain empty answer.
TEST(TrackerDryRunTest, ExplicitlyEmptyCreatesNothing) {
  PreviewHarness h;
  h.core->storeDupeCacheEntry(h.release, preparedFrom(h.request()), {}, "", true);
  auto req = h.request("gui", {"ANT"});  // no catalog tracker
  auto r = h.core->FetchTrackerDryRunPreview(h.ctx(), req);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->SourcePath, h.release);
  EXPECT_TRUE(r->Trackers.empty());
  // The metadata, tracker and client fakes all write to this journal, so an empty one shows that
  // none of their journaled calls was made.
  EXPECT_TRUE(h.journal.calls.empty());
}

// The full path of a dry run: the tracker service builds the entries, the ready ones get a torrent
// injected into the client, the record is kept, and the answer is masked. Masking concerns the
// answer only, so the steps before it still work with the real values.
TEST(TrackerDryRunTest, BuildsInjectsReadyTrackersAndMasks) {
  PreviewHarness h;
  // With a folder set, the test functions write a torrent per tracker there, such as
  // "[BLU].torrent". Left unset they write none, which the fallback test relies on.
  h.functions->injectionDir = h.root.Root().string();
  auto meta = preparedFrom(h.request());
  meta.BlockedTrackers = {{"BLU", {"dupe"}}};
  h.core->storeDupeCacheEntry(h.release, meta, {}, "", true);
  // Spaces and mixed case in both tracker and status: the entry must still count as ready and be
  // injected as "BLU".
  auto ready = dryEntry(" blu ", "Ready");
  ready.ReleaseName = "Some Release 2020 1080p BLU";
  ready.Message = "posted to https://blu.example/upload?api_token=x&passkey=SECRETPASSKEY";
  // Four kinds of field: one whose name marks a credential, one whose name only looks like it, a
  // plain one, and JSON with a credential inside.
  ready.Payload = {{"api_key", "k"}, {"keywords", "matrix"}, {"name", "Some Release"},
                   {"meta", R"({"token":"t","title":"x"})"}};
  // Two absolute paths. The one of the nfo must not show the user's folders in the answer.
  ready.Files = {{"torrent", " /tmp/blu.torrent ", true}, {"nfo", "/home/u/x.nfo", true}};
  ready.Description = "[b]desc[/b]";
  auto blocked = dryEntry("PTP", "blocked");
  blocked.ReleaseName = "Some Release 2020 1080p";
  h.trackers->dryRunEntries = {ready, blocked};
  auto req = h.request("gui", {"BLU", "PTP"});
  auto r = h.core->FetchTrackerDryRunPreview(h.ctx(), req);
  ASSERT_TRUE(r) << r.error().Message();

  // Dry run on: the service saw no blocked trackers, the cache keeps them.
  EXPECT_TRUE(h.trackers->dryRunMeta.BlockedTrackers.empty());
  EXPECT_EQ(h.trackers->dryRunTrackers, (Names{"BLU", "PTP"}));
  ASSERT_EQ(h.clients->injected.size(), 1u);
  EXPECT_EQ(h.clients->injected[0].Tracker, "BLU");
  EXPECT_EQ(h.clients->injected[0].Path, h.root.Root().string() + "/[BLU].torrent");
  // The injection gets the real announce address with its passkey, since a torrent with a masked
  // one could not announce.
  EXPECT_EQ(*h.functions->injectionCalls.begin(), "BLU https://blu.example/announce/SECRETPASSKEY");
  auto e = h.entry();
  ASSERT_TRUE(e);
  // The record was stored without a torrent path. The run makes the release torrent and keeps its
  // path in the entry.
  EXPECT_FALSE(e->meta.TorrentPath.empty());
  EXPECT_EQ(e->meta.BlockedTrackers.size(), 1u);
  // The entry was stored as refreshed, and writing it back after a dry run takes that mark away.
  EXPECT_FALSE(e->requestRefreshed);

  ASSERT_EQ(r->Trackers.size(), 2u);
  const auto& out = r->Trackers[0];
  EXPECT_EQ(out.Payload.at("api_key"), "[REDACTED]");
  // A field that merely holds the letters of "key" is shown as it is.
  EXPECT_EQ(out.Payload.at("keywords"), "matrix");
  EXPECT_EQ(out.Payload.at("name"), "Some Release");
  // Only the token is replaced. The JSON is written out anew for that, with its keys in sorted
  // order, which is why "title" now comes first.
  EXPECT_EQ(out.Payload.at("meta"), R"({"title":"x","token":"[REDACTED]"})");
  EXPECT_EQ(out.Message.find("SECRETPASSKEY"), std::string::npos) << out.Message;
  EXPECT_EQ(out.Files[1].Path, "[local path]");
  EXPECT_EQ(out.Description, "[b]desc[/b]");
  // The tracker's name for the release ends in "BLU" while the record's does not, so it counts as
  // changed and the original is given beside it. The second entry uses the record's own name and
  // is left unmarked.
  EXPECT_TRUE(out.ReleaseNameChanged);
  EXPECT_EQ(out.ReleaseNameChangeReason, "tracker naming rules");
  EXPECT_EQ(out.OriginalReleaseName, "Some Release 2020 1080p");
  EXPECT_FALSE(r->Trackers[1].ReleaseNameChanged);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "skipping client injection for tracker=PTP status=blocked"));
}

// Two ways to inject nothing. With seeding off a ready entry is left alone without a word, because
// that was asked for; with seeding on and no ready entry a warning tells why the client got
// nothing. The record is kept in both.
TEST(TrackerDryRunTest, NoSeedAndNothingReady) {
  for (bool noSeed : {true, false}) {
    SCOPED_TRACE(noSeed);
    PreviewHarness h;
    h.core->storeDupeCacheEntry(h.release, preparedFrom(h.request()), {}, "", true);
    h.trackers->dryRunEntries = {dryEntry("BLU", noSeed ? "ready" : "not_supported")};
    auto req = h.request("gui", {"BLU"});
    req.Options.NoSeed = noSeed;
    auto r = h.core->FetchTrackerDryRunPreview(h.ctx(), req);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(h.clients->injected.empty());
    EXPECT_TRUE(h.entry());
    EXPECT_EQ(h.logger->Has(api::LogLevel::kWarn, "found no ready tracker payloads"), !noSeed);
  }
}

TEST(TrackerDryRunTest, ReadyEntryWithoutTrackerTorrentGetsTheReleaseTorrent) {
  PreviewHarness h;  // the injection writes no tracker copy
  h.core->storeDupeCacheEntry(h.release, preparedFrom(h.request()), {}, "", true);
  h.trackers->dryRunEntries = {dryEntry("BLU", "ready")};
  ASSERT_TRUE(h.core->FetchTrackerDryRunPreview(h.ctx(), h.request("gui", {"BLU"})));
  ASSERT_EQ(h.clients->injected.size(), 1u);
  // The path is the one the run has stored in the entry, so the client gets the release's own
  // torrent in place of a tracker's copy.
  EXPECT_EQ(h.clients->injected[0].Path, h.entry()->meta.TorrentPath);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "injecting fallback torrent for tracker=BLU"));

  // An error from the injection is not the same as no copy: there is no fallback for it, and the
  // whole call fails with the tracker named in the message.
  h.functions->injectionErr = errors::New("no announce");
  auto r = h.core->FetchTrackerDryRunPreview(h.ctx(), h.request("gui", {"BLU"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "core: tracker dry-run injection torrent artifact tracker=BLU: no announce");
}

// The dry run shows what the site receives: a stream's Unique ID in the media report, a long hash
// a field names, JSON as it is sent; only credentials (by their key or where they stand in a text)
// and the secrets the program holds are masked.
TEST(TrackerDryRunTest, APayloadShowsWhatIsSentBarTheSecrets) {
  const std::string uid = "302543418574839452736190547286451728340";
  const std::string hex = "e39b8c1a47f0b2c5d6e7f8091a2b3c4d";
  const std::string held = "zq-held-key-" + hex;
  // The held value joins a prefix and the hash, so its row below can only be masked as a known
  // secret: neither its field's name nor its place in the text gives it away.
  redaction::HoldSecretValues("dry run test", {held});
  const std::string report = "General\nUnique ID                                : " + uid + " (0x" + hex + ")\n";
  // The pairs show where the line runs. The same hash passes under "release_hash" but not under
  // "api_key" or after "passkey=". JSON without a credential comes back character for character,
  // spaces included. Once a token in it has to be replaced, the long number beside it is masked as
  // well.
  struct Case {
    std::string key, value, want;
  } cases[] = {
      {"darodirar", report, report},
      {"release_hash", hex, hex},
      {"meta", R"({ "title": "x", "id": ")" + uid + R"(" })", R"({ "title": "x", "id": ")" + uid + R"(" })"},
      {"meta", R"({"token":"t","uid":")" + uid + R"("})", R"({"token":"[REDACTED]","uid":"[REDACTED]"})"},
      {"api_key", hex, "[REDACTED]"},
      {"announce", "https://t.example/" + hex + "/announce", "https://t.example/[REDACTED]/announce"},
      {"note", "passkey=" + hex + " kept " + uid, "passkey=[REDACTED] kept " + uid},
      {"description", "key " + held + " and " + uid, "key [REDACTED] and " + uid},
  };
  for (const auto& c : cases) {
    auto out = redactDryRunPayload({{c.key, c.value}});
    EXPECT_EQ(out.at(c.key), c.want) << c.key << ": " << c.value;
  }
  // Held secrets outlive the test that gave them. Without this line later tests in the same
  // process would find the value masked in their texts too.
  redaction::ForgetSecretValues("dry run test");
}

TEST(TrackerDryRunTest, MaskingHelpers) {
  EXPECT_TRUE(redactDryRunPayload({}).empty());
  api::TrackerDryRunDebugSection s;
  s.Title = "extra";
  s.Endpoint = "https://x.example/api?api_key=abc";
  s.Payload = {{"password", "p"}};
  s.Files = {{"torrent", "/tmp/a.torrent", true}};
  // Extra sections follow the rules of the entry itself: payload and address are masked, the title
  // stays.
  auto out = sanitizeTrackerDryRunDebugSections({s});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Title, "extra");
  EXPECT_EQ(out[0].Payload.at("password"), "[REDACTED]");
  EXPECT_EQ(out[0].Endpoint.find("abc"), std::string::npos);
  api::ImageHostFeedback f;
  f.SelectedHost = "imgbox";
  f.Warnings = {{"ptpimg", "upload of /home/u/a.png failed"}};
  auto g = sanitizeDryRunImageHostFeedback(f);
  EXPECT_EQ(g.SelectedHost, "imgbox");
  EXPECT_EQ(g.Warnings[0].Host, "ptpimg");
  // Warnings about images are free text that can hold a local path, so the message is masked while
  // the host's name is left readable.
  EXPECT_EQ(g.Warnings[0].Message.find("/home/u"), std::string::npos);
  api::TrackerDryRunEntry e;
  // The label is compared without regard to case and spaces. The first torrent has false as its
  // third value and is passed over, so the second one's path is returned, trimmed.
  e.Files = {{" Torrent ", " /a ", false}, {"TORRENT", " /b ", true}};
  EXPECT_EQ(trackerDryRunTorrentPath(e), "/b");
}

// A dry run whose description groups' preparation re-hosted the pictures: its entries then reuse
// them, and must say they were uploaded, in numbers, once per host.
TEST(TrackerDryRunTest, EntriesSayWhatTheRunUploaded) {
  // The message names the tracker, so a message that was left alone can be told from one that was
  // rewritten.
  auto entry = [](std::string tracker, std::string host, std::string status, bool reuploaded = false) {
    api::TrackerDryRunEntry e;
    e.Tracker = std::move(tracker);
    e.ImageHost.SelectedHost = std::move(host);
    e.ImageHost.Status = std::move(status);
    e.ImageHost.Reuploaded = reuploaded;
    e.ImageHost.Message = "Using imgbb screenshots for " + e.Tracker + ".";
    return e;
  };
  // Five situations: two trackers sharing a host, one of them with an untidy spelling, a host that
  // is missing from the counts, a host with a count of zero, and an entry that already reports its
  // own upload.
  std::vector<api::TrackerDryRunEntry> entries = {entry("AITHER", "imgbb", "reused"), entry("LDU", " ImgBB ", "reused"),
                                                  entry("PTP", "pixhost", "reused"), entry("BLU", "ptpimg", "reused"),
                                                  entry("HDB", "hdb", "reuploaded", true)};
  // The counts belong to the host for the whole run. Both trackers on "imgbb" therefore say 3,
  // since they share the same three pictures and nothing was sent twice.
  sayDryRunImageUploads(entries, {{"imgbb", 3}, {"ptpimg", 0}, {"hdb", 2}});
  for (size_t i : {0u, 1u}) {
    EXPECT_EQ(entries[i].ImageHost.Status, "reuploaded") << entries[i].Tracker;
    EXPECT_TRUE(entries[i].ImageHost.Reuploaded);
    EXPECT_EQ(entries[i].ImageHost.Message, "Uploaded 3 screenshots to imgbb for this dry run.");
  }
  // Nothing sent to its host: the reuse stands.
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(entries[i].ImageHost.Status, "reused") << entries[i].Tracker;
    EXPECT_FALSE(entries[i].ImageHost.Reuploaded);
  }
  EXPECT_EQ(entries[4].ImageHost.Message, "Using imgbb screenshots for HDB.") << "an entry that said it uploaded is kept";
}

// ---------------------------------------------------------------------------------------------
// Description builder

TEST(DescriptionBuilderTest, GroupFromADescription) {
  TestFunctions fns;
  api::DescriptionOverride o;
  o.GroupKey = "unit3d";
  o.Description = "  mine  ";
  o.Trackers = {"BLU"};
  // Edits are matched by their trackers. This one belongs to "BLU" alone, which is the tracker
  // that desc() below gives to each group.
  StoredDescriptionEdits overrides = storedDescriptionEdits({o}, fns);
  // The text is expected in both the plain and the raw field, and the HTML likewise in both of its
  // fields.
  struct Case {
    const char* name;
    api::PreparationDescription d;
    const StoredDescriptionEdits* overrides;
    std::string text, html;
    bool marked;
  };
  auto desc = [](std::string key, std::string text, std::string raw, std::string html) {
    api::PreparationDescription d;
    d.Trackers = {"BLU"};
    d.GroupKey = std::move(key);
    d.Description = std::move(text);
    d.RawDescription = std::move(raw);
    d.DescriptionHTML = std::move(html);
    return d;
  };
  auto marked = [](api::PreparationDescription d) {
    d.HasOverride = true;
    return d;
  };
  StoredDescriptionEdits none;
  // The text is the stored edit if there is one, then the service's text, then its raw text. HTML
  // that came along is kept only beside the service's own text; with an edit it would show the old
  // words, so it is rendered again. With no text at all there is neither HTML nor an override
  // mark.
  const std::vector<Case> cases = {
      {"raw when blank", desc("ptp", " ", " raw ", ""), &none, "raw", "<p>raw</p>", false},
      {"given html kept", desc("ptp", "", "raw", "<i>h</i>"), &none, "raw", "<i>h</i>", false},
      {"override fills a blank", desc(" UNIT3D ", "", "", "<x>"), &overrides, "mine", "<p>mine</p>", true},
      {"nothing at all", desc("ptp", "", "", "<x>"), &none, "", "", false},
      // A stored edit is the group's text until the user resets it, whatever the service built.
      {"stored edit wins over the service text", desc("unit3d", "theirs", "", "<i>theirs</i>"), &overrides, "mine",
       "<p>mine</p>", true},
      {"the service's own mark over its text", marked(desc("ptp", "theirs", "", "")), &none, "theirs",
       "<p>theirs</p>", true},
      {"no mark over no text", marked(desc("ptp", "", "", "")), &none, "", "", false},
  };
  for (const auto& c : cases) {
    auto g = buildDescriptionBuilderGroup(*c.overrides, c.d, fns);
    EXPECT_EQ(g.Description, c.text) << c.name;
    EXPECT_EQ(g.RawDescription, c.text) << c.name;
    EXPECT_EQ(g.DescriptionHTML, c.html) << c.name;
    EXPECT_EQ(g.RawDescriptionHTML, c.html) << c.name;
    EXPECT_EQ(g.HasOverride, c.marked) << c.name;
  }
  EXPECT_EQ(buildDescriptionBuilderGroup(none, desc(" UNIT3D ", "", "", ""), fns).GroupKey, "unit3d");
  api::PreparationDescription byTracker;
  byTracker.Trackers = {"BLU", "AITHER"};
  // Without a key the group is named after its first tracker, in lower case.
  EXPECT_EQ(buildDescriptionBuilderGroup(none, byTracker, fns).GroupKey, "blu");
}

// A key stored before an edit kept its trackers names them only when nothing else can be meant.
TEST(DescriptionBuilderTest, TrackersAGroupKeyNames) {
  TestFunctions fns({"AITHER", "LDU", "PTP", "BLU"});
  // A key such as "unit3d|ldu+aither|global" names its trackers in the middle part, and they come
  // back sorted and in upper case. The bare "unit3d" stands for a family of trackers and names
  // none. One unknown name, as in "aither+nope", voids the answer as a whole, because half a list
  // would put the edit on the wrong group.
  struct Case {
    std::string key;
    Names want;
  } cases[] = {
      {"ptp", {"PTP"}},
      {" PTP ", {"PTP"}},
      {"unit3d", {}},
      {"unit3d|imgbox|global", {}},
      {"unit3d|ldu+aither|global", {"AITHER", "LDU"}},
      {"unit3d|aither|tracker:aither", {"AITHER"}},
      {"aither|blocked|image-host", {"AITHER"}},
      {"unit3d|aither+nope|global", {}},
      {"nope", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(trackersNamedByGroupKey(c.key, fns), c.want) << c.key;
}

// The set of trackers identifies an edit, not the key it was saved under, since keys change with
// the image host and with blocked pictures.
TEST(DescriptionBuilderTest, AnEditGoesToTheGroupOfItsTrackersWhateverItIsCalledNow) {
  TestFunctions fns({"FRIKI", "LDU"});
  api::DescriptionOverride o;
  o.GroupKey = "unit3d";
  o.Description = "mine";
  o.Trackers = {"FRIKI"};
  const StoredDescriptionEdits edits = storedDescriptionEdits({o}, fns);
  EXPECT_NE(descriptionEditForGroup(edits, {" friki"}), nullptr);
  // The sets have to be equal. A group that merely contains the edit's tracker does not get it, or
  // the text would also go out to a tracker it was not written for.
  EXPECT_EQ(descriptionEditForGroup(edits, {"FRIKI", "LDU"}), nullptr);
  EXPECT_EQ(descriptionEditForGroup(edits, {"LDU"}), nullptr);
  // Pictures blocked, or another image host: the same tracker alone still gets it, offered nothing.
  for (const char* key : {"friki|blocked|image-host", "unit3d|imgbox|global"}) {
    api::PreparationDescription d;
    d.GroupKey = key;
    d.Trackers = {"FRIKI"};
    std::vector<api::DescriptionBuilderGroup> groups{buildDescriptionBuilderGroup(edits, d, fns)};
    EXPECT_EQ(groups[0].Description, "mine") << key;
    EXPECT_TRUE(groups[0].HasOverride) << key;
    EXPECT_TRUE(offerOtherDescriptionEdits(groups, edits, fns).empty()) << key;
    EXPECT_TRUE(groups[0].OtherEdits.empty()) << key;
  }
}

TEST(DescriptionBuilderTest, FullPreviewAppliesOverrides) {
  PreviewHarness h;
  api::PreparationDescription d;
  d.GroupKey = "unit3d";
  d.Trackers = {"BLU"};
  h.trackers->preparation.Descriptions = {d};
  api::DescriptionOverride o;
  o.SourcePath = h.release;
  // The stored key is in upper case and the service's group in lower case; the edit must reach the
  // group all the same.
  o.GroupKey = "UNIT3D";
  o.Description = "my text";
  o.Trackers = {"BLU"};
  h.repo->overridesByKey[{h.release, "UNIT3D"}] = o;
  auto r = h.core->FetchDescriptionBuilderPreview(h.ctx(), h.request("gui", {"BLU"}));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Groups.size(), 1u);
  EXPECT_EQ(r->Groups[0].Description, "my text");
  EXPECT_TRUE(r->Groups[0].HasOverride);
  // The fresh "gui" record was cached for the next identical request.
  ASSERT_TRUE(h.entry());
  ASSERT_TRUE(h.core->FetchDescriptionBuilderPreview(h.ctx(), h.request("gui", {"BLU"})));
  // One preparation for two previews: the second found the record of the first, as its request
  // carries the same overrides.
  EXPECT_EQ(h.metadata->prepared.size(), 1u);

  h.trackers->prepareErr = errors::New("no adapter");
  auto failed = h.core->FetchDescriptionBuilderPreview(h.ctx(), h.request("gui", {"BLU"}));
  EXPECT_EQ(failed.error().Message(), "core: no adapter");
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kError, "core: description builder preparation failed source="));

  // The tracker service still fails from the step before, yet this error is the one returned. The
  // edits are therefore read before the descriptions are built.
  h.repo->overridesErr = errors::New("locked");
  EXPECT_EQ(h.core->FetchDescriptionBuilderPreview(h.ctx(), h.request("gui", {"BLU"})).error().Message(),
            "core: description override: locked");
}

// A page that asks before its overrides are back (a reload) must not cost the release its preview:
// the record of the preparation alone is answered, never cached over the preview's, and never
// offered as a preview itself.
TEST(DescriptionBuilderTest, APreparationAloneNeverReplacesThePreview) {
  PreviewHarness h;
  auto withIds = h.request("gui", {"BLU"});
  withIds.ExternalIDOverrides.TMDBID = 603;
  withIds.ExternalIDOverrides.IMDBID = 133093;
  ASSERT_TRUE(h.core->FetchMetadataPreview(h.ctx(), withIds));
  // Remembered so that the loop can check that neither call replaces the entry with one signed for
  // a request without ids.
  const std::string previewed = h.entry()->signature;

  for (bool preparation : {false, true}) {
    SCOPED_TRACE(preparation ? "preparation preview" : "description builder");
    size_t before = h.metadata->prepared.size();
    // The same release and trackers, but without the ids, so its signature differs from that of
    // the preview.
    auto bare = h.request("gui", {"BLU"});
    if (preparation) {
      ASSERT_TRUE(h.core->FetchPreparationPreview(h.ctx(), bare));
    } else {
      ASSERT_TRUE(h.core->FetchDescriptionBuilderPreview(h.ctx(), bare));
    }
    // Without the ids the request finds no record of its own and prepares one...
    EXPECT_EQ(h.metadata->prepared.size(), before + 1);
    // ...which leaves the preview's in place, for the steps that run with the ids.
    auto e = h.entry();
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->prepareOnly);
    EXPECT_EQ(e->signature, previewed);
    // The call succeeds in either case; the second part of its answer says whether a usable record
    // was found, so both have to be checked.
    auto exported = h.core->ExportGUICachedPreparedMeta(h.ctx(), withIds);
    ASSERT_TRUE(exported && exported->second);
    EXPECT_EQ(exported->first.ExternalIDOverrides.TMDBID, std::optional<int64_t>(603));
    auto shown = h.core->CachedMetadataPreviewOf(h.ctx(), h.release);
    ASSERT_TRUE(shown && shown->has_value());
    EXPECT_EQ((*shown)->ExternalIDOverrides.IMDBID, std::optional<int64_t>(133093));
  }

  // With no preview held, the record is cached for the next identical request, but it is no preview.
  PreviewHarness fresh;
  ASSERT_TRUE(fresh.core->FetchDescriptionBuilderPreview(fresh.ctx(), fresh.request("gui", {"BLU"})));
  auto e = fresh.entry();
  ASSERT_TRUE(e);
  // This mark keeps the two kinds of record apart. The calls below answer as if nothing were held,
  // although the entry is there.
  EXPECT_TRUE(e->prepareOnly);
  auto none = fresh.core->CachedMetadataPreviewOf(fresh.ctx(), fresh.release);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  // Nor does it seed a run core: a dry run or an upload over it would miss the analyser's facts.
  auto unseeded = fresh.core->ExportGUICachedPreparedMeta(fresh.ctx(), fresh.request("gui", {"BLU"}));
  ASSERT_TRUE(unseeded);
  EXPECT_FALSE(unseeded->second);
  // Built again, for the same trackers and for others (the refresh of the cached record), it stays
  // what it is: a record of the preparation alone.
  for (const std::vector<std::string>& trackers : {std::vector<std::string>{"BLU"}, std::vector<std::string>{"BLU", "AITHER"}}) {
    ASSERT_TRUE(fresh.core->FetchDescriptionBuilderPreview(fresh.ctx(), fresh.request("gui", trackers)));
    EXPECT_TRUE(fresh.entry()->prepareOnly);
    auto still = fresh.core->CachedMetadataPreviewOf(fresh.ctx(), fresh.release);
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->has_value());
    auto again = fresh.core->ExportGUICachedPreparedMeta(fresh.ctx(), fresh.request("gui", trackers));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->second);
  }
  // A preview then replaces it.
  ASSERT_TRUE(fresh.core->FetchMetadataPreview(fresh.ctx(), fresh.request("gui", {"BLU"})));
  // The preview is allowed to overwrite such a record, while the reverse is not. From here on the
  // entry can be shown and exported.
  EXPECT_FALSE(fresh.entry()->prepareOnly);
  auto seeded = fresh.core->ExportGUICachedPreparedMeta(fresh.ctx(), fresh.request("gui", {"BLU"}));
  ASSERT_TRUE(seeded && seeded->second);
  auto shown = fresh.core->CachedMetadataPreviewOf(fresh.ctx(), fresh.release);
  ASSERT_TRUE(shown && shown->has_value());
}

// Without a metadata service nothing can be prepared, so the stored edits are all that can be
// listed. With none stored either, the error is returned.
TEST(DescriptionBuilderTest, WithoutMetadataServiceListsTheOverrides) {
  PreviewHarness h(nullptr, false);
  auto r = h.core->FetchDescriptionBuilderPreview(h.ctx(), h.request("gui", {"BLU"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "core: metadata service not configured");
  for (std::string key : {"ptp", "acm"}) {
    api::DescriptionOverride o;
    o.GroupKey = key;
    o.Description = key + " text";
    h.repo->overridesByKey[{h.release, key}] = o;
  }
  r = h.core->FetchDescriptionBuilderPreview(h.ctx(), h.request("gui", {"BLU"}));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Groups.size(), 2u);
  // Stored as "ptp" and then "acm", listed by key, so "acm" comes first.
  EXPECT_EQ(r->Groups[0].GroupKey, "acm");
  EXPECT_EQ(r->Groups[0].RawDescription, "acm text");
  EXPECT_EQ(r->Groups[0].RawDescriptionHTML, "<p>acm text</p>");
  EXPECT_TRUE(r->Groups[0].HasOverride);
  // Only the raw fields are filled in this listing. The other one stays empty because no
  // description was built.
  EXPECT_TRUE(r->Groups[0].Description.empty());
  // Outside "gui" mode the metadata service is required up front.
  EXPECT_EQ(h.core->FetchDescriptionBuilderPreview(h.ctx(), h.request("cli", {"BLU"})).error().Message(),
            "core: metadata service not configured");
  // The group preview answers from the override of its key.
  auto req = h.request("gui", {"PTP"});
  auto g = h.core->FetchDescriptionBuilderGroupPreview(h.ctx(), req);
  ASSERT_TRUE(g) << g.error().Message();
  // No group was named in the request, so its key is worked out from the tracker.
  EXPECT_EQ(g->GroupKey, "ptp");
  EXPECT_EQ(g->Trackers, Names{"PTP"});
  EXPECT_TRUE(g->HasOverride);
}

// The key is the group named in the request if there is one, or else the group its tracker belongs
// to: "unit3d" for "BLU", while "ACM" and "PTP" have their own. In the last case the named " PTP "
// wins over the tracker "BLU".
TEST(DescriptionBuilderTest, GroupPreviewFindsItsKey) {
  struct Case {
    std::string group;
    Names trackers;
    std::string wantKey;
  };
  for (const auto& c : std::vector<Case>{{"", {"BLU"}, "unit3d"}, {"", {"ACM"}, "acm"}, {"", {"PTP"}, "ptp"},
                                          {" PTP ", {"BLU"}, "ptp"}}) {
    SCOPED_TRACE(c.wantKey);
    PreviewHarness h;
    api::PreparationDescription d;
    // The service spells the key in upper case here, to check that the comparison ignores case.
    d.GroupKey = c.wantKey == "ptp" ? "PTP" : c.wantKey;
    d.RawDescription = "text";
    api::PreparationDescription other;
    other.GroupKey = "zzz";
    // An unrelated group comes first, so an answer that simply took the first one would fail.
    h.trackers->preparation.Descriptions = {other, d};
    auto req = h.request("gui", c.trackers);
    req.DescriptionOverrideGroup = c.group;
    auto g = h.core->FetchDescriptionBuilderGroupPreview(h.ctx(), req);
    ASSERT_TRUE(g) << g.error().Message();
    EXPECT_EQ(g->GroupKey, c.wantKey);
    EXPECT_EQ(g->RawDescription, "text");
  }
  PreviewHarness h;
  auto req = h.request("gui", {"BLU"});
  EXPECT_EQ(h.core->FetchDescriptionBuilderGroupPreview(h.ctx(), req).error(), ErrNotFound);
  req.Trackers.clear();
  // Neither a tracker nor a group is given. Unlike the full preview this call does not fall back
  // on the default trackers, as it could not tell which group is meant.
  EXPECT_EQ(h.core->FetchDescriptionBuilderGroupPreview(h.ctx(), req).error(), ErrInvalidInput);
  req.Trackers = {"ANT"};
  req.DescriptionOverrideGroup = "unit3d";
  // A group is named but the tracker is not in the catalog, so no tracker is left to build for.
  // That is a success with an empty group, not an error.
  auto empty = h.core->FetchDescriptionBuilderGroupPreview(h.ctx(), req);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->GroupKey.empty());
}

// The settings ask for a logo and the prepared record has none, so the builder runs the provider
// step to get one. This is more than a plain preparation, and the entry is marked as refreshed.
TEST(DescriptionBuilderTest, MissingLogoFetchesAndCachesRefreshed) {
  PreviewHarness h([](config::Config& c) { c.Description.AddLogo = true; });
  auto req = h.request("gui", {"BLU"});
  ASSERT_TRUE(h.core->FetchDescriptionBuilderPreview(h.ctx(), req));
  EXPECT_EQ(std::count(h.metadata->steps.begin(), h.metadata->steps.end(), "external-ids"), 1);
  auto e = h.entry();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->requestRefreshed);
  EXPECT_EQ(e->signature, requestOverrideSignature(req, h.release));
  ASSERT_TRUE(h.core->FetchDescriptionBuilderPreview(h.ctx(), req));
  // The fake supplies no logo, yet the second call does not prepare again: the record is found by
  // its signature.
  EXPECT_EQ(h.metadata->prepared.size(), 1u);
}

// Some trackers need the Brazilian Portuguese texts of TMDB. A set with a missing part counts as
// absent: title and overview alone still call for a fetch for "BT", and adding the genres ends the
// need. "PTP" does not ask for them at all.
TEST(DescriptionBuilderTest, PTBRTextsFetchedWithTheResolvedTrackers) {
  PreviewHarness h;
  auto meta = preparedFrom(h.request());
  meta.Trackers = {"BLU"};
  meta.ExternalMetadata.TMDB = api::TMDBMetadata{};
  api::TMDBLocalizedData pt;
  pt.Title = "Título";
  pt.Overview = "Sinopse";  // no genres
  meta.ExternalMetadata.TMDB->Localized["pt-BR"] = pt;
  EXPECT_TRUE(descriptionBuilderNeedsPTBRMetadata({"BT"}, meta, *h.functions));
  EXPECT_FALSE(descriptionBuilderNeedsPTBRMetadata({"PTP"}, meta, *h.functions));
  pt.Genres = "Drama";
  auto complete = meta;
  complete.ExternalMetadata.TMDB->Localized["pt-BR"] = pt;
  EXPECT_FALSE(descriptionBuilderNeedsPTBRMetadata({"BT"}, complete, *h.functions));

  // The fetch has to run for the trackers of this preview, "BT", because they decide which texts
  // are fetched.
  auto out = h.core->ensureDescriptionBuilderMetadata(Context::Background(), h.release, {"BT"}, h.request("cli"), meta);
  ASSERT_TRUE(out);
  ASSERT_EQ(h.metadata->resolvedTrackers.size(), 1u);
  EXPECT_EQ(h.metadata->resolvedTrackers[0], Names{"BT"});
  // The trackers were swapped only for the fetch. The record that comes back has its own list
  // again, or later steps would work for the wrong trackers.
  EXPECT_EQ(out->Trackers, Names{"BLU"});
  EXPECT_FALSE(h.entry());  // not "gui": nothing cached

  api::PreparedMetadata tv;
  tv.SourcePath = "/x";
  EXPECT_FALSE(descriptionBuilderEpisodeLike(tv));
  // Spaces and case in the category do not matter, and it is enough by itself to treat the record
  // as an episode.
  tv.Release.Category = " tv ";
  EXPECT_TRUE(descriptionBuilderEpisodeLike(tv));
  config::Config cfg;
  cfg.Description.EpisodeOverview = true;
  EXPECT_TRUE(descriptionBuilderNeedsExternalMetadata({}, cfg, tv, *h.functions));
  // With the overview known the setting has nothing left to fetch, so the provider step is not
  // needed.
  tv.EpisodeOverview = "known";
  EXPECT_FALSE(descriptionBuilderNeedsExternalMetadata({}, cfg, tv, *h.functions));
}

// Groups sent along with the request are the final word, since the user has seen and edited them.
// Only when the field is absent are they built from the tracker service.
TEST(DescriptionBuilderTest, CanonicalGroups) {
  PreviewHarness h;
  api::DescriptionBuilderGroup given;
  given.GroupKey = "g";
  // A tracker the request does not name, to show that the given groups are not filtered or
  // rebuilt.
  given.Trackers = {"OLD"};
  auto req = h.request("gui", {"BLU"});
  req.DescriptionGroups = std::vector<api::DescriptionBuilderGroup>{given};
  auto meta = preparedFrom(h.request());
  auto groups = h.core->resolveCanonicalDescriptionGroups(Context::Background(), meta, req);
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, std::vector<api::DescriptionBuilderGroup>{given});
  EXPECT_TRUE(h.trackers->prepareCalls.empty());

  // The field is optional: reset means not given, which is different from an empty list.
  req.DescriptionGroups.reset();
  api::PreparationDescription d;
  d.GroupKey = "unit3d";
  d.RawDescription = "x";
  h.trackers->preparation.Descriptions = {d};
  meta.BlockedTrackers = {{"BLU", {"dupe"}}};
  // For a dry run the service is handed the record without its blocked trackers, so a tracker
  // blocked as a duplicate still gets its description.
  req.Options.DryRun = true;
  groups = h.core->resolveCanonicalDescriptionGroups(Context::Background(), meta, req);
  ASSERT_TRUE(groups) << groups.error().Message();
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ((*groups)[0].Description, "x");
  EXPECT_TRUE(h.trackers->prepareMeta.BlockedTrackers.empty());
  // No known tracker remains, so the list is empty and the call succeeds, as in the other
  // previews.
  req.Trackers = {"ANT"};
  groups = h.core->resolveCanonicalDescriptionGroups(Context::Background(), meta, req);
  ASSERT_TRUE(groups);
  EXPECT_TRUE(groups->empty());
}

}  // namespace
}  // namespace pomex::guishared::coretests
