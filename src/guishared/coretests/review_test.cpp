/*
 * Exercises BuildUploadReview on a Core wired to fake services and a fake repository, together
 * with the helpers that format block reasons, check localized data and merge review results. A
 * review test normally seeds the cache with a prepared record, sets the answers of the fakes,
 * sends a request, then checks the returned review, what the fakes recorded and what the cache
 * holds afterwards. Seeding comes first because a review without a cached record fails. GUI mode
 * matters throughout: it decides whether a cached dupe summary may be reused and how results are
 * written back. Every harness is built fresh, so no cache or fake state passes from one case to
 * the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "core/core.h"
#include "core/review_internal.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;

namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;

// Owns one Core and everything it runs on. The journal is declared before the fakes because they
// are constructed with its address, and core comes after them, so destruction in reverse order
// releases this handle on the Core first.
struct ReviewHarness {
  testing::TempDataRoot root;
  Journal journal;
  std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
  std::shared_ptr<FakeTrackers> trackers = std::make_shared<FakeTrackers>(&journal);
  std::shared_ptr<FakeClients> clients = std::make_shared<FakeClients>(&journal);
  std::shared_ptr<FakeDupes> dupes = std::make_shared<FakeDupes>(&journal);
  std::shared_ptr<FakeRepository> repo = std::make_shared<FakeRepository>();
  std::shared_ptr<Core> core;
  std::string release;

  // The services are handed over as shared pointers, so a test can change a fake's answers after
  // the Core exists and read back what it recorded. The release is a real directory with a
  // 4096-byte file, placed beside the data root and not inside it.
  ReviewHarness() {
    auto cfg = ValidSettings(root.Root());
    cfg.Trackers.DefaultTrackers = {"BLU", "PTP"};
    CoreOptions opts;
    opts.Config = ConfigFrom(cfg);
    opts.Factory = RealFactory();
    opts.Repository = repo;
    opts.Services.Metadata = metadata;
    opts.Services.Trackers = trackers;
    opts.Services.Clients = clients;
    opts.Services.Dupes = dupes;
    core = *NewWithContext(Context::Background(), opts);
    fs::path dir = root.Root().parent_path() / "media" / "Rel";
    WriteFile(dir / "a.mkv", 4096);
    release = dir.string();
  }
  api::Request request(std::vector<std::string> names) {
    api::Request r;
    r.Paths = {release};
    r.Trackers = std::move(names);
    return r;
  }
  // Stores the record under the release path with an empty dupe summary and the refreshed flag
  // off, so no dupe result can come from the cache. SourcePath is overwritten, and callers need
  // not set it.
  void cache(api::PreparedMetadata m) {
    m.SourcePath = release;
    core->storeDupeCacheEntry(release, m, {}, "", false);
  }
};

// Matches the id exactly, including case, and gives nullptr when the tracker is absent. The
// pointer refers into the review passed in, so that review must outlive it.
const api::TrackerReview* find(const api::UploadReview& r, std::string_view id) {
  for (const auto& t : r.Trackers) {
    if (t.Tracker == id) return &t;
  }
  return nullptr;
}

// The error names the release path, and the empty journal shows that the request is refused before
// a fake service logs any call.
TEST(UploadReviewTest, NoCachedRecordFailsWithPath) {
  ReviewHarness h;
  auto res = h.core->BuildUploadReview(Context::Background(), h.request({"BLU"}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "core: upload review requires prepared metadata for " + h.release);
  EXPECT_TRUE(h.journal.calls.empty());
}

// A review covers exactly one source. The second path is a real directory with its own file, so
// the refusal comes from having two different sources and not from a missing one.
TEST(UploadReviewTest, NoPathsAndTwoPathsAreInvalid) {
  ReviewHarness h;
  auto none = h.core->BuildUploadReview(Context::Background(), api::Request{});
  ASSERT_FALSE(none);
  EXPECT_TRUE(errors::Is(none.error(), ErrInvalidInput));
  fs::path other = fs::path(h.release).parent_path() / "Other";
  WriteFile(other / "b.mkv", 10);
  auto req = h.request({"BLU"});
  req.Paths.push_back(other.string());
  auto two = h.core->BuildUploadReview(Context::Background(), req);
  ASSERT_FALSE(two);
  EXPECT_TRUE(errors::Is(two.error(), ErrInvalidInput));
}

// Covers two ways to end up blocked. BLU's dry-run entry says ready, yet its failed group check
// turns it into blocked with the trimmed error as message. PTP has no dry-run entry at all, so its
// entry comes from the cached reasons, joined as "claim, audio".
TEST(UploadReviewTest, BlockReasonsAndDupeResults) {
  ReviewHarness h;
  api::PreparedMetadata m;
  m.BlockedTrackers = {{"PTP", {"claim", "audio"}}};
  h.cache(m);
  api::DupeCheckResult blu;
  blu.Tracker = "BLU";
  blu.Status = "ok";
  h.dupes->summary.Results = {blu};
  api::TrackerDryRunEntry e;
  // Lower case on purpose: the entry must still be matched to the requested "BLU".
  e.Tracker = "blu";
  e.Status = "ready";
  e.BannedCheckError = "  group check failed  ";
  h.trackers->dryRunEntries = {e};
  auto req = h.request({"BLU", "PTP"});
  req.Paths.push_back(h.release);  // a repeated path counts once
  auto res = h.core->BuildUploadReview(Context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->SourcePath, h.release);
  ASSERT_EQ(res->Trackers.size(), 2u);
  const auto* b = find(*res, "BLU");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->DupeCheck.Status, "ok");
  EXPECT_EQ(b->DryRun.Status, "blocked");
  EXPECT_EQ(b->DryRun.Message, "group check failed");
  const auto* p = find(*res, "PTP");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->DryRun.Tracker, "PTP");
  EXPECT_EQ(p->DryRun.Status, "blocked");
  EXPECT_EQ(p->DryRun.Message, "tracker blocked: claim, audio");
  // PTP is sent to the dupe check even though the cached record already blocks it.
  EXPECT_EQ(h.dupes->checked, (std::vector<std::string>{"BLU", "PTP"}));
  // By the time the dry run is called, the record has a torrent path, although the cached one had
  // none.
  EXPECT_FALSE(h.trackers->dryRunMeta.TorrentPath.empty());
}

// With the check skipped, BLU's only reason, "dupe", is dropped and BLU is no longer blocked,
// while PTP keeps "claim". Both trackers still get a dupe result, marked as skipped, and the dupe
// service is not called.
TEST(UploadReviewTest, SkipDupeCheckDropsOnlyDupeReasons) {
  ReviewHarness h;
  api::PreparedMetadata m;
  m.BlockedTrackers = {{"BLU", {"dupe"}}, {"PTP", {"claim"}}};
  h.cache(m);
  auto req = h.request({"BLU", "PTP"});
  req.SkipDupeCheck = true;
  auto res = h.core->BuildUploadReview(Context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_TRUE(h.dupes->checked.empty());
  for (const auto& t : res->Trackers) {
    EXPECT_EQ(t.DupeCheck.Status, "skipped");
    EXPECT_EQ(t.DupeCheck.SkipReason, "dupe check skipped");
    EXPECT_TRUE(t.DupeCheck.Skipped);
  }
  EXPECT_NE(find(*res, "BLU")->DryRun.Status, "blocked");
  EXPECT_EQ(find(*res, "PTP")->DryRun.Message, "tracker blocked: claim");
}

// The tracker service receives the record with its blocks cleared, so it can answer for BLU as
// well. The block is still applied to the review that comes back.
TEST(UploadReviewTest, DryRunSendsRecordWithoutBlocksButMarksBlocked) {
  ReviewHarness h;
  api::PreparedMetadata m;
  m.BlockedTrackers = {{"BLU", {"claim"}}};
  h.cache(m);
  auto req = h.request({"BLU"});
  req.Options.DryRun = true;
  auto res = h.core->BuildUploadReview(Context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_TRUE(h.trackers->dryRunMeta.BlockedTrackers.empty());
  EXPECT_EQ(find(*res, "BLU")->DryRun.Status, "blocked");
}

// Removing the one named tracker leaves nothing to review. That is a success with an empty list,
// not an error, and it does not fall back to the configured default trackers: neither service is
// asked about any.
TEST(UploadReviewTest, GUINamedTrackersNoneSurviveReturnsEmptyReview) {
  ReviewHarness h;
  h.cache(api::PreparedMetadata{});
  auto req = h.request({"BLU"});
  req.Mode = std::string(api::kModeGUI);
  req.TrackersRemove = {"BLU"};
  auto res = h.core->BuildUploadReview(Context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->SourcePath, h.release);
  EXPECT_TRUE(res->Trackers.empty());
  EXPECT_TRUE(h.dupes->checked.empty());
  EXPECT_TRUE(h.trackers->dryRunTrackers.empty());
}

// Reasons are trimmed, blanks and repeats are dropped, and first-seen order is kept, so "dupe", "
// claim ", "dupe" gives "dupe, claim". When nothing remains, the plain word "blocked" stands in,
// so the text is not empty.
TEST(UploadReviewHelpersTest, FormatBlockedReasons) {
  struct Case {
    std::vector<std::string> in;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{{}, "blocked"},
                                         {{" ", ""}, "blocked"},
                                         {{"dupe", "audio"}, "dupe, audio"},
                                         {{"dupe", " claim ", "dupe"}, "dupe, claim"}}) {
    EXPECT_EQ(formatBlockedReasons(c.in), c.want);
  }
}

// Title, genres and overview are enough for a film, but a tv record with a season number also
// needs an episode overview. A genre of only spaces counts as missing.
TEST(UploadReviewHelpersTest, LocalizedPTBRNeedsEpisodeOverviewForTVSeason) {
  api::TMDBLocalizedData d;
  d.Title = "T";
  d.Genres = "Drama";
  d.Overview = "O";
  api::PreparedMetadata film;
  EXPECT_TRUE(localizedPTBRComplete(film, d));
  api::PreparedMetadata tv;
  tv.Release.Category = "tv";
  tv.SeasonInt = 1;
  EXPECT_FALSE(localizedPTBRComplete(tv, d));
  d.EpisodeOverview = "E";
  EXPECT_TRUE(localizedPTBRComplete(tv, d));
  d.Genres = " ";
  EXPECT_FALSE(localizedPTBRComplete(film, d));
}

// The download link matters to callers: a dupe with a link can become a cross-seed torrent on the
// record. Status stays unset, so blocking has to follow from HasDupes.
api::DupeCheckResult dupeFound(std::string tracker, std::string download) {
  api::DupeCheckResult r;
  r.Tracker = std::move(tracker);
  r.HasDupes = true;
  r.Match.MatchedID = "7";
  r.Match.MatchedDownload = std::move(download);
  return r;
}

api::DupeCheckResult clean(std::string tracker) {
  api::DupeCheckResult r;
  r.Tracker = std::move(tracker);
  r.Status = "ok";
  return r;
}

// A record that a later request with these options and trackers finds unchanged.
api::PreparedMetadata matchingRecord(ReviewHarness& h, const api::Request& req) {
  api::PreparedMetadata m;
  m.SourcePath = h.release;
  // Stores the options after defaults are applied, not as the request carries them.
  m.Options = *h.core->applyDefaultOptions(req.Options);
  m.Trackers = req.Trackers;
  m.Mode = req.Mode;
  return m;
}

// A cached summary replaces the service call only for a dry run and only when it has a result for
// both requested trackers. Labels are compared loosely: "ptp" covers PTP, and "BLU, PTP" covers
// two trackers with one result.
TEST(UploadReviewTest, DryRunOutsideGUIReusesACoveringCachedSummary) {
  struct Case {
    std::string name;
    bool dryRun;
    std::vector<api::DupeCheckResult> cached;
    std::vector<std::string> ignoreDupes;
    bool serviceCalled;
  } cases[] = {
      {"covering", true, {clean("BLU"), dupeFound("ptp", "https://ptp/dl/7")}, {}, false},
      {"one label covers both", true, {clean("BLU, PTP")}, {}, false},
      // The ignore lists do not change which summary a dry run may reuse.
      {"ignore list", true, {clean("BLU"), clean("PTP")}, {"PTP"}, false},
      {"tracker missing", true, {clean("BLU")}, {}, true},
      {"not a dry run", false, {clean("BLU"), clean("PTP")}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewHarness h;
    auto req = h.request({"BLU", "PTP"});
    req.Options.DryRun = c.dryRun;
    req.IgnoreDupesFor = c.ignoreDupes;
    api::DupeCheckSummary cachedSummary;
    cachedSummary.Results = c.cached;
    h.core->storeDupeCacheEntry(h.release, matchingRecord(h, req), cachedSummary, "", true);
    // The service would report both trackers as clean, so a dupe seen on PTP in the covering case
    // can only have come from the cache.
    h.dupes->summary.Results = {clean("BLU"), clean("PTP")};
    auto res = h.core->BuildUploadReview(Context::Background(), req);
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(!h.dupes->checked.empty(), c.serviceCalled);
    if (!c.serviceCalled && c.name == "covering") {
      EXPECT_TRUE(find(*res, "PTP")->DupeCheck.HasDupes);
      EXPECT_EQ(find(*res, "PTP")->DryRun.Message, "tracker blocked: dupe");
      // A reused dupe has the same effects as a fresh one: it blocks the tracker and adds a
      // cross-seed torrent, with the cached label "ptp" stored as "PTP".
      ASSERT_EQ(h.trackers->dryRunMeta.CrossSeedTorrents.size(), 1u);
      EXPECT_EQ(h.trackers->dryRunMeta.CrossSeedTorrents[0].Tracker, "PTP");
    }
  }
}

// The refreshed flag equals gui, so each pass has a single obstacle to reuse: outside GUI mode the
// flag is off, and in GUI mode the flag is on but the mode itself rules reuse out. Both must call
// the service.
TEST(UploadReviewTest, ACachedSummaryIsNotReusedWhenTheRecordWasNotRefreshedOrInGUIMode) {
  for (bool gui : {false, true}) {
    ReviewHarness h;
    auto req = h.request({"BLU"});
    req.Options.DryRun = true;
    if (gui) req.Mode = std::string(api::kModeGUI);
    api::DupeCheckSummary cachedSummary;
    cachedSummary.Results = {clean("BLU")};
    // Outside gui mode the entry is not marked refreshed; in gui mode no cached summary is used.
    h.core->storeDupeCacheEntry(h.release, matchingRecord(h, req), cachedSummary, "", gui);
    ASSERT_TRUE(h.core->BuildUploadReview(Context::Background(), req));
    EXPECT_FALSE(h.dupes->checked.empty()) << gui;
  }
}

// Names in the ignore list are trimmed and matched without regard to case. An ignored dupe stays
// visible in the review, but it neither blocks the tracker nor yields a cross-seed torrent.
TEST(UploadReviewTest, IgnoreDupesForUnblocksButKeepsTheResult) {
  ReviewHarness h;
  api::PreparedMetadata m;
  m.BlockedTrackers = {{"PTP", {"dupe", "claim"}}};
  h.cache(m);
  h.dupes->summary.Results = {dupeFound("BLU", "https://blu/dl/7"), dupeFound("PTP", "https://ptp/dl/7")};
  auto req = h.request({"BLU", "PTP"});
  req.IgnoreDupesFor = {" blu ", "ptp"};
  auto res = h.core->BuildUploadReview(Context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  const auto* blu = find(*res, "BLU");
  ASSERT_NE(blu, nullptr);
  EXPECT_TRUE(blu->DupeCheck.HasDupes);
  EXPECT_NE(blu->DryRun.Status, "blocked");
  // Only the dupe reason goes; the claim stays.
  EXPECT_EQ(find(*res, "PTP")->DryRun.Message, "tracker blocked: claim");
  EXPECT_TRUE(h.trackers->dryRunMeta.CrossSeedTorrents.empty());
  // A request that ignores dupes is not written into the cache.
  auto [entry, found] = h.core->getGUICachedMetaEntry(h.release, "", {});
  ASSERT_TRUE(found);
  EXPECT_FALSE(entry.requestRefreshed);
  EXPECT_EQ(entry.meta.BlockedTrackers, (BlockMap{{"PTP", {"dupe", "claim"}}}));
}

// The request names BLU and AITHER, so only their parts of the cached record may change. Replacing
// the whole record would lose the PTP and HDB blocks and PTP's rule failures.
TEST(UploadReviewTest, GUIReviewMergesTheReviewedTrackersIntoTheCache) {
  ReviewHarness h;
  api::PreparedMetadata m;
  m.BlockedTrackers = {{"BLU", {"dupe"}}, {"PTP", {"dupe"}}, {"HDB", {"claim"}}};
  m.CrossSeedTorrents = {api::UploadedTorrent{"BLU", "1", "https://blu/old", "", ""},
                         api::UploadedTorrent{"PTP", "2", "https://ptp/old", "", ""}};
  m.TrackerRuleFailures = {{"PTP", {api::RuleFailure{}}}};
  h.cache(m);
  h.dupes->summary.Results = {clean("BLU"), dupeFound("AITHER", "https://aither/dl/7")};
  auto req = h.request({"BLU", "AITHER"});
  req.Mode = std::string(api::kModeGUI);
  auto res = h.core->BuildUploadReview(Context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  auto [entry, found] = h.core->getGUICachedMetaEntry(h.release, "", {});
  ASSERT_TRUE(found);
  // The merge leaves the entry unrefreshed and keeps both the dupe summary and the torrent path of
  // this review out of the cache.
  EXPECT_FALSE(entry.requestRefreshed);
  EXPECT_TRUE(entry.dupeSummary.Results.empty());
  EXPECT_TRUE(entry.meta.TorrentPath.empty());
  // BLU came back clean and loses its cached block; PTP and HDB were not reviewed and stay.
  EXPECT_EQ(entry.meta.BlockedTrackers, (BlockMap{{"AITHER", {"dupe"}}, {"HDB", {"claim"}}, {"PTP", {"dupe"}}}));
  // Two torrents minus BLU's old one plus AITHER's new one gives two, with the kept entry first
  // and the new one appended.
  ASSERT_EQ(entry.meta.CrossSeedTorrents.size(), 2u);
  EXPECT_EQ(entry.meta.CrossSeedTorrents[0].DownloadURL, "https://ptp/old");
  EXPECT_EQ(entry.meta.CrossSeedTorrents[1].DownloadURL, "https://aither/dl/7");
  EXPECT_EQ(entry.meta.TrackerRuleFailures.size(), 1u);
  EXPECT_TRUE(entry.meta.TrackerRuleFailures.contains("PTP"));
}

// With no trackers named, the entry becomes marked as refreshed, unlike the merge for named
// trackers. The torrent path is still left out of the cache.
TEST(UploadReviewTest, GUIReviewWithoutNamedTrackersStoresTheReviewedRecord) {
  ReviewHarness h;
  api::PreparedMetadata m;
  m.BlockedTrackers = {{"BLU", {"dupe"}}};
  h.cache(m);
  auto req = h.request({});
  req.Mode = std::string(api::kModeGUI);
  ASSERT_TRUE(h.core->BuildUploadReview(Context::Background(), req));
  auto [entry, found] = h.core->getGUICachedMetaEntry(h.release, "", {});
  ASSERT_TRUE(found);
  EXPECT_TRUE(entry.requestRefreshed);
  EXPECT_TRUE(entry.meta.TorrentPath.empty());
}

// The review hands the trackers the description groups the upload sends: an edit saved for
// AITHER lies on AITHER's own group, never on LDU's nor on a group AITHER shares with LDU.
TEST(UploadReviewTest, ReviewCarriesTheSavedEditOnlyToItsTrackers) {
  struct Case {
    const char* name;
    std::vector<std::string> trackers;
    std::string groupKey;
    // Groups the record already carries, from an earlier preview, instead of a fresh preparation.
    bool carried;
    std::string want;
  };
  const Case cases[] = {
      {"aither alone", {"AITHER"}, "unit3d", false, "mine"},
      {"ldu alone", {"LDU"}, "unit3d", false, "built"},
      {"shared group", {"AITHER", "LDU"}, "unit3d|aither+ldu|global", false, "built"},
      {"aither alone, carried", {"AITHER"}, "unit3d", true, "mine"},
      {"ldu alone, carried", {"LDU"}, "unit3d", true, "built"},
      {"shared group, carried", {"AITHER", "LDU"}, "unit3d|aither+ldu|global", true, "built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewHarness h;
    api::DescriptionOverride o;
    o.SourcePath = h.release;
    o.GroupKey = "unit3d";
    o.Description = "mine";
    o.Trackers = {"AITHER"};
    // The edit is stored under the source path and group key. LDU alone uses the same "unit3d"
    // key, so the key cannot decide the match; the edit's tracker list has to.
    h.repo->overridesByKey[{h.release, "unit3d"}] = o;
    api::PreparedMetadata m;
    if (c.carried) {
      api::DescriptionBuilderGroup g;
      g.GroupKey = c.groupKey;
      g.Trackers = c.trackers;
      g.Description = g.RawDescription = "built";
      m.DescriptionGroups = {g};
    } else {
      api::PreparationDescription d;
      d.GroupKey = c.groupKey;
      d.Trackers = c.trackers;
      d.Description = "built";
      h.trackers->preparation.Descriptions = {d};
    }
    h.cache(m);
    auto req = h.request(c.trackers);
    req.Mode = std::string(api::kModeGUI);
    auto res = h.core->BuildUploadReview(Context::Background(), req);
    ASSERT_TRUE(res) << res.error().Message();
    // Copied by value, so the comparison after the upload still uses the groups as the review sent
    // them.
    const auto reviewed = h.trackers->dryRunMeta.DescriptionGroups;
    ASSERT_EQ(reviewed.size(), 1u);
    EXPECT_EQ(reviewed[0].Description, c.want);
    EXPECT_EQ(reviewed[0].RawDescription, c.want);
    EXPECT_EQ(reviewed[0].HasOverride, c.want == "mine");
    EXPECT_EQ(reviewed[0].Trackers, c.trackers);

    // The upload that follows sends the very groups the review showed.
    h.trackers->summary.Uploaded = static_cast<int64_t>(c.trackers.size());
    auto up = h.core->RunUploadPrepared(Context::Background(), req);
    ASSERT_TRUE(up) << up.error().Message();
    EXPECT_EQ(h.trackers->uploaded.DescriptionGroups, reviewed);
  }
}

// Only "blu" was reviewed, so BLU's entries come from the reviewed record and PTP's from the
// cached one, even where both records block PTP. Outside the per-tracker data the sides differ
// too: the torrent path stays cached, while external metadata is taken from the review.
TEST(UploadReviewHelpersTest, MergeReplacesOnlyTheReviewedTrackers) {
  api::PreparedMetadata cached;
  cached.BlockedTrackers = {{" blu ", {"audio"}}, {"PTP", {"claim"}}};
  cached.TrackersRemove = {"ptp", "BLU"};
  cached.MatchedTrackers = {"BLU"};
  cached.TorrentPath = "cached.torrent";
  api::PreparedMetadata reviewed;
  reviewed.TorrentPath = "reviewed.torrent";
  reviewed.BlockedTrackers = {{"BLU", {"dupe"}}, {"PTP", {"dupe"}}};
  reviewed.TrackersRemove = {" blu", "hdb"};
  reviewed.ExternalMetadata.SourcePath = "/r";
  auto out = mergeUploadReviewCacheMeta({"blu"}, cached, reviewed);
  EXPECT_EQ(out.TorrentPath, "cached.torrent");
  EXPECT_EQ(out.ExternalMetadata.SourcePath, "/r");
  EXPECT_EQ(out.BlockedTrackers, (BlockMap{{"BLU", {"dupe"}}, {"PTP", {"claim"}}}));
  // Cached "BLU" is taken out and the reviewed " blu" goes back in normalized as "BLU" after
  // "ptp". The reviewed "hdb" is ignored because it was not under review.
  EXPECT_EQ(out.TrackersRemove, (std::vector<std::string>{"ptp", "BLU"}));
  // The review no longer matched BLU, so its cached match is dropped and not carried over.
  EXPECT_TRUE(out.MatchedTrackers.empty());

  // Both the stored key and the requested name are normalized, so " Blu " answers to "BLU". A
  // blank name finds nothing.
  EXPECT_EQ(lookupTrackerMapValue(BlockMap{{" Blu ", {"x"}}}, "BLU"), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(lookupTrackerMapValue(BlockMap{{"BLU", {"x"}}}, " ").empty());
  // Removing the last entry gives a result that tests false instead of an empty map. A blank
  // tracker name removes nothing, and the map comes back with its original key.
  EXPECT_FALSE(removeReviewedTrackerMapEntries(BlockMap{{"blu", {"x"}}}, {"BLU"}));
  EXPECT_EQ(removeReviewedTrackerMapEntries(BlockMap{{"blu", {"x"}}}, {" "}), (BlockMap{{"blu", {"x"}}}));
}

}  // namespace
}  // namespace pomex::guishared::coretests
