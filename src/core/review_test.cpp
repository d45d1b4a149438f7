/*
 * Runs BuildUploadReview end to end on a real Core whose services are fakes, and checks two string
 * and metadata helpers directly. A test builds the harness, caches a prepared record, sets what
 * the fakes answer, calls the review, then looks at both the returned entries and what the fakes
 * saw. Caching comes before the call because a review without a cached record fails. The fakes of
 * one harness share a journal, and each test has a harness of its own, so no state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/core.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "services/db/errors.h"
#include "testing/temp_dir.h"

namespace pomex::core {

// Helpers of review.cpp exercised directly.
std::string formatBlockedReasons(const std::vector<api::TrackerBlockReason>& reasons);
// This declaration and the one above repeat signatures defined elsewhere, so a change of
// parameters there must be made here too or the test no longer links.
bool localizedPTBRComplete(const api::PreparedMetadata& meta, const api::TMDBLocalizedData& data);

namespace {

using namespace testfakes;
namespace fs = std::filesystem;

// Member order matters: members are destroyed in reverse, so core goes before the journal whose
// address the fakes were given, and the temporary root goes last.
struct ReviewHarness {
  testing::TempDataRoot root;
  Journal journal;
  std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
  std::shared_ptr<FakeTrackers> trackers = std::make_shared<FakeTrackers>(&journal);
  std::shared_ptr<FakeClients> clients = std::make_shared<FakeClients>(&journal);
  std::shared_ptr<FakeDupes> dupes = std::make_shared<FakeDupes>(&journal);
  std::shared_ptr<Core> core;
  std::string release;

  ReviewHarness() {
    auto cfg = ValidSettings(root.Root());
    cfg.Trackers.DefaultTrackers = {"BLU", "PTP"};
    CoreOptions opts;
    opts.Config = ConfigFrom(cfg);
    opts.Repository = std::make_shared<FakeRepository>();
    opts.Services.Metadata = metadata;
    opts.Services.Trackers = trackers;
    opts.Services.Clients = clients;
    opts.Services.Dupes = dupes;
    core = *NewWithContext(Context::Background(), opts);
    // The release is a real folder with a real file, placed beside the data root rather than
    // inside it.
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
  // Takes the record by value and overwrites its SourcePath, so the record and the key it is
  // stored under name the same path. A test therefore sets only the fields it is about.
  void cache(api::PreparedMetadata m) {
    m.SourcePath = release;
    core->storeDupeCacheEntry(release, m, {}, "", false);
  }
};

// The id is compared exactly, case included. The pointer leads into the review passed in, so it is
// valid only while that review lives; null means the tracker has no entry.
const api::TrackerReview* find(const api::UploadReview& r, std::string_view id) {
  for (const auto& t : r.Trackers) {
    if (t.Tracker == id) return &t;
  }
  return nullptr;
}

// The empty journal shows that the review gives up before any journalled service call, and the
// message must carry the path.
TEST(UploadReviewTest, NoCachedRecordFailsWithPath) {
  ReviewHarness h;
  auto res = h.core->BuildUploadReview(Context::Background(), h.request({"BLU"}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "core: upload review requires prepared metadata for " + h.release);
  EXPECT_TRUE(h.journal.calls.empty());
}

// A review takes exactly one release. The second path is a real file, so its refusal comes from
// the count and not from a missing file. errors::Is checks the kind of error and leaves the
// wording free.
TEST(UploadReviewTest, NoPathsAndTwoPathsAreInvalid) {
  ReviewHarness h;
  auto none = h.core->BuildUploadReview(Context::Background(), api::Request{});
  ASSERT_FALSE(none);
  EXPECT_TRUE(errors::Is(none.error(), services::db::ErrInvalidInput));
  fs::path other = fs::path(h.release).parent_path() / "Other";
  WriteFile(other / "b.mkv", 10);
  auto req = h.request({"BLU"});
  req.Paths.push_back(other.string());
  auto two = h.core->BuildUploadReview(Context::Background(), req);
  ASSERT_FALSE(two);
  EXPECT_TRUE(errors::Is(two.error(), services::db::ErrInvalidInput));
}

// Two ways to end up blocked. BLU comes back "ready" from the dry run but carries a group check
// error, which turns it to "blocked" with the error trimmed as its message. PTP has no dry-run
// entry at all, yet its cached reasons give it one, with the message "tracker blocked: claim,
// audio".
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
  // Lower case on purpose: the entry must still land on the requested tracker "BLU".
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
  // PTP is checked for duplicates too, although its cached reasons already block it.
  EXPECT_EQ(h.dupes->checked, (std::vector<std::string>{"BLU", "PTP"}));
  // The cached record was given no torrent path, so a filled one shows that the path was supplied
  // before the trackers' dry run.
  EXPECT_FALSE(h.trackers->dryRunMeta.TorrentPath.empty());
}

// Skipping the check lifts the block that rests on duplicates and no other: BLU, blocked for
// "dupe" alone, is freed, while PTP keeps "claim".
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
  // With no check run, each tracker still gets a duplicate result, marked as skipped with its
  // reason, so a reader of the review need not handle a missing one.
  for (const auto& t : res->Trackers) {
    EXPECT_EQ(t.DupeCheck.Status, "skipped");
    EXPECT_EQ(t.DupeCheck.SkipReason, "dupe check skipped");
    EXPECT_TRUE(t.DupeCheck.Skipped);
  }
  EXPECT_NE(find(*res, "BLU")->DryRun.Status, "blocked");
  EXPECT_EQ(find(*res, "PTP")->DryRun.Message, "tracker blocked: claim");
}

// The blocks are taken off the record handed to the tracker service but still decide the outcome:
// the service sees no blocked trackers, and the review marks BLU as blocked all the same.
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

// BLU is both named and removed, which leaves nothing to review. The configured defaults, BLU and
// PTP, must not step in; the answer is a success that holds the path alone, and neither duplicates
// nor a dry run is asked for.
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

// Reasons are trimmed before they are compared and keep the order of their first appearance, so
// "dupe", " claim ", "dupe" gives "dupe, claim". Reasons that trim to nothing count as none, which
// leaves the fallback word.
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

// The same texts are enough for a film but not for a season: with SeasonInt at 1 the record stays
// incomplete until the episode overview is set.
TEST(UploadReviewHelpersTest, LocalizedPTBRNeedsEpisodeOverviewForTVSeason) {
  api::TMDBLocalizedData d;
  d.Title = "T";
  d.Genres = "Drama";
  d.Overview = "O";
  api::PreparedMetadata film;
  EXPECT_TRUE(localizedPTBRComplete(film, d));
  api::PreparedMetadata tv;
  // No external id is set here, so the parsed release's category is what makes this record TV.
  tv.Release.Category = "tv";
  tv.SeasonInt = 1;
  EXPECT_FALSE(localizedPTBRComplete(tv, d));
  d.EpisodeOverview = "E";
  EXPECT_TRUE(localizedPTBRComplete(tv, d));
  // A text of blanks alone counts as missing, even for the film that passed before.
  d.Genres = " ";
  EXPECT_FALSE(localizedPTBRComplete(film, d));
}

}  // namespace
}  // namespace pomex::core
