/*
 * Exercises the core's duplicate check against fake services, and the purge of stored content when
 * new external ids are given. Tests that call CheckDupes build a DupeHarness, seed the held record
 * with cache() where one is needed, run the check, then read the result, what the fakes recorded
 * and the record the core stored back. The harness shares its fakes with the core, so their
 * answers must be set before the call. The purge test runs on a real core in a temporary data root
 * instead, one table row per scenario.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "api/progress.h"
#include "base/error.h"
#include "core/core.h"
#include "core/dupes_internal.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;

// Members are built in order, so the journal must stay above the fakes that take its address. The
// reporter made by ctx() captures this: the harness must outlive the check, and updates of several
// checks pile up in progress.
struct DupeHarness {
  testing::TempDataRoot root;
  Journal journal;
  std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
  std::shared_ptr<FakeClients> clients = std::make_shared<FakeClients>(&journal);
  std::shared_ptr<FakeDupes> dupes = std::make_shared<FakeDupes>(&journal);
  std::shared_ptr<FakeTrackerAuth> auth = std::make_shared<FakeTrackerAuth>();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<Core> core;
  std::string release;
  std::vector<api::DupeProgressUpdate> progress;

  DupeHarness() {
    auto cfg = ValidSettings(root.Root());
    // The requests below name no trackers, so a check falls back to these three, and their order
    // shows in the lists of searched names.
    cfg.Trackers.DefaultTrackers = {"BLU", "PTP", "HDB"};
    CoreOptions opts;
    opts.Config = ConfigFrom(cfg);
    opts.Factory = RealFactory();
    opts.Logger = logger;
    opts.Repository = std::make_shared<FakeRepository>();
    opts.Services.Metadata = metadata;
    opts.Services.Clients = clients;
    opts.Services.Dupes = dupes;
    opts.Services.TrackerAuth = auth;
    core = *NewWithContext(Context::Background(), opts);
    fs::path dir = root.Root().parent_path() / "media" / "Rel";
    WriteFile(dir / "a.mkv", 10);
    release = dir.string();
  }
  Context ctx() {
    return api::WithDupeProgressReporter(Context::Background(),
                                         [this](const api::DupeProgressUpdate& u) { progress.push_back(u); });
  }
  api::Request request(std::string mode) {
    api::Request r;
    r.Paths = {release};
    r.Mode = std::move(mode);
    return r;
  }
  // Stands in for the metadata preview: without a held record a "gui" check is refused. The record
  // comes by value so that SourcePath can be made to agree with the key it is stored under.
  void cache(api::PreparedMetadata m) {
    m.SourcePath = release;
    core->storeDupeCacheEntry(release, m, {}, "", false);
  }
};

TEST(CheckDupesTest, GUIModeNeedsPreview) {
  DupeHarness h;
  auto res = h.core->CheckDupes(h.ctx(), h.request("gui"));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "core: dupe check requires metadata preview");
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "core: dupe check blocked err=core: dupe check requires"));
  EXPECT_FALSE(h.core->getDupeCache(h.release, "").second);
}

TEST(CheckDupesTest, PathErrors) {
  DupeHarness h;
  api::Request empty;
  auto res = h.core->CheckDupes(h.ctx(), empty);
  ASSERT_FALSE(res);
  EXPECT_TRUE(errors::Is(res.error(), ErrInvalidInput));
  auto two = h.request("gui");
  fs::path other = fs::path(h.release).parent_path() / "Other";
  // The second folder really exists, so the refusal comes from there being two releases, not from
  // a missing path.
  fs::create_directories(other);
  two.Paths.push_back(other.string());
  res = h.core->CheckDupes(h.ctx(), two);
  ASSERT_FALSE(res);
  EXPECT_TRUE(errors::Is(res.error(), ErrInvalidInput));
  EXPECT_TRUE(h.journal.calls.empty());
}

// PTP and HDB are both matched and removed, so only BLU is searched. The two come back folded into
// one result with a sorted label, which makes two results in all; the case of "ptp" does not
// matter.
TEST(CheckDupesTest, PathedTrackersAreLeftOutAndFolded) {
  DupeHarness h;
  api::PreparedMetadata m;
  m.MatchedTrackers = {"ptp", "HDB"};
  m.TrackersRemove = {"PTP", "HDB"};
  h.cache(m);
  api::DupeCheckResult blu;
  blu.Tracker = "BLU";
  blu.HasDupes = true;
  blu.Match.MatchedDownload = "https://blu/dl/1";
  h.dupes->summary.Results = {blu};
  auto res = h.core->CheckDupes(h.ctx(), h.request("gui"));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(h.dupes->checked, (std::vector<std::string>{"BLU"}));
  ASSERT_EQ(res->Results.size(), 2u);
  EXPECT_EQ(res->Results[1].Tracker, "HDB, PTP");
  auto cached = h.core->getDupeCache(h.release, "").first;
  EXPECT_EQ(cached.BlockedTrackers.at("BLU"), (std::vector<std::string>{"dupe"}));
  EXPECT_EQ(cached.BlockedTrackers.at("PTP"), (std::vector<std::string>{"dupe"}));
  // Only the BLU hit carries a download link. The pathed trackers are blocked as dupes but add no
  // torrent, hence one entry and not three.
  ASSERT_EQ(cached.CrossSeedTorrents.size(), 1u);

  // A dry run searches them like any other tracker and adds no pathed result.
  auto dry = h.request("gui");
  dry.Options.DryRun = true;
  res = h.core->CheckDupes(h.ctx(), dry);
  ASSERT_TRUE(res);
  EXPECT_EQ(h.dupes->checked, (std::vector<std::string>{"BLU", "PTP", "HDB"}));
  EXPECT_EQ(res->Results.size(), 1u);
}

// HDB has no login capability listed, so it is searched without being validated. BLU passes
// although its state has blanks around it; PTP has a state too, but also an error, and is skipped.
TEST(CheckDupesTest, PreflightSkipsTrackersWithoutReadyLogin) {
  DupeHarness h;
  h.cache({});
  api::TrackerAuthCapability managed;
  managed.SupportsLogin = true;
  for (auto id : {"BLU", "PTP"}) {
    managed.TrackerID = id;
    h.auth->caps.push_back(managed);
  }
  api::TrackerAuthStatus ok;
  ok.State = " has_cookies ";
  api::TrackerAuthStatus bad;
  bad.State = "Configured";
  bad.Message = "Login expired";
  // The message and the last error differ only in case, so the skip reason below gives the text
  // once.
  bad.LastError = "login expired";
  h.auth->statuses = {{"BLU", ok}, {"PTP", bad}};
  auto res = h.core->CheckDupes(h.ctx(), h.request("gui"));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(h.auth->validated, (std::vector<std::string>{"BLU", "PTP"}));
  EXPECT_EQ(h.dupes->checked, (std::vector<std::string>{"BLU", "HDB"}));
  ASSERT_EQ(res->Results.size(), 1u);
  EXPECT_EQ(res->Results[0].Tracker, "PTP");
  EXPECT_EQ(res->Results[0].SkipReason, "tracker auth not ready: Login expired; configure tracker auth and retry");
  EXPECT_EQ(res->Results[0].SkipCode, "tracker_auth_not_ready");
  std::vector<std::string> seen;
  for (const auto& u : h.progress) seen.push_back(u.Tracker + ":" + u.Status);
  // Both logins are announced before either outcome: first "running" for each, then "queued" or
  // "skipped" in the same order. HDB needs no login check and reports nothing here.
  EXPECT_EQ(seen, (std::vector<std::string>{"BLU:running", "PTP:running", "BLU:queued", "PTP:skipped"}));
  // A skipped tracker is blocked by the dupe reason.
  EXPECT_EQ(h.core->getDupeCache(h.release, "").first.BlockedTrackers.count("PTP"), 1u);
}

// The reason is a fixed start, the detail found in the status, and a hint on what to do. Message
// and last error are joined as "a: b"; a status with no detail drops the colon before the hint.
TEST(CheckDupesTest, SkipReasons) {
  struct Case {
    api::TrackerAuthStatus status;
    std::string want;
  };
  api::TrackerAuthStatus twoFA;
  twoFA.Needs2FA = true;
  api::TrackerAuthStatus state;
  state.State = " missing ";
  api::TrackerAuthStatus both;
  both.Message = "a";
  both.LastError = "b";
  api::TrackerAuthStatus hinted;
  // The hint is already in this text, in other letter case, so it is not added again.
  hinted.Message = "Please CONFIGURE TRACKER AUTH AND RETRY";
  const Case cases[] = {
      {twoFA, "tracker auth not ready: manual 2FA required; configure tracker auth and retry"},
      {state, "tracker auth not ready: missing; configure tracker auth and retry"},
      {both, "tracker auth not ready: a: b; configure tracker auth and retry"},
      {hinted, "tracker auth not ready: Please CONFIGURE TRACKER AUTH AND RETRY"},
      {{}, "tracker auth not ready; configure tracker auth and retry"},
  };
  for (const auto& c : cases) EXPECT_EQ(guiTrackerAuthSkipReason(c.status), c.want);
}

// The empty cache that blocks a "gui" check does not block a "cli" one, which goes on to prepare
// the record and so reaches the metadata service.
TEST(CheckDupesTest, CLIModeWithoutCacheTakesTheFullRoad) {
  DupeHarness h;
  auto res = h.core->CheckDupes(h.ctx(), h.request("cli"));
  ASSERT_FALSE(res);
  // The fake metadata service cannot prepare: the full road was taken.
  EXPECT_EQ(res.error().Message(), "core: not implemented");
}

// Ids given at a preview purge what was made with other ids, and nothing made with the same. Before
// the first lookup stores the release's ids, the record held of it (whichever call prepared it: a
// description build or a dry run that failed after, say) holds the ids its frames were made with.
TEST(IdOverridePurgeTest, KeepsWhatTheSameIdsMade) {
  using Kind = internal::cachedRecordKind;
  // The stored id decides when there is one, then the held record's asked id, then its found id;
  // content is kept when that id equals the 550 given below. With 603 asked and 550 found the row
  // is purged, because the asked id comes first. With 603 stored, a held record that asked for 550
  // changes nothing.
  struct Case {
    const char* road;
    std::optional<int64_t> stored;  // the TMDB id a lookup stored, none when no lookup ran
    bool held;                      // a record of the release is held
    std::optional<int64_t> asked;   // the held record's TMDB id asked for
    int64_t found;                  // and the one its lookup found
    // The first two rows differ only in this and are both kept, so there the kind of the held
    // record does not sway the purge.
    Kind kind;
    bool kept;
  };
  const Case cases[] = {
      {"a failed description build held its preparation", std::nullopt, true, 550, 0, Kind::preparation, true},
      {"a failed dry run held its record", std::nullopt, true, 550, 0, Kind::inherit, true},
      {"a description build whose lookup found the ids", std::nullopt, true, std::nullopt, 550, Kind::inherit, true},
      {"a record asked for other ids", std::nullopt, true, 603, 550, Kind::preparation, false},
      {"a record made without ids", std::nullopt, true, std::nullopt, 0, Kind::preparation, false},
      {"nothing held before the first preview", std::nullopt, false, std::nullopt, 0, Kind::inherit, false},
      {"the same ids stored", 550, false, std::nullopt, 0, Kind::inherit, true},
      {"other ids stored", 603, false, std::nullopt, 0, Kind::inherit, false},
      {"stored ids before a held record", 603, true, 550, 0, Kind::preparation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    testing::TempDataRoot root;
    auto made = RealCoreIn(root.Root());
    ASSERT_TRUE(made) << made.error().Message();
    auto core = *made;
    auto& repo = *core->repository();
    const Context ctx;
    const std::string release = "/m/Film.mkv";
    const std::string frame = (root.Root() / "tmp" / "Film.mkv" / "Film.mkv-00-ss_00001000.png").string();
    api::FileMetadata row;
    row.Path = release;
    row.Title = "Film";
    ASSERT_TRUE(repo.Save(ctx, row));
    ASSERT_TRUE(repo.SaveScreenshot(
        ctx, {release, frame, 1, 24, 1920, 1080, std::string(api::kScreenshotPurposeFinal), Time::Now().UTC()}));
    ASSERT_TRUE(repo.SaveFinalSelections(
        ctx, release, {{release, frame, 0, std::string(api::kSelectionSourceGenerated), Time::Now().UTC()}}));
    if (c.stored) {
      api::ExternalIDs ids;
      ids.SourcePath = release;
      ids.TMDBID = *c.stored;
      ASSERT_TRUE(repo.SaveExternalIDs(ctx, ids));
    }
    if (c.held) {
      api::PreparedMetadata meta;
      meta.SourcePath = release;
      meta.ExternalIDOverrides.TMDBID = c.asked;
      meta.ExternalIDs.TMDBID = c.found;
      core->storeDupeCacheEntry(release, meta, {}, "", false, c.kind);
    }
    api::ExternalIDOverrides given;
    given.TMDBID = 550;
    ASSERT_TRUE(core->resetContentForExternalOverrides(ctx, release, given));
    auto finals = repo.ListFinalSelections(ctx, release);
    ASSERT_TRUE(finals);
    EXPECT_EQ(finals->size(), c.kept ? 1u : 0u);
    auto shots = repo.ListScreenshotsByPath(ctx, release);
    ASSERT_TRUE(shots);
    EXPECT_EQ(shots->size(), c.kept ? 1u : 0u);
    EXPECT_EQ(repo.GetByPath(ctx, release).has_value(), c.kept);
    // A purge drops the record made with the old ids too; one of the same ids stays.
    EXPECT_EQ(core->heldRecordIDs(release).has_value(), c.held && c.kept);
  }
}

TEST(PathedDataTest, ApplyAndReset) {
  api::PreparedMetadata m;
  m.StoredDataFresh = true;
  api::ClientSearchResult empty;
  EXPECT_FALSE(applyPathedTorrentData(&m, empty));
  EXPECT_TRUE(m.StoredDataFresh);
  api::ClientSearchResult pathOnly;
  pathOnly.TorrentPath = " /t.torrent ";
  // Set first so that clearing it can be seen. A torrent path alone is enough for the data to be
  // applied, which also ends the record's freshness.
  m.PieceSizeConstraint = "x";
  EXPECT_TRUE(applyPathedTorrentData(&m, pathOnly));
  EXPECT_EQ(m.ClientTorrentPath, "/t.torrent");
  EXPECT_EQ(m.PieceSizeConstraint, "");
  EXPECT_FALSE(m.StoredDataFresh);
  api::PreparedMetadata c;
  // The first entry's hash is empty and the second's is blank, so the third is returned, trimmed.
  c.TrackerData.resize(3);
  c.TrackerData[1].InfoHash = "  ";
  c.TrackerData[2].InfoHash = " abc ";
  EXPECT_EQ(cachedInfoHash(c), "abc");
}

}  // namespace
}  // namespace pomex::guishared::coretests
