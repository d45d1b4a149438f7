/*
 * Checks how the preferred description override is chosen, how playlist keys are cleaned, and how
 * the core's playlist and history operations answer missing, blank and canceled input. The
 * operations run through a harness that builds a core on a fake repository and a temporary data
 * root. Several checks compare exact error texts, so changing a prefix or a message in the core
 * breaks them.
 */
#include <gtest/gtest.h>

#include "core/core.h"
#include "core/history.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "services/db/errors.h"
#include "testing/temp_dir.h"

namespace pomex::core {
namespace {

using namespace testfakes;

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
  // The "." is dropped, BDMV is canceled by the ".." after it and the trailing slash goes, which
  // leaves /m/Disc.
  EXPECT_EQ(playlistSelectionKey("/m/Disc/./BDMV/../"), "/m/Disc");
  EXPECT_EQ(playlistSelectionKey("/m//Disc/"), "/m/Disc");
  // A backslash is a file-name character on Linux.
  EXPECT_EQ(playlistSelectionKey("/m/a\\b"), "/m/a\\b");
}

struct Harness {
  // Members are destroyed in reverse order, so declaring the data root first keeps it in place
  // until the core and the repository are gone.
  testing::TempDataRoot root;
  std::shared_ptr<FakeRepository> repo = std::make_shared<FakeRepository>();
  std::shared_ptr<Core> core;
  Harness() {
    CoreOptions opts;
    opts.Config = ConfigFrom(ValidSettings(root.Root()));
    opts.Repository = repo;
    core = *NewWithContext(Context::Background(), opts);
  }
};

TEST(PlaylistTest, SaveAndLoadByCleanedPath) {
  Harness h;
  Context ctx;
  auto missing = h.core->LoadPlaylistSelection(ctx, "/m/Disc");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error() == services::db::ErrNotFound);
  ASSERT_TRUE(h.core->SavePlaylistSelection(ctx, "/m/Disc/", {}, true));
  // Saved as "/m/Disc/" and read as "/m/./Disc": the choice is found only because both spellings
  // reduce to the key "/m/Disc".
  auto loaded = h.core->LoadPlaylistSelection(ctx, "/m/./Disc");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->UseAll);
  EXPECT_TRUE(loaded->SelectedPlaylists.empty());
  auto blank = h.core->SavePlaylistSelection(ctx, "  ", {}, false);
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error() == services::db::ErrInvalidInput);
  auto disc = h.core->DiscoverPlaylists(ctx, (h.root.Root() / "nowhere").string());
  ASSERT_FALSE(disc);
  EXPECT_EQ(disc.error().Message().rfind("core: playlist: ", 0), 0u) << disc.error().Message();
}

TEST(HistoryTest, OverviewAndDeletionChecks) {
  Harness h;
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto ov = h.core->GetHistoryOverview(ctx, "/never/stored");
  ASSERT_FALSE(ov);
  EXPECT_EQ(ov.error().Message(), "core: not found");
  ov = h.core->GetHistoryOverview(ctx, "  ");
  ASSERT_FALSE(ov);
  EXPECT_TRUE(ov.error() == services::db::ErrInvalidInput);
  cancel();
  // The path is valid, so the canceled context is the sole reason for the failure.
  auto st = h.core->DeleteHistoryRelease(ctx, "/x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "core: delete history release canceled: context canceled");
}

}  // namespace
}  // namespace pomex::core
