/*
 * Checks what the core remembers about a release: stored history with its status label, and the
 * playlists chosen for a disc. Tests write rows through the core or its repository and read them
 * back through the core, so a save must come before the load it serves. HistoryHarness gives a
 * core over a fake repository; the tests that need a real purge or real rows let the core open its
 * own in a temporary data root. Paths serve as keys and need not exist on disk unless a disc is
 * scanned.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/error.h"
#include "core/core.h"
#include "core/history.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "testing/bluray_disc.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;

api::DescriptionOverride override_(std::string group, std::string text) {
  api::DescriptionOverride o;
  o.GroupKey = std::move(group);
  o.Description = std::move(text);
  return o;
}

TEST(HistoryTest, PreferredOverride) {
  EXPECT_EQ(preferredHistoryDescriptionOverride({}).GroupKey, "");
  // An override with text and a blank group is taken before the named one listed ahead of it.
  // Failing that, the first with text is used, and if none has text, the first of all; an empty
  // list gives an empty override.
  EXPECT_EQ(preferredHistoryDescriptionOverride({override_("ptp", "x"), override_(" ", "y")}).Description, "y");
  EXPECT_EQ(preferredHistoryDescriptionOverride({override_("a", " "), override_("b", "t")}).GroupKey, "b");
  EXPECT_EQ(preferredHistoryDescriptionOverride({override_("a", ""), override_("b", "")}).GroupKey, "a");
}

TEST(PlaylistTest, KeyIsLexicallyClean) {
  // Dots, doubled slashes and the trailing slash are resolved on the text alone, so the disc need
  // not be there: "BDMV/.." cancels out and leaves "/m/Disc".
  EXPECT_EQ(playlistSelectionKey("/m/Disc/./BDMV/../"), "/m/Disc");
  EXPECT_EQ(playlistSelectionKey("/m//Disc/"), "/m/Disc");
  // A backslash is a file-name character on Linux.
  EXPECT_EQ(playlistSelectionKey("/m/a\\b"), "/m/a\\b");
}

// The data root is the first member, so it is destroyed last, after the core that was set up in
// it.
struct HistoryHarness {
  testing::TempDataRoot root;
  std::shared_ptr<FakeRepository> repo = std::make_shared<FakeRepository>();
  std::shared_ptr<Core> core;
  HistoryHarness() {
    CoreOptions opts;
    opts.Config = ConfigFrom(ValidSettings(root.Root()));
    opts.Factory = RealFactory();
    opts.Repository = repo;
    core = *NewWithContext(Context::Background(), opts);
  }
};

TEST(PlaylistTest, SaveAndLoadByCleanedPath) {
  HistoryHarness h;
  Context ctx;
  auto missing = h.core->LoadPlaylistSelection(ctx, "/m/Disc");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error() == ErrNotFound);
  // Saved with a trailing slash and read through "/m/./Disc": both clean to "/m/Disc", so they
  // meet at one entry.
  ASSERT_TRUE(h.core->SavePlaylistSelection(ctx, "/m/Disc/", {}, true));
  auto loaded = h.core->LoadPlaylistSelection(ctx, "/m/./Disc");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->UseAll);
  EXPECT_TRUE(loaded->SelectedPlaylists.empty());
  auto blank = h.core->SavePlaylistSelection(ctx, "  ", {}, false);
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error() == ErrInvalidInput);
  auto disc = h.core->DiscoverPlaylists(ctx, (h.root.Root() / "nowhere").string());
  ASSERT_FALSE(disc);
  // Looks for the prefix at position 0 only; the rest of the message is left open.
  EXPECT_EQ(disc.error().Message().rfind("core: playlist: ", 0), 0u) << disc.error().Message();
}

// The picker's answer names a clip the playlist plays that holds nothing, and lists that clip
// rather than another stream file in its place.
TEST(PlaylistTest, DiscoveryNamesAnEmptyClip) {
  HistoryHarness h;
  Context ctx;
  const fs::path disc = h.root.Root() / "Disc";
  pomex::testing::TestDiscSpec spec;
  for (const char* clip : {"00001", "00002"}) {
    pomex::testing::TestClipSpec c;
    c.Name = clip;
    c.Seconds = 2;
    spec.Clips.push_back(c);
  }
  const double from = pomex::testing::kFFmpegStartSeconds;
  // Times are given from the shared start offset, so each playlist runs over the two seconds of
  // its own clip.
  spec.Playlists = {{"00000", {{"00001", from, from + 2}}}, {"00001", {{"00002", from, from + 2}}}};
  pomex::testing::WriteTestBlurayDisc(disc, spec);
  // The clip is emptied after the disc is written, so the playlist still names a file that exists
  // but holds nothing.
  fs::resize_file(disc / "BDMV" / "STREAM" / "00001.m2ts", 0);

  auto got = h.core->DiscoverPlaylists(ctx, (disc / "BDMV").string());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->EmptyClips, std::vector<std::string>{"00000.mpls plays 00001.m2ts, which is an empty file"});
  std::map<std::string, std::vector<api::PlaylistItem>> items;
  for (const auto& p : got->Playlists) items[p.File] = p.Items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items["00000.mpls"], (std::vector<api::PlaylistItem>{{"00001.m2ts", 0}}));
  ASSERT_EQ(items["00001.mpls"].size(), 1u);
  EXPECT_EQ(items["00001.mpls"][0].File, "00002.m2ts");
  EXPECT_EQ(items["00001.mpls"][0].Size,
            static_cast<int64_t>(fs::file_size(disc / "BDMV" / "STREAM" / "00002.m2ts")));
}

// Ids given at the preview make the stored facts of a release stale, not the user's choice of
// the disc's playlists: a disc image keeps it under its own path.
TEST(PlaylistTest, ChoiceOutlivesTheIdOverridePurge) {
  testing::TempDataRoot root;
  CoreOptions opts;
  opts.Config = ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = RealFactory();
  auto made = NewWithContext(Context::Background(), opts);
  ASSERT_TRUE(made) << made.error().Message();
  auto core = *made;
  Context ctx;
  const std::string image = "/m/Film.iso";
  ASSERT_TRUE(core->SavePlaylistSelection(ctx, image, {"00000.mpls"}, false));
  api::FileMetadata row;
  row.Path = image;
  row.Title = "T";
  // The row gives the purge something to drop. That it is gone afterwards shows the purge ran,
  // without which the surviving choice would prove nothing.
  ASSERT_TRUE(core->repository()->Save(ctx, row));
  api::ExternalIDOverrides ids;
  ids.TMDBID = 42;
  ASSERT_TRUE(core->resetContentForExternalOverrides(ctx, image, ids));
  EXPECT_TRUE(core->repository()->GetByPath(ctx, image).error() == ErrNotFound);
  auto kept = core->LoadPlaylistSelection(ctx, image);
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(kept->SelectedPlaylists, std::vector<std::string>{"00000.mpls"});
}

TEST(HistoryTest, OverviewAndDeletionChecks) {
  HistoryHarness h;
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto ov = h.core->GetHistoryOverview(ctx, "/never/stored");
  ASSERT_FALSE(ov);
  EXPECT_EQ(ov.error().Message(), "core: not found");
  ov = h.core->GetHistoryOverview(ctx, "  ");
  ASSERT_FALSE(ov);
  EXPECT_TRUE(ov.error() == ErrInvalidInput);
  // Cancelled only now, because the lookups above use the same context. "/x" was never stored, yet
  // the deletion reports the cancellation and not a missing release.
  cancel();
  auto st = h.core->DeleteHistoryRelease(ctx, "/x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "core: delete history release canceled: context canceled");
}

// History over the real SQLite repository the core opens in a temporary data root.
TEST(HistoryTest, LabelsAndOverviewFromStoredRows) {
  testing::TempDataRoot root;
  auto made = RealCoreIn(root.Root());
  ASSERT_TRUE(made) << made.error().Message();
  auto core = *made;
  auto& repo = *core->repository();
  Context ctx;
  // An ASSERT in these small helpers returns from the lambda only, so the test goes on with the
  // failure recorded.
  auto store = [&](const std::string& path) {
    api::FileMetadata row;
    row.Path = path;
    row.Title = "T";
    ASSERT_TRUE(repo.Save(ctx, row));
  };
  auto fail = [&](const std::string& path, std::string severity) {
    api::TrackerRuleFailure f;
    f.SourcePath = path;
    f.Tracker = "BLU";
    f.Rule = "r";
    f.Severity = std::move(severity);
    ASSERT_TRUE(repo.SaveTrackerRuleFailures(ctx, path, "BLU", {f}));
  };
  auto upload = [&](const std::string& path, std::string status) {
    ASSERT_TRUE(repo.CreateUploadRecord(ctx, api::UploadRecord{"BLU", std::move(status), Time::Now().UTC(), path, false, ""}));
  };
  // The label comes from the rule failures and the latest upload. The severity "warning" is no
  // issue, but the comparison is case-sensitive and "Warning" is. With neither, the label is
  // "Stored"; an upload status has its dashes turned into blanks and its words capitalised, as
  // "partly-done" to "Partly Done".
  struct Case {
    std::string path, severity, status, label;
  } cases[] = {
      {"/m/stored", "", "", "Stored"},
      {"/m/rule", "blocking", "", "Rule Issues"},
      {"/m/warn", "warning", "", "Stored"},
      {"/m/capital", "Warning", "", "Rule Issues"},
      {"/m/internal", "", "pending-internal", "Pending Internal"},
      {"/m/canceled", "", "canceled", "Canceled"},
      {"/m/dashed", "", "partly-done", "Partly Done"},
  };
  for (const auto& c : cases) {
    store(c.path);
    if (!c.severity.empty()) fail(c.path, c.severity);
    if (!c.status.empty()) upload(c.path, c.status);
  }
  auto list = core->ListHistory(ctx);
  ASSERT_TRUE(list) << list.error().Message();
  std::map<std::string, std::string> labels;
  // In the list this field holds the readable label. The overview below keeps the raw status in
  // the field of the same name and has the label in StatusLabel.
  for (const auto& e : *list) labels[e.SourcePath] = e.LatestUploadStatus;
  for (const auto& c : cases) EXPECT_EQ(labels[c.path], c.label) << c.path;

  auto ov = core->GetHistoryOverview(ctx, " /m/capital ");
  ASSERT_TRUE(ov) << ov.error().Message();
  EXPECT_EQ(ov->StatusLabel, "Rule Issues");
  EXPECT_EQ(ov->LatestUploadStatus, "");
  EXPECT_TRUE(ov->DescriptionOverrides.empty());
  ov = core->GetHistoryOverview(ctx, "/m/internal");
  ASSERT_TRUE(ov) << ov.error().Message();
  EXPECT_EQ(ov->LatestUploadStatus, "pending-internal");
  EXPECT_EQ(ov->StatusLabel, "Pending Internal");
  auto missing = core->GetHistoryOverview(ctx, "/m/never");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message().rfind("core: ", 0), 0u);
  EXPECT_TRUE(errors::Is(missing.error(), ErrNotFound));
  EXPECT_TRUE(core->Close());
}

}  // namespace
}  // namespace pomex::guishared::coretests
