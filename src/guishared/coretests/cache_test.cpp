/*
 * Checks the prepared-metadata cache of a Core built on fakes, and then what construction fills in
 * or refuses. The cache tests mostly build a CacheHarness, put a record in through
 * storeDupeCacheEntry or ImportPreparedMetadataForGUI, and read it back by path, signature or
 * request. The fake metadata service writes its calls to a shared journal, so an unchanged journal
 * tells a record served from the cache from one that was refreshed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/error.h"
#include "core/cache_internal.h"
#include "core/core.h"
#include "core/signature_internal.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "guishared/standins.h"
#include "paths/release.h"
#include "testing/temp_dir.h"
#include "trackers/trackerauth/service.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the core goes first, and the journal the fake
// metadata service points to and the data root outlive it. Keep that order when adding members.
struct CacheHarness {
  testing::TempDataRoot root;
  Journal journal;
  std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<Core> core;
  std::string release;

  CacheHarness() {
    CoreOptions opts;
    opts.Config = ConfigFrom(ValidSettings(root.Root()));
    opts.Factory = RealFactory();
    opts.Logger = logger;
    opts.Repository = std::make_shared<FakeRepository>();
    opts.Services.Metadata = metadata;
    core = *NewWithContext(Context::Background(), opts);
    // The release lies beside the data root, not in it, and holds a real file.
    fs::path dir = root.Root().parent_path() / "media" / "Rel";
    WriteFile(dir / "a.mkv", 10);
    release = dir.string();
  }
};

TEST(CacheTest, StoreClearAndSignatureLookup) {
  CacheHarness h;
  api::PreparedMetadata m;
  m.SourcePath = "/r";
  // A blank path is no key: the store is ignored and the lookup finds nothing.
  h.core->storeDupeCacheEntry("  ", m, {}, "", true);
  EXPECT_FALSE(h.core->getDupeCache("  ", "").second);
  h.core->storeDupeCacheEntry(" /r ", m, {}, "sig", true);
  // A clear trims first, so the padded entry stays.
  h.core->clearDupeCache(" /r ");
  EXPECT_TRUE(h.core->getDupeCache(" /r ", "").second);
  h.core->storeDupeCacheEntry("/r", m, {}, "sig", true);
  // An empty signature finds the entry whatever signature it was stored with; a given one must be
  // equal, so "sig" hits and "other" misses.
  EXPECT_TRUE(h.core->getDupeCache("/r", "").second);
  EXPECT_TRUE(h.core->getDupeCache("/r", "sig").second);
  EXPECT_FALSE(h.core->getDupeCache("/r", "other").second);
  // Trimmed to "/r", the padded path now names the entry just stored, and this time the clear
  // removes it.
  h.core->clearDupeCache(" /r ");
  EXPECT_FALSE(h.core->getDupeCache("/r", "").second);
}

// A new playlist choice leaves nothing made before it: the cached records of the disc and the
// media reports in its working folder go, for a choice stored under the disc or its BDMV folder;
// other releases keep theirs.
TEST(CacheTest, PlaylistChoiceDropsWhatWasMadeBeforeIt) {
  CacheHarness h;
  const fs::path disc = fs::path(h.release).parent_path() / "Disc";
  const fs::path tmp = h.root.Root() / "tmp";
  // Gives a release what an earlier preparation would leave: a cache entry under its path and a
  // working folder with both media reports. The lambda returns a value, so it cannot use
  // ASSERT_TRUE; it records the failure and returns an empty path instead.
  auto prepare = [&](const fs::path& release) {
    api::PreparedMetadata m;
    m.SourcePath = release.string();
    h.core->storeDupeCacheEntry(release.string(), m, {}, "", true);
    auto folder = paths::ReleaseTempDir(tmp.string(), release.string(), {});
    EXPECT_TRUE(folder) << folder.error().Message();
    if (!folder) return fs::path();
    for (std::string_view name : {paths::kMediaTextReportName, paths::kMediaJSONReportName}) {
      WriteFile(fs::path(folder->Path) / std::string(name), 3);
    }
    return fs::path(folder->Path);
  };
  // Both spellings must reach the entry stored under the disc's own path. Everything is prepared
  // anew in each pass, since the choice made in the first pass has already dropped the disc's
  // records.
  for (const std::string& selection : {(disc / "BDMV").string(), disc.string()}) {
    SCOPED_TRACE(selection);
    const fs::path work = prepare(disc);
    const fs::path other = prepare(h.release);
    ASSERT_TRUE(h.core->SavePlaylistSelection(Context::Background(), selection, {"00000.mpls"}, false));
    EXPECT_FALSE(h.core->getDupeCache(disc.string(), "").second);
    EXPECT_FALSE(fs::exists(work / std::string(paths::kMediaTextReportName)));
    EXPECT_FALSE(fs::exists(work / std::string(paths::kMediaJSONReportName)));
    // The owner file is still there: the reports are removed one by one, not the working folder
    // with them.
    EXPECT_TRUE(fs::exists(work / std::string(paths::kReleaseOwnerFile)));
    EXPECT_TRUE(h.core->getDupeCache(h.release, "").second);
    EXPECT_TRUE(fs::exists(other / std::string(paths::kMediaTextReportName)));
  }
}

TEST(CacheTest, GUILookupFallsBackOnlyWithoutExternalIDs) {
  CacheHarness h;
  api::PreparedMetadata plain;
  h.core->storeDupeCacheEntry("/r", plain, {}, "x=1", true);
  api::ExternalIDOverrides none;
  EXPECT_TRUE(h.core->getGUICachedMetaEntry("/r", "", none).second);
  // The entry was stored under "x=1", yet "other" finds it, because neither the request nor the
  // record carries external ids.
  EXPECT_TRUE(h.core->getGUICachedMetaEntry("/r", "other", none).second);
  api::ExternalIDOverrides tmdb;
  tmdb.TMDBID = 5;
  // An id in the request turns the fallback off, as the record may belong to another title; the
  // exact signature below still finds it.
  EXPECT_FALSE(h.core->getGUICachedMetaEntry("/r", "other", tmdb).second);
  EXPECT_TRUE(h.core->getGUICachedMetaEntry("/r", "x=1", tmdb).second);
  api::PreparedMetadata withIDs;
  withIDs.ExternalIDOverrides.TMDBID = 7;
  h.core->storeDupeCacheEntry("/r", withIDs, {}, "tmdb=7", true);
  // Ids in the record turn the fallback off too. Here even an empty signature misses, unlike in
  // getDupeCache, and only "tmdb=7" hits.
  EXPECT_FALSE(h.core->getGUICachedMetaEntry("/r", "", none).second);
  EXPECT_TRUE(h.core->getGUICachedMetaEntry("/r", "tmdb=7", none).second);
}

TEST(CacheTest, ResolveTakesMatchingRefreshedEntryAndRefreshesOthers) {
  CacheHarness h;
  api::Request req;
  req.Paths = {h.release};
  req.Mode = "gui";
  api::PreparedMetadata m;
  m.SourcePath = h.release;
  m.Mode = "gui";
  h.core->storeDupeCacheEntry(h.release, m, {}, "", true);
  // Mode, path and trackers agree with the record, so it is returned as it is and the journal
  // stays empty.
  auto r = h.core->resolveGUICachedPreparedMeta(Context::Background(), h.release, req);
  ASSERT_TRUE(r && r->second);
  EXPECT_TRUE(h.journal.calls.empty());
  // A request with other trackers does not match: the request is applied and stored back.
  req.Trackers = {"BLU"};
  r = h.core->resolveGUICachedPreparedMeta(Context::Background(), h.release, req);
  ASSERT_TRUE(r && r->second);
  EXPECT_EQ(h.journal.calls.size(), 1u);
  EXPECT_EQ(h.core->getDupeCache(h.release, "").first.Trackers, (std::vector<std::string>{"BLU"}));
  // A request that ignores dupes never matches and is never stored back.
  req.IgnoreDupesFor = {"BLU"};
  r = h.core->resolveGUICachedPreparedMeta(Context::Background(), h.release, req);
  ASSERT_TRUE(r && r->second);
  r = h.core->resolveGUICachedPreparedMeta(Context::Background(), h.release, req);
  // The count goes from 1 to 3: both identical calls refreshed, so the first left nothing that the
  // second could take.
  EXPECT_EQ(h.journal.calls.size(), 3u);
  // A failed refresh leaves the entry and reports the error.
  h.metadata->refreshErr = errors::New("boom");
  req.IgnoreDupesFor.clear();
  req.Trackers = {"PTP"};
  r = h.core->resolveGUICachedPreparedMeta(Context::Background(), h.release, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "core: boom");
  // The trackers are still those of the last successful refresh, not the PTP of the failed
  // request.
  EXPECT_EQ(h.core->getDupeCache(h.release, "").first.Trackers, (std::vector<std::string>{"BLU"}));
}

// A metadata service that cannot refresh (such as one not built yet) fails the resolve like any
// other refresh failure: the record is not derived locally behind its back.
TEST(CacheTest, ResolveReturnsEveryRefreshFailure) {
  // Each cause gets its own harness, so neither the journal nor the cache carries over from the
  // pass before.
  for (const Error& cause : {ErrNotImplemented, errors::New("boom")}) {
    SCOPED_TRACE(cause.Message());
    CacheHarness h;
    api::PreparedMetadata m;
    m.SourcePath = h.release;
    m.Trackers = {"BLU"};
    m.ReleaseName = "Stored Name";
    h.core->storeDupeCacheEntry(h.release, m, {}, "", false);
    h.metadata->refreshErr = cause;
    api::Request req;
    req.Mode = "gui";
    req.Paths = {h.release};
    // Differs from the stored BLU, so the record cannot be taken as it stands and a refresh has to
    // run.
    req.Trackers = {"PTP"};
    auto r = h.core->resolveGUICachedPreparedMeta(Context::Background(), h.release, req);
    ASSERT_FALSE(r);
    // The "core: " prefix wraps the cause without hiding it, so callers can still test for
    // ErrNotImplemented.
    EXPECT_TRUE(errors::Is(r.error(), cause));
    EXPECT_EQ(r.error().Message(), "core: " + cause.Message());
    // Exactly one call: after the failed refresh no other journaled step was tried.
    EXPECT_EQ(h.journal.calls, (std::vector<std::string>{"metadata.refresh"}));
    auto kept = h.core->getDupeCache(h.release, "");
    ASSERT_TRUE(kept.second);
    EXPECT_EQ(kept.first.Trackers, (std::vector<std::string>{"BLU"}));
  }
}

TEST(CacheTest, ExportImportHandOver) {
  CacheHarness h;
  api::Request req;
  // The same path given twice counts as one release, so both the import and the export accept this
  // request.
  req.Paths = {h.release, h.release};
  api::PreparedMetadata m;
  m.SourcePath = h.release;
  m.ReleaseName = "Rel";
  ASSERT_TRUE(h.core->ImportPreparedMetadataForGUI(Context::Background(), req, m));
  auto out = h.core->ExportGUICachedPreparedMeta(Context::Background(), req);
  ASSERT_TRUE(out && out->second);
  EXPECT_EQ(out->first.ReleaseName, "Rel");
  api::Request two = req;
  fs::path other = fs::path(h.release).parent_path() / "Other";
  fs::create_directories(other);
  // Two different releases are refused, since an export hands over a single record. Both folders
  // exist, so a missing path is not the cause.
  two.Paths = {h.release, other.string()};
  auto bad = h.core->ExportGUICachedPreparedMeta(Context::Background(), two);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(errors::Is(bad.error(), ErrInvalidInput));
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "core: gui prepared metadata export blocked err=invalid input"));
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Canceled before the call, so the import has to notice the context itself; the request and
  // record are the ones accepted above.
  cancel();
  auto st = h.core->ImportPreparedMetadataForGUI(ctx, req, m);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "core: import prepared metadata canceled: context canceled");
}

// A release opened again gets its preview back from the record this run cached, with the id
// overrides it was made with; a release without one gets nothing, and nothing is looked up.
TEST(CacheTest, CachedPreviewOfAReleaseComesWithItsOverrides) {
  CacheHarness h;
  auto none = h.core->CachedMetadataPreviewOf(Context::Background(), h.release);
  ASSERT_TRUE(none) << none.error().Message();
  // Having no record is a success with an empty optional, not an error.
  EXPECT_FALSE(none->has_value());
  api::Request req;
  req.Paths = {h.release};
  api::PreparedMetadata m;
  m.SourcePath = h.release;
  m.ReleaseName = "Rel 2021 1080p";
  m.ExternalIDOverrides.TMDBID = 603;
  ASSERT_TRUE(h.core->ImportPreparedMetadataForGUI(Context::Background(), req, m));
  // Taken after the import, so that calls the import may make do not count against the preview.
  size_t before = h.journal.calls.size();
  auto out = h.core->CachedMetadataPreviewOf(Context::Background(), h.release);
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->Preview.ReleaseName, "Rel 2021 1080p");
  EXPECT_EQ((*out)->Preview.SourcePath, h.release);
  EXPECT_EQ((*out)->ExternalIDOverrides.TMDBID, std::optional<int64_t>(603));
  EXPECT_EQ(h.journal.calls.size(), before);
}

// A tracker chosen after the preview is judged by its own rules, run now on the record held: the
// trackers the record's rules ran for, and ids the catalog lacks, are not judged again.
TEST(CacheTest, RulesOfATrackerChosenSinceThePreviewAreRunOnTheRecordHeld) {
  CacheHarness h;
  auto none = h.core->RuleFailuresOfTrackersChosenSince(Context::Background(), h.release, {"LDU"});
  ASSERT_TRUE(none) << none.error().Message();
  // Without a record there is nothing to judge, and the result is an empty map, not an error.
  EXPECT_TRUE(none->empty());
  api::Request req;
  req.Paths = {h.release};
  api::PreparedMetadata m;
  m.SourcePath = h.release;
  m.ReleaseName = "Rel 2021 1080p";
  m.ExternalIDs.SourcePath = h.release;
  m.ExternalIDs.Category = "MOVIE";
  // Marks AITHER as a tracker the record was already prepared for, which is why it is left out of
  // the result below.
  m.Trackers = {"AITHER"};
  ASSERT_TRUE(h.core->ImportPreparedMetadataForGUI(Context::Background(), req, m));
  size_t before = h.journal.calls.size();
  // Three ids go in and one comes out: AITHER was judged before, NOSUCH is not in the catalog, and
  // "ldu" is returned under its catalog spelling "LDU".
  auto since = h.core->RuleFailuresOfTrackersChosenSince(Context::Background(), h.release, {"AITHER", "ldu", "NOSUCH"});
  ASSERT_TRUE(since) << since.error().Message();
  ASSERT_EQ(since->size(), 1u);
  ASSERT_TRUE(since->contains("LDU"));
  const auto& ldu = since->at("LDU");
  // The record has a category but no metadata id, so LDU's rule for one must fail, and as a
  // blocking failure. Other failures may stand beside it.
  EXPECT_TRUE(std::ranges::any_of(ldu, [](const api::RuleFailure& f) {
    return f.Rule == "require_metadata_id" && f.Severity == api::kRuleFailureBlocking;
  }));
  // Nothing was looked up or stored for it.
  EXPECT_EQ(h.journal.calls.size(), before);
}

TEST(CacheTest, MatchTestAndCacheable) {
  api::PreparedMetadata m;
  // The padding is deliberate: " /r " must still match a request for "/r".
  m.SourcePath = " /r ";
  m.Mode = "gui";
  m.TrackerIDs = {{"ptp", "1"}};
  api::Request req;
  req.Mode = "gui";
  EXPECT_TRUE(cachedPreparedMetaMatchesRequest("/r", m, req));
  // Unlike the path, the mode is compared exactly, so "GUI" does not match "gui".
  req.Mode = "GUI";
  EXPECT_FALSE(cachedPreparedMetaMatchesRequest("/r", m, req));
  req.Mode = "gui";
  // The record holds id 1 for this tracker and the request asks for 2, so the record does not
  // answer it.
  req.TrackerIDOverrides = {{"PTP", "2"}};
  EXPECT_FALSE(cachedPreparedMetaMatchesRequest("/r", m, req));
  req.TrackerIDOverrides.clear();
  req.ExternalIDOverrides.MALID = 1;
  EXPECT_FALSE(cachedPreparedMetaMatchesRequest("/r", m, req));
  // Matching and being cacheable are separate questions: the MAL id keeps this request from
  // matching the record, yet its result may be cached. A raw description override rules out
  // caching.
  EXPECT_TRUE(cacheableGUIPreparedMetaRequest(req));
  req.DescriptionOverrideRaw = "x";
  EXPECT_FALSE(cacheableGUIPreparedMetaRequest(req));
}

TEST(ConstructionTest, FillsServicesAndChecksSettings) {
  testing::TempDataRoot root;
  auto fsGiven = std::make_shared<FakeClients>(nullptr);
  CoreOptions opts;
  opts.Config = ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = RealFactory();
  opts.Repository = std::make_shared<FakeRepository>();
  auto c = NewWithContext(Context::Background(), opts);
  ASSERT_TRUE(c) << c.error().Message();
  const auto& s = (*c)->services();
  // Only the repository was given, so the factory has to supply every service named here.
  EXPECT_TRUE(s.Metadata && s.Trackers && s.Torrents && s.Clients && s.Filesystem && s.Dupes && s.TrackerAuth &&
              s.Screenshots && s.DVDMenus && s.Images);
  // The tracker-account service is the real one, and a given service is kept as given.
  EXPECT_NE(std::dynamic_pointer_cast<trackerauth::Service>(s.TrackerAuth), nullptr);
  // A repository passed in stays the caller's; the core does not count it as its own.
  EXPECT_FALSE((*c)->ownsRepository());
  EXPECT_TRUE((*c)->Close());
  EXPECT_TRUE(fs::is_directory(root.Root() / "tmp"));

  auto images = std::make_shared<testfakes::FakeImages>();
  CoreOptions given;
  given.Config = ConfigFrom(ValidSettings(root.Root()));
  given.Factory = RealFactory();
  given.Repository = std::make_shared<FakeRepository>();
  given.Services.Clients = fsGiven;
  given.Services.Images = images;
  auto g = NewWithContext(Context::Background(), given);
  ASSERT_TRUE(g) << g.error().Message();
  // Compares pointers: a given service must be kept as the same object, neither replaced by the
  // factory nor wrapped.
  EXPECT_EQ((*g)->services().Clients, fsGiven);
  EXPECT_EQ((*g)->services().Images, images);

  CoreOptions none;
  // The factory is missing too, but the missing config is what gets reported.
  auto e = New(none);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "core: config is required");

  // Validates without complaint, so a refusal can only come from its type: the core accepts its
  // own kind of settings, not just anything that implements api::Config.
  class OtherConfig final : public api::Config {
   public:
    Status Validate() const override { return OkStatus(); }
  };
  CoreOptions other;
  other.Config = std::make_shared<OtherConfig>();
  e = New(other);
  ASSERT_FALSE(e);
  // rfind from position 0 is a prefix test; what follows the prefix is left open.
  EXPECT_EQ(e.error().Message().rfind("core: unsupported config type ", 0), 0u);

  auto bad = ValidSettings(root.Root());
  // Zero is the edge of the allowed range, which starts at one. The other settings stay valid, so
  // the message has to name this field.
  bad.ScreenshotHandling.Screens = 0;
  CoreOptions invalid;
  invalid.Config = ConfigFrom(bad);
  invalid.Factory = RealFactory();
  e = New(invalid);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "core: config: screenshot_handling.screens must be greater than zero");
}

}  // namespace
}  // namespace pomex::guishared::coretests
