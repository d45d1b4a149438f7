#include <gtest/gtest.h>

#include <map>

#include "base/error.h"
#include "core/core.h"
#include "core/history.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;

api::DescriptionOverride override_(std::string group, std::string text) {
  api::DescriptionOverride o;
  o.GroupKey = std::move(group);
  o.Description = std::move(text);
  return o;
}

TEST(HistoryTest, PreferredOverride) {
  EXPECT_EQ(preferredHistoryDescriptionOverride({}).GroupKey, "");
  EXPECT_EQ(preferredHistoryDescriptionOverride({override_("ptp", "x"), override_(" ", "y")}).Description, "y");
  EXPECT_EQ(preferredHistoryDescriptionOverride({override_("a", " "), override_("b", "t")}).GroupKey, "b");
  EXPECT_EQ(preferredHistoryDescriptionOverride({override_("a", ""), override_("b", "")}).GroupKey, "a");
}

TEST(PlaylistTest, KeyIsLexicallyClean) {
  EXPECT_EQ(playlistSelectionKey("/m/Disc/./BDMV/../"), "/m/Disc");
  EXPECT_EQ(playlistSelectionKey("/m//Disc/"), "/m/Disc");
  // A backslash is a file-name character on Linux.
  EXPECT_EQ(playlistSelectionKey("/m/a\\b"), "/m/a\\b");
}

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
  EXPECT_EQ(disc.error().Message().rfind("core: playlist: ", 0), 0u) << disc.error().Message();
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
  cancel();
  auto st = h.core->DeleteHistoryRelease(ctx, "/x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "core: delete history release canceled: context canceled");
}

// History over the real SQLite repository the core opens in a temporary data root.
TEST(HistoryTest, LabelsAndOverviewFromStoredRows) {
  testing::TempDataRoot root;
  CoreOptions opts;
  opts.Config = ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = RealFactory();
  auto made = NewWithContext(Context::Background(), opts);
  ASSERT_TRUE(made) << made.error().Message();
  auto core = *made;
  auto& repo = *core->repository();
  Context ctx;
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
