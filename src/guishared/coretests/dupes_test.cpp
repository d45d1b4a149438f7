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
  fs::create_directories(other);
  two.Paths.push_back(other.string());
  res = h.core->CheckDupes(h.ctx(), two);
  ASSERT_FALSE(res);
  EXPECT_TRUE(errors::Is(res.error(), ErrInvalidInput));
  EXPECT_TRUE(h.journal.calls.empty());
}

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
  ASSERT_EQ(cached.CrossSeedTorrents.size(), 1u);

  // A dry run searches them like any other tracker and adds no pathed result.
  auto dry = h.request("gui");
  dry.Options.DryRun = true;
  res = h.core->CheckDupes(h.ctx(), dry);
  ASSERT_TRUE(res);
  EXPECT_EQ(h.dupes->checked, (std::vector<std::string>{"BLU", "PTP", "HDB"}));
  EXPECT_EQ(res->Results.size(), 1u);
}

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
  EXPECT_EQ(seen, (std::vector<std::string>{"BLU:running", "PTP:running", "BLU:queued", "PTP:skipped"}));
  // A skipped tracker is blocked by the dupe reason.
  EXPECT_EQ(h.core->getDupeCache(h.release, "").first.BlockedTrackers.count("PTP"), 1u);
}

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

TEST(CheckDupesTest, CLIModeWithoutCacheTakesTheFullRoad) {
  DupeHarness h;
  auto res = h.core->CheckDupes(h.ctx(), h.request("cli"));
  ASSERT_FALSE(res);
  // The fake metadata service cannot prepare: the full road was taken.
  EXPECT_EQ(res.error().Message(), "core: not implemented");
}

TEST(PathedDataTest, ApplyAndReset) {
  api::PreparedMetadata m;
  m.StoredDataFresh = true;
  api::ClientSearchResult empty;
  EXPECT_FALSE(applyPathedTorrentData(&m, empty));
  EXPECT_TRUE(m.StoredDataFresh);
  api::ClientSearchResult pathOnly;
  pathOnly.TorrentPath = " /t.torrent ";
  m.PieceSizeConstraint = "x";
  EXPECT_TRUE(applyPathedTorrentData(&m, pathOnly));
  EXPECT_EQ(m.ClientTorrentPath, "/t.torrent");
  EXPECT_EQ(m.PieceSizeConstraint, "");
  EXPECT_FALSE(m.StoredDataFresh);
  api::PreparedMetadata c;
  c.TrackerData.resize(3);
  c.TrackerData[1].InfoHash = "  ";
  c.TrackerData[2].InfoHash = " abc ";
  EXPECT_EQ(cachedInfoHash(c), "abc");
}

}  // namespace
}  // namespace pomex::guishared::coretests
