/*
 * Checks that deleting a stored release removes its rows and working files but leaves anything
 * outside the data root alone. The CleanupHelpersTest cases call the path helpers directly, on
 * plain strings or small temporary trees. The ReleaseCleanupTest cases go through a Core built by
 * CleanupHarness: they create files, record rows with store and shot, call a delete method, then
 * check both the repository and the disk. A file on disk and the row that names it are set up
 * separately, so a test can have either without the other.
 */
#include "core/cleanup_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/test_fakes.h"
#include "guishared/coretests/test_wiring.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

namespace fs = std::filesystem;
using namespace core::testfakes;

void Touch(const fs::path& p) {
  // An ofstream does not create missing folders and fails silently, so the parents come first. The
  // unnamed stream closes at the end of its statement, so the file is complete on return.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(CleanupHelpersTest, CompactStrings) {
  EXPECT_EQ(compactStrings({}), std::vector<std::string>{});
  // Trimming comes before the duplicate check: " a " and "a" become one entry and the blank
  // strings drop out, so seven inputs leave three.
  EXPECT_EQ(compactStrings({" a ", "", "b", "a", "  ", "b", "c"}), (std::vector<std::string>{"a", "b", "c"}));
}

// The wanted result is the entry directly below tmp, however deep the file lies:
// /d/tmp/Rel/shots/1.png gives /d/tmp/Rel. The tmp folder itself must give nothing, or a cleanup
// would take in every release. The tmpx case rules out a bare string prefix match, and the ".."
// case needs the path normalized before it is compared.
TEST(CleanupHelpersTest, ContentTmpRoot) {
  struct Case {
    std::string tmp, file;
    std::optional<std::string> want;
  } cases[] = {
      {"/d/tmp", "/d/tmp/Rel/shots/1.png", "/d/tmp/Rel"},
      {"/d/tmp/", " /d/tmp/Rel.png ", "/d/tmp/Rel.png"},
      {"/d/tmp", "/d/tmp", std::nullopt},
      {"/d/tmp", "/d/cache/Rel/1.png", std::nullopt},
      {"/d/tmp", "/d/tmpx/1.png", std::nullopt},
      {"/d/tmp", "/d/tmp/../cache/1.png", std::nullopt},
      {"/d/tmp", "  ", std::nullopt},
      // A backslash is part of the name on Linux.
      {"/d/tmp", "/d/tmp/a\\b/1.png", "/d/tmp/a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveContentTmpRoot(c.tmp, c.file), c.want) << c.file;
}

TEST(CleanupHelpersTest, RelatedPaths) {
  testing::TempDir dir;
  // Show has to exist as a real folder for the episode path to count as related. Movie.mkv below
  // is never created, so nothing beneath it is related.
  fs::create_directories(dir.Join("Show/Season 1"));
  const std::string show = dir.Join("Show").string();
  EXPECT_TRUE(releasePathRelated(show, show + "/"));
  EXPECT_TRUE(releasePathRelated(show, show + "/Season 1/ep1.mkv"));
  // Show2 begins with the same letters as Show, so the match must end at a path separator.
  EXPECT_FALSE(releasePathRelated(show, dir.Join("Show2/ep1.mkv").string()));
  EXPECT_FALSE(releasePathRelated(show, " "));
  // Only a folder holds other releases; and names are compared byte for byte.
  EXPECT_FALSE(releasePathRelated(dir.Join("Movie.mkv").string(), dir.Join("Movie.mkv/x").string()));
  EXPECT_FALSE(releasePathRelated(show, dir.Join("show/ep1.mkv").string()));
}

TEST(CleanupHelpersTest, InspectAndRemoveStayInsideTheRoot) {
  testing::TempDir dir;
  const fs::path root = dir.Join("tmp");
  Touch(root / "Rel/1.png");
  Touch(dir.Join("outside/keep.txt"));
  fs::create_symlink(dir.Join("outside"), root / "escape");
  fs::create_symlink(dir.Join("outside/keep.txt"), root / "escape.png");

  // The trailing "/." names the root itself, which is inside the root but must never be removed.
  auto self = inspectCleanupTarget(root.string(), root.string() + "/.", true);
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->removable);
  // A missing file and a blank path are successes with nothing to remove, so a stale row does not
  // block a cleanup.
  auto missing = inspectCleanupTarget(root.string(), (root / "gone.png").string(), false);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->removable);
  auto blank = inspectCleanupTarget(root.string(), " ", false);
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->removable);
  // A real folder passed with false as the last argument is an error, not a quiet refusal.
  auto folder = inspectCleanupTarget(root.string(), (root / "Rel").string(), false);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "cleanup history artifact: target is directory: " + (root / "Rel").string());

  // Links that lead outside are never targets, as folders or as files.
  for (const char* name : {"escape", "escape.png", "escape/keep.txt"}) {
    // Only "escape" is passed with true, so the folder link is refused even where folders are
    // accepted. The refusal is a successful result holding false.
    auto r = removeIfWithinRoot(root.string(), (root / name).string(), std::string_view(name) == "escape");
    ASSERT_TRUE(r) << name;
    EXPECT_FALSE(*r) << name;
  }
  EXPECT_TRUE(fs::exists(dir.Join("outside/keep.txt")));
  EXPECT_TRUE(fs::is_symlink(root / "escape"));

  // The empty root in the list must match nothing; otherwise this outside file could pass as lying
  // within it.
  auto outside = ensureRemovableWithinRoots({"", root.string()}, dir.Join("outside/keep.txt").string(), false);
  ASSERT_TRUE(outside);
  EXPECT_FALSE(*outside);
  auto removed = removeIfWithinRoots({"", root.string()}, (root / "Rel/1.png").string(), false);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  removed = removeIfWithinRoot(root.string(), (root / "Rel").string(), true);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(fs::exists(root / "Rel"));
  EXPECT_TRUE(fs::exists(root));
}

// A core over the real SQLite repository in a temporary data root, with a release library beside it.
struct CleanupHarness {
  testing::TempDataRoot root;
  testing::TempDir media;
  std::shared_ptr<Core> core;
  Context ctx;
  // ASSERT macros return from the function and cannot be used in a constructor, so a failure
  // leaves core null. Each test therefore asserts h.core before using it.
  CleanupHarness() {
    CoreOptions opts;
    opts.Config = ConfigFrom(ValidSettings(root.Root()));
    opts.Factory = RealFactory();
    auto c = NewWithContext(Context::Background(), opts);
    EXPECT_TRUE(c) << c.error().Message();
    if (c) core = *c;
  }
  // The destructor body runs before the members are destroyed, so the database is closed while its
  // temporary folder still exists.
  ~CleanupHarness() {
    if (core) (void)core->Close();
  }
  api::MetadataRepository& repo() { return *core->repository(); }
  fs::path tmp() const { return root.Root() / "tmp"; }
  fs::path cache() const { return root.Root() / "cache"; }
  // A failed ASSERT here leaves only this helper; the calling test carries on.
  void store(const fs::path& release) {
    api::FileMetadata row;
    row.Path = release.string();
    row.Title = "T";
    ASSERT_TRUE(repo().Save(ctx, row));
  }
  // Writes the row only. Whether the image exists on disk is up to the caller.
  void shot(const fs::path& release, const fs::path& image) {
    api::Screenshot s;
    s.SourcePath = release.string();
    s.ImagePath = image.string();
    s.Purpose = "final";
    ASSERT_TRUE(repo().SaveScreenshot(ctx, s));
  }
  // Any error from the lookup counts as not stored.
  bool stored(const fs::path& release) { return static_cast<bool>(repo().GetByPath(ctx, release.string())); }
};

TEST(ReleaseCleanupTest, DeletesTheFolderReleaseWithItsEpisodesAndFiles) {
  CleanupHarness h;
  ASSERT_TRUE(h.core);
  const fs::path show = h.media.Join("Show.S01");
  const fs::path ep1 = show / "Show.S01E01.mkv";
  Touch(ep1);
  // This episode gets no row, yet its tmp folder must go too: being on disk inside the release
  // folder is enough.
  Touch(show / "Show.S01E02.mkv");
  h.store(show);
  h.store(ep1);
  h.store(h.media.Join("Other.mkv"));
  const fs::path epShot = h.tmp() / "Show.S01E01.mkv" / "shot1.png";
  // No release is called "loose", so only the screenshot row leads here, and the whole folder
  // below tmp is removed with it.
  const fs::path looseShot = h.tmp() / "loose" / "a.png";
  const fs::path cached = h.cache() / "thumbs" / "c.png";
  const fs::path foreign = h.media.Join("elsewhere.png");
  for (const auto& p : {epShot, looseShot, cached, foreign}) Touch(p);
  Touch(h.tmp() / "Show.S01" / "torrent.torrent");
  Touch(h.tmp() / "Show.S01E02.mkv" / "x.txt");
  Touch(h.tmp() / "Other.mkv" / "keep.txt");
  h.shot(ep1, epShot);
  h.shot(show, looseShot);
  h.shot(show, foreign);
  // Recorded but never created, so the deletion must get past a file that is already gone.
  h.shot(show, h.tmp() / "vanished.png");
  ASSERT_TRUE(h.repo().SaveUploadedImages(h.ctx, show.string(), "imgbox",
                                          {api::UploadedImageLink{show.string(), cached.string(), "imgbox", "global",
                                                                  "https://i/1", "", "", 0, Time(), ""}}));

  ASSERT_TRUE(h.core->DeleteHistoryRelease(h.ctx, " " + show.string() + " "));
  EXPECT_FALSE(h.stored(show));
  EXPECT_FALSE(h.stored(ep1));
  EXPECT_TRUE(h.stored(h.media.Join("Other.mkv")));
  for (const char* gone : {"Show.S01", "Show.S01E01.mkv", "Show.S01E02.mkv", "loose"}) {
    EXPECT_FALSE(fs::exists(h.tmp() / gone)) << gone;
  }
  EXPECT_FALSE(fs::exists(cached));
  // In the cache only the recorded file goes and its folder stays, unlike under tmp.
  EXPECT_TRUE(fs::exists(h.cache() / "thumbs"));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(h.tmp() / "Other.mkv" / "keep.txt"));
  // The media itself is never deleted, only what was derived from it.
  EXPECT_TRUE(fs::exists(ep1));
  auto shots = h.repo().ListScreenshotsByPath(h.ctx, show.string());
  ASSERT_TRUE(shots);
  EXPECT_TRUE(shots->empty());
}

TEST(ReleaseCleanupTest, AFolderRecordedAsAnImageStopsEverything) {
  CleanupHarness h;
  ASSERT_TRUE(h.core);
  const fs::path rel = h.media.Join("Movie.mkv");
  Touch(rel);
  h.store(rel);
  const fs::path file = h.tmp() / "Movie.mkv" / "1.png";
  Touch(file);
  fs::create_directories(h.cache() / "folder");
  h.shot(rel, file);
  // This row is the bad one. The valid file recorded before it must survive, which holds only if
  // all paths are checked before anything is deleted.
  h.shot(rel, h.cache() / "folder");
  auto st = h.core->DeleteHistoryRelease(h.ctx, rel.string());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "core: delete history release validate file \"" + (h.cache() / "folder").string() +
                                      "\": cleanup history artifact: target is directory: " +
                                      (h.cache() / "folder").string());
  EXPECT_TRUE(h.stored(rel));
  EXPECT_TRUE(fs::exists(file));
}

TEST(ReleaseCleanupTest, LinksInsideTmpAreNotFollowed) {
  CleanupHarness h;
  ASSERT_TRUE(h.core);
  const fs::path rel = h.media.Join("Movie.mkv");
  Touch(rel);
  h.store(rel);
  Touch(h.media.Join("precious/keep.txt"));
  fs::create_directories(h.tmp());
  // The release's own working folder is a link to a folder outside the data root.
  fs::create_symlink(h.media.Join("precious"), h.tmp() / "Movie.mkv");
  // As text this path lies under tmp, but it resolves to the media folder. The row still goes,
  // while the link and its target stay.
  h.shot(rel, h.tmp() / "Movie.mkv" / "keep.txt");
  ASSERT_TRUE(h.core->DeleteHistoryRelease(h.ctx, rel.string()));
  EXPECT_FALSE(h.stored(rel));
  EXPECT_TRUE(fs::exists(h.media.Join("precious/keep.txt")));
  EXPECT_TRUE(fs::is_symlink(h.tmp() / "Movie.mkv"));
}

TEST(ReleaseCleanupTest, DeleteAllStopsAtTheFirstFailure) {
  CleanupHarness h;
  ASSERT_TRUE(h.core);
  const fs::path a = h.media.Join("A.mkv");
  const fs::path b = h.media.Join("B.mkv");
  const fs::path c = h.media.Join("C.mkv");
  for (const auto& p : {a, b, c}) h.store(p);
  fs::create_directories(h.cache() / "dir");
  h.shot(b, h.cache() / "dir");
  auto n = h.core->DeleteAllHistoryReleases(h.ctx);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Message().rfind("core: delete history release validate file ", 0), 0u) << n.error().Message();
  // The error carries the number of releases deleted before the failure: A went, B failed, C was
  // not reached.
  EXPECT_EQ(countOf(n.error()), 1);
  EXPECT_FALSE(h.stored(a));
  EXPECT_TRUE(h.stored(b));
  EXPECT_TRUE(h.stored(c));

  // With the bad row gone B can be deleted. The second count covers its own run only, so B and C
  // give 2, not 3.
  ASSERT_TRUE(h.repo().DeleteScreenshot(h.ctx, (h.cache() / "dir").string()));
  n = h.core->DeleteAllHistoryReleases(h.ctx);
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 2);
  EXPECT_TRUE(fs::exists(h.cache() / "dir"));
}

TEST(ReleaseCleanupTest, Refusals) {
  CleanupHarness h;
  ASSERT_TRUE(h.core);
  auto blank = h.core->DeleteHistoryRelease(h.ctx, "  ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error() == ErrInvalidInput);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto all = h.core->DeleteAllHistoryReleases(ctx);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().Message(), "core: delete all history releases canceled: context canceled");
  // "/x" was never stored, yet cancellation is what gets reported.
  auto one = h.core->deleteStoredRelease(ctx, "/x");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Message(), "core: delete stored release canceled: context canceled");
}

}  // namespace
}  // namespace pomex::guishared::coretests
