/*
 * Exercises the resolution against a real repository opened in a temporary directory, so that what
 * one call stores is what the next one finds. The tests cover which text wins, how slots are
 * built, stored, preloaded and copied, when tracker links count, and how finished texts and
 * changed selections behave. Several tests depend on the order of their steps, since each adds to
 * the state left by the step before.
 */
#include "trackers/description_assets_resolve.h"

#include <gtest/gtest.h>

#include "db/repository.h"
#include "digest/sha256.h"
#include "testing/temp_dir.h"
#include "trackers/asset_repo_test.h"

namespace pomex::trackers {
namespace {

// Each test gets its own repository, directory and release, so stored slots do not leak between
// tests. They share one source path, which need not exist as a file: it serves here as the key for
// the records.
class DescriptionAssetsResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo = openAssetTestRepo(ctx, dir);
    ASSERT_NE(repo, nullptr);
    meta.SourcePath = "/media/Release.mkv";
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp has failed, and repo may then be null.
    if (repo) (void)repo->Close();
  }
  // The failing assertion leaves only this helper, not the test that called it; it is still
  // reported as a failure.
  void saveRecord(std::string tracker, std::string desc, std::vector<std::string> urls) {
    api::TrackerMetadata r;
    r.SourcePath = meta.SourcePath;
    r.Tracker = std::move(tracker);
    r.Description = std::move(desc);
    r.ImageURLs = std::move(urls);
    r.UpdatedAt = Time::FromUnix(100);
    ASSERT_TRUE(repo->SaveTrackerMetadata(ctx, r));
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  std::shared_ptr<db::SQLiteRepository> repo;
  api::PreparedMetadata meta;
};

// The sources are added from the weakest to the strongest and none is removed, so each expectation
// shows that the new one beats those still present.
TEST_F(DescriptionAssetsResolveTest, TextPrecedence) {
  saveRecord("BLU", "Fetched text", {});
  auto fetched = resolveDescriptionAssetsImpl(ctx, "BLU", repo, nullptr, nullptr, meta);
  ASSERT_TRUE(fetched.has_value()) << fetched.error().Message();
  EXPECT_EQ(fetched->Description, "Fetched text");
  EXPECT_FALSE(fetched->Override);

  api::DescriptionOverride stored;
  stored.SourcePath = meta.SourcePath;
  stored.GroupKey = "unit3d";
  stored.Description = "Stored override";
  stored.Trackers = {"BLU"};
  ASSERT_TRUE(repo->SaveDescriptionOverride(ctx, stored));
  // A stored edit reaches a tracker only through the groups the core hands on: here it could be
  // taken for a tracker it was not saved for, or for a group that serves more than that one.
  auto withStored = resolveDescriptionAssetsImpl(ctx, "BLU", repo, nullptr, nullptr, meta);
  EXPECT_EQ(withStored->Description, "Fetched text");
  EXPECT_FALSE(withStored->Override);
  // LDU has no record of its own and so draws on the records of other trackers; the check is only
  // that the stored edit is not among what it gets.
  auto ldu = resolveDescriptionAssetsImpl(ctx, "LDU", repo, nullptr, nullptr, meta);
  EXPECT_EQ(ldu->Description.find("Stored override"), std::string::npos);

  // The outer spaces are deliberate: the expected text has lost them through sanitizing.
  meta.DescriptionOverride = "  Request override ";
  auto requested = resolveDescriptionAssetsImpl(ctx, "BLU", repo, nullptr, nullptr, meta);
  EXPECT_EQ(requested->Description, "Request override");
  EXPECT_TRUE(requested->Override && !requested->Final) << "the request's text is the body the adapter frames";

  // The group lists no trackers, so it can reach BLU only through its key.
  api::DescriptionBuilderGroup g;
  g.GroupKey = "unit3d|imgbox|global";
  g.RawDescription = "Group text";
  meta.DescriptionGroups = {g};
  auto grouped = resolveDescriptionAssetsImpl(ctx, "BLU", repo, nullptr, nullptr, meta);
  EXPECT_EQ(grouped->Description, "Group text");
  EXPECT_TRUE(grouped->Override && grouped->Final);
  // The key does not match ACM, and the request override set above is still there to take over.
  auto acm = resolveDescriptionAssetsImpl(ctx, "ACM", repo, nullptr, nullptr, meta);
  EXPECT_EQ(acm->Description, "Request override") << "the unit3d group does not cover ACM";

  // Without a repository the group's text must come out the same, but no screenshots are looked
  // for.
  auto noRepo = resolveDescriptionAssetsImpl(ctx, "BLU", nullptr, nullptr, nullptr, meta);
  EXPECT_EQ(noRepo->Description, "Group text");
  EXPECT_TRUE(noRepo->Screenshots.empty());
}

// Follows the slots through a full run: built from the text and stored, read back by the preload,
// copied, and at last used to place newly hosted images.
TEST_F(DescriptionAssetsResolveTest, SlotsFromTheDescriptionAreStoredAndPreloaded) {
  // Stored slots that no selection names survive later runs only when the release keeps images.
  meta.Options.KeepImages = true;
  // One image is wrapped in a link and one stands alone; each is to give a slot, which makes the
  // two expected below.
  saveRecord("BLU",
             "Intro\n[center][url=https://ptpimg.me/p1][img]https://ptpimg.me/a.png[/img][/url]"
             "[img]https://ptpimg.me/b.png[/img][/center]",
             {});
  auto assets = resolveDescriptionAssetsImpl(ctx, "BLU", repo, nullptr, nullptr, meta);
  ASSERT_TRUE(assets.has_value());
  ASSERT_EQ(assets->Slots.size(), 2u);
  ASSERT_EQ(assets->Screenshots.size(), 2u);
  EXPECT_EQ(assets->Screenshots[0].ImgURL, "https://ptpimg.me/a.png") << "the slot's own link is the fallback";
  auto stored = repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 2u) << "built slots are stored";

  // The release now has stored slots, so the preload completes those instead of building from the
  // text.
  auto data = preloadDescriptionAssetDataImpl(ctx, repo, meta);
  ASSERT_TRUE(data.has_value()) << data.error().Message();
  auto* pre = dynamic_cast<preloadedAssets*>(data->get());
  ASSERT_NE(pre, nullptr);
  EXPECT_TRUE(pre->screenshotSlotsLoaded);
  EXPECT_EQ(pre->screenshotSlots.size(), 2u);
  auto copy = clonePreloadedDescriptionAssetDataImpl(*data);
  // Emptying the copy and then counting the original's slots would show up a shared list.
  dynamic_cast<preloadedAssets*>(copy.get())->screenshotSlots.clear();
  EXPECT_EQ(pre->screenshotSlots.size(), 2u) << "the copy shares nothing";

  auto resolved = resolveDescriptionAssetsImpl(ctx, "BLU", repo, nullptr, pre, meta);
  ASSERT_TRUE(resolved.has_value());
  api::ScreenshotImage a, b;
  a.RawURL = "https://img.example/A.png";
  b.RawURL = "https://img.example/B.png";
  // Runs on the assets resolved just above, whose slots tell where in the text the two new links
  // belong.
  applyResolvedDescriptionScreenshotsImpl(ctx, repo, pre, &*resolved, {a, b}, meta);
  EXPECT_EQ(resolved->Description.find("ptpimg.me/a.png"), std::string::npos) << resolved->Description;
  EXPECT_NE(resolved->Description.find("https://img.example/A.png"), std::string::npos);
  ASSERT_EQ(resolved->Screenshots.size(), 2u);
}

// The record has links but no text, and nothing is selected, so KeepImages alone decides whether
// there are slots.
TEST_F(DescriptionAssetsResolveTest, TrackerLinksNeedKeepImages) {
  saveRecord("HDB", "", {"https://img100.pixhost.to/images/1/a.png", "https://img100.pixhost.to/images/1/b.png"});
  auto off = resolveDescriptionAssetsImpl(ctx, "HDB", repo, nullptr, nullptr, meta);
  ASSERT_TRUE(off.has_value());
  EXPECT_TRUE(off->Screenshots.empty());
  // The run before this must have stored nothing: empty results are not saved, and so the same
  // release can build its slots now.
  meta.Options.KeepImages = true;
  auto on = resolveDescriptionAssetsImpl(ctx, "HDB", repo, nullptr, nullptr, meta);
  ASSERT_TRUE(on.has_value());
  EXPECT_EQ(on->Screenshots.size(), 2u);
  EXPECT_EQ(on->Slots.size(), 2u) << "kept tracker images become slots";
}

// A finished group text keeps its own links, and the tracker's screenshots stay listed for the
// trackers that send them in form fields of their own.
TEST_F(DescriptionAssetsResolveTest, AFinishedTextKeepsTheScreenshotList) {
  api::DescriptionBuilderGroup g;
  // This group names its tracker in Trackers as well, so it can be found by key or by name.
  g.GroupKey = "asc";
  g.Trackers = {"ASC"};
  g.RawDescription = "Texto pronto [img]https://img.example/A.png[/img]";
  meta.DescriptionGroups = {g};
  auto assets = resolveDescriptionAssetsImpl(ctx, "ASC", repo, nullptr, nullptr, meta);
  ASSERT_TRUE(assets.has_value()) << assets.error().Message();
  ASSERT_TRUE(assets->Final);
  // A is already in the text and B is not: the text must stay untouched while the list still holds
  // both.
  api::ScreenshotImage a, b;
  a.RawURL = "https://img.example/A.png";
  b.RawURL = "https://img.example/B.png";
  // No preloaded data is given, so the selections are read from the repository, where none were
  // saved.
  applyResolvedDescriptionScreenshotsImpl(ctx, repo, nullptr, &*assets, {a, b}, meta);
  EXPECT_EQ(assets->Description, g.RawDescription);
  ASSERT_EQ(assets->Screenshots.size(), 2u);
  EXPECT_EQ(assets->Screenshots[1].RawURL, "https://img.example/B.png");
}

// The slots stored for one final choice do not outlive it: the next choice's links are the
// screenshots, whether or not the release keeps the images of its trackers.
TEST_F(DescriptionAssetsResolveTest, ANewFinalChoiceReplacesTheSlotsOfTheLast) {
  // Makes the image the release's only final selection and, if linked is set, also saves an
  // uploaded link for it.
  auto choose = [&](const std::string& image, bool linked) {
    ASSERT_TRUE(repo->ReplaceNormalFinalSelections(ctx, meta.SourcePath,
                                                   {{meta.SourcePath, image, 0, "final", Time::FromUnix(100)}}));
    if (!linked) return;
    api::UploadedImageLink l;
    l.SourcePath = meta.SourcePath;
    l.ImagePath = image;
    l.Host = "imgbox";
    l.UsageScope = "global";
    l.ImgURL = "https://images.example/" + image.substr(image.rfind('/') + 1);
    // The link is recognised by the picture's bytes, so its digest must be that of the file; the
    // file has to be written before this is called.
    l.ImageDigest = *digest::FileSHA256Hex(image);
    ASSERT_TRUE(repo->SaveUploadedImages(ctx, meta.SourcePath, "imgbox", {l}));
  };
  // Both rounds use one repository, so the second also meets the slots stored in the first. They
  // cover both sides of the keepAll rule in completeStoredSlots.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "images kept" : "images not kept");
    meta.Options.KeepImages = keep;
    // %t puts true or false into the name, so the rounds use different files, such as
    // first-false.png and first-true.png.
    const std::string first = dir.WriteFile(Sprintf("media/first-%t.png", keep), "first").string();
    const std::string second = dir.WriteFile(Sprintf("media/second-%t.png", keep), "second").string();
    // No link is saved for the first choice: its slot is stored from the selection alone.
    choose(first, false);
    ASSERT_TRUE(resolveDescriptionAssetsImpl(ctx, "AITHER", repo, nullptr, nullptr, meta).has_value());
    ASSERT_FALSE(repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath)->empty()) << "the first choice's slots are stored";
    choose(second, true);
    // Asks for the slots directly, without preloaded data, so that the stored ones are set against
    // the new choice.
    auto slots = screenshotSlotsFromSource(ctx, "AITHER", repo, nullptr, nullptr, meta);
    ASSERT_TRUE(slots.has_value()) << slots.error().Message();
    // Exactly one slot means two things: the first choice's slot is gone, and the second choice
    // got its own.
    ASSERT_EQ(slots->size(), 1u);
    EXPECT_EQ((*slots)[0].ImagePath, second);
    ASSERT_EQ((*slots)[0].Variants.size(), 1u);
    EXPECT_EQ((*slots)[0].Variants[0].ImgURL, "https://images.example/" + second.substr(second.rfind('/') + 1));
  }
}

}  // namespace
}  // namespace pomex::trackers
