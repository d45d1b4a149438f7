/*
 * Checks how menu pictures get into a release's working folder, and how DVD menu calls pass
 * through the core to their service. An import picks out the pictures, stores each under a name
 * made from its content, then records screenshots and final selections as one batch; if the batch
 * is refused, the files it newly stored are removed again. The tests compute the expected names
 * themselves and compare them with the folder's sorted listing, so leftovers show up as well.
 * Fakes for the repository and the DVD service record what they are given and fail on demand.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/format.h"
#include "base/hex.h"
#include "core/menu_images_internal.h"
#include "guishared/coretests/test_media_harness.h"
#include "paths/release.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;

// Makes missing parent folders and replaces an existing file. Binary mode keeps the bytes exact,
// which matters because stored names are computed from them.
void Put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The stored name of a picture: the first 8 bytes of its SHA-256, then the extension.
std::string StoredName(std::string_view bytes, std::string_view ext) {
  // Worked out here rather than asked of the core, so a change in the naming scheme fails the
  // tests. Eight bytes give 16 hex digits. The extension is used as passed, so callers give it in
  // lowercase with its dot.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return "manual-dvd-menu-" + hex::Encode(std::string_view(reinterpret_cast<const char*>(digest), 8)) +
         std::string(ext);
}

// The folder's files, without the record of the release it belongs to.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != paths::kReleaseOwnerFile) out.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order, so names are sorted before comparing. Subfolders are
  // listed like files.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MenuImageHelpersTest, ExtensionsAndNames) {
  struct Case {
    std::string name, ext;
    bool menu;
  };
  // The extension keeps the case it was written in and is taken from the last dot of the last path
  // part: "a.tar.jpg" gives ".jpg", while the dot in "dir.d/noext" belongs to the folder. A
  // backslash separates parts as a slash does.
  for (const Case& c : {Case{"a.PNG", ".PNG", true}, Case{"a.jpeg", ".jpeg", true}, Case{"x/y.webp", ".webp", true},
                        Case{"a.gif", ".gif", false}, Case{"noext", "", false}, Case{"dir.d/noext", "", false},
                        Case{"dir.d\\noext", "", false}, Case{"a.tar.jpg", ".jpg", true}}) {
    EXPECT_EQ(menuImageExtension(c.name), c.ext) << c.name;
    EXPECT_EQ(isMenuImageExtension(menuImageExtension(c.name)), c.menu) << c.name;
  }
  // The check trims and ignores case by itself, so callers can pass an extension as it was found.
  EXPECT_TRUE(isMenuImageExtension(" .JPG "));
}

TEST(MenuImportTest, SamePictureTwiceIsStoredAndRecordedOnce) {
  MediaHarness h;
  h.Build();
  fs::path src = h.root.Root().parent_path() / "menus";
  // Five files, two of which end up stored: A.PNG and copy.png share their bytes, notes.txt is no
  // picture, and inner.png lies in a subfolder, which is not searched. With b.jpg that makes one
  // png and one jpg.
  Put(src / "A.PNG", "png-bytes-1");
  Put(src / "copy.png", "png-bytes-1");
  Put(src / "notes.txt", "text");
  Put(src / "sub" / "inner.png", "png-bytes-2");
  Put(src / "b.jpg", "jpg-bytes");
  Context ctx;
  // The folder and one of its files again: every copy of a content counts once.
  ASSERT_TRUE(h.core->ImportMenuImages(ctx, h.Request(), {(src / "copy.png").string(), "  ", src.string()}));
  std::string dir = h.ReleaseDir();
  // The stored extension is lowercase, so A.PNG and copy.png map to one name. Keeping the case
  // would store the same content twice.
  std::string png = StoredName("png-bytes-1", ".png");
  std::string jpg = StoredName("jpg-bytes", ".jpg");
  // The png comes first because its hash sorts first. Other test bytes may swap the two names and
  // need the expected order changed.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{png, jpg}));
  auto shots = h.core->repository()->ListScreenshotsByPath(ctx, h.release);
  ASSERT_TRUE(shots) << shots.error().Message();
  ASSERT_EQ(shots->size(), 2u);
  for (const auto& s : *shots) {
    EXPECT_EQ(s.Purpose, "menu");
    EXPECT_EQ(s.SourcePath, h.release);
  }
  auto finals = h.core->repository()->ListFinalSelections(ctx, h.release);
  ASSERT_TRUE(finals);
  ASSERT_EQ(finals->size(), 2u);
  // Selections follow the order of the import list, not of the file names: copy.png was named
  // first, and b.jpg came in with the folder. The repeated content keeps its first place.
  EXPECT_EQ((*finals)[0].ImagePath, dir + "/" + png);
  EXPECT_EQ((*finals)[0].Source, "menu");
  EXPECT_EQ((*finals)[1].ImagePath, dir + "/" + jpg);

  // A second import of the same picture stores nothing new and records it again.
  ASSERT_TRUE(h.core->ImportMenuImages(ctx, h.Request(), {(src / "A.PNG").string()}));
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{png, jpg}));
}

TEST(MenuImportTest, NothingToImportAndRefusals) {
  MediaHarness h;
  h.Build();
  Context ctx;
  fs::path src = h.root.Root().parent_path() / "menus";
  Put(src / "a.gif", "gif");
  Put(src / "noext", "x");
  // An empty list is a success, not invalid input.
  EXPECT_TRUE(h.core->ImportMenuImages(ctx, h.Request(), {}));
  // Files named directly but of an unsupported kind are skipped without an error, just as they
  // would be inside a folder.
  ASSERT_TRUE(h.core->ImportMenuImages(ctx, h.Request(), {(src / "a.gif").string(), (src / "noext").string()}));
  // The working folder is made, nothing is put in it.
  EXPECT_TRUE(Listing(h.ReleaseDir()).empty());

  // A request without a path gives no release to store the pictures under, so it is refused.
  auto none = h.core->ImportMenuImages(ctx, api::Request{}, {src.string()});
  ASSERT_FALSE(none);
  EXPECT_TRUE(errors::Is(none.error(), ErrInvalidInput));

  Put(src / "a.png", "png");
  std::string missing = (src / "gone.png").string();
  // The good picture stands before the missing one, yet the folder stays empty afterwards: one
  // missing path fails the import as a whole.
  auto st = h.core->ImportMenuImages(ctx, h.Request(), {(src / "a.png").string(), missing});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), Sprintf("stat menu path %s: stat %s: No such file or directory", missing, missing));
  EXPECT_TRUE(Listing(h.ReleaseDir()).empty());

  api::Request two = h.Request();
  fs::path other = fs::path(h.release).parent_path() / "Other";
  WriteFile(other / "x.mkv", 10);
  // Menu pictures belong to one release, so a request naming two is refused, although both paths
  // exist.
  two.Paths.push_back(other.string());
  auto twoSt = h.core->ImportMenuImages(ctx, two, {(src / "a.png").string()});
  ASSERT_FALSE(twoSt);
  EXPECT_TRUE(errors::Is(twoSt.error(), ErrInvalidInput));

  api::Request bad;
  bad.Paths = {"/no/such/release"};
  // The release path is checked as well as the pictures, and its error gets its own prefix, so it
  // can be told from a missing menu file.
  auto badSt = h.core->ImportMenuImages(ctx, bad, {(src / "a.png").string()});
  ASSERT_FALSE(badSt);
  EXPECT_TRUE(strings::HasPrefix(badSt.error().Message(), "core: validate menu paths: ")) << badSt.error().Message();
}

// A pipe or a device named like a picture would block the import or never end: only regular
// files are taken.
TEST(MenuImportTest, OnlyRegularFilesAreTaken) {
  MediaHarness h;
  h.Build();
  fs::path src = h.root.Root().parent_path() / "menus";
  fs::create_directories(src);
  // Opening a pipe for reading waits until someone writes to it, and nobody does here. Without the
  // file type check this test would hang rather than fail.
  ASSERT_EQ(::mkfifo((src / "pipe.png").c_str(), 0600), 0);
  Put(src / "real.png", "real");
  // The pipe is reached both through its folder and by its own path, as either way could skip the
  // check.
  ASSERT_TRUE(h.core->ImportMenuImages(Context(), h.Request(), {src.string(), (src / "pipe.png").string()}));
  EXPECT_EQ(Listing(h.ReleaseDir()), (std::vector<std::string>{StoredName("real", ".png")}));
}

// A lifecycle repository that refuses every batch.
class RefusingRepository final : public FakeRepository, public api::ScreenshotLifecycleRepository {
 public:
  // Keeps the batch before refusing it, so a test can inspect what the core tried to save. The
  // other lifecycle calls play no part in these tests and answer ErrNotImplemented.
  Status AppendManualMenuScreenshots(const Context&, const std::string&, const std::vector<api::Screenshot>& s,
                                     const std::vector<api::ScreenshotFinalSelection>& sel) override {
    shots = s;
    selections = sel;
    return Unexpected(errors::New("pairs do not match"));
  }
  Result<api::DiscMenuDeleteResult> DeleteDiscMenuScreenshot(const Context&, const std::string&,
                                                            const std::string&) override {
    return Unexpected(ErrNotImplemented);
  }
  Result<std::vector<std::string>> ReplaceDVDMenuScreenshots(const Context&, const std::string&,
                                                             const std::vector<api::Screenshot>&,
                                                             const std::vector<api::ScreenshotFinalSelection>&) override {
    return Unexpected(ErrNotImplemented);
  }
  Status ReplaceNormalFinalSelections(const Context&, const std::string&,
                                      const std::vector<api::ScreenshotFinalSelection>&) override {
    return Unexpected(ErrNotImplemented);
  }
  Status RestoreDiscMenuScreenshot(const Context&, const std::string&, const api::DiscMenuDeleteResult&) override {
    return Unexpected(ErrNotImplemented);
  }
  std::vector<api::Screenshot> shots;
  std::vector<api::ScreenshotFinalSelection> selections;
};

TEST(MenuImportTest, RefusedRecordsRemoveOnlyTheNewPictures) {
  MediaHarness h;
  auto repo = std::make_shared<RefusingRepository>();
  h.Build(repo);
  fs::path src = h.root.Root().parent_path() / "menus";
  Put(src / "old.png", "old");
  Put(src / "new.webp", "new");
  std::string dir = h.ReleaseDir();
  // Stores old.png ahead of the import, which will then find it in place. That leaves the import
  // with one picture it already had and one it created.
  auto pre = copyManagedMenuImage(dir, (src / "old.png").string());
  ASSERT_TRUE(pre) << pre.error().Message();
  EXPECT_TRUE(pre->created);

  // Copying comes before recording, so by the time the batch is refused new.webp is already in the
  // folder and has to be taken out again.
  auto st = h.core->ImportMenuImages(Context(), h.Request(), {(src / "old.png").string(), (src / "new.webp").string()});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "core: save menu selections: pairs do not match");
  // Just the picture created by this import is removed. Deleting all the pictures in the batch
  // would destroy old.png, which was there before.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{StoredName("old", ".png")}));
  // The batch pairs one screenshot with one selection per picture, in order, at one time.
  ASSERT_EQ(repo->shots.size(), 2u);
  ASSERT_EQ(repo->selections.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(repo->shots[i].ImagePath, repo->selections[i].ImagePath);
    // Order counts from 0 in the sequence the paths were given.
    EXPECT_EQ(repo->selections[i].Order, int64_t(i));
    // Both screenshots are compared with the time of the first selection, so one clock reading has
    // to serve the whole batch. Reading the clock per picture could make them differ.
    EXPECT_EQ(repo->shots[i].CapturedAt, repo->selections[0].SelectedAt);
    EXPECT_EQ(repo->shots[i].Timestamp, 0);
  }
}

TEST(MenuImportTest, MissingRepositoryParts) {
  MediaHarness h;
  // FakeRepository lacks the lifecycle interface that RefusingRepository adds. The import reports
  // that and not the path /x.png, so the check comes before the pictures are looked at.
  h.Build(std::make_shared<FakeRepository>());
  auto st = h.core->ImportMenuImages(Context(), h.Request(), {"/x.png"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "core: screenshot lifecycle repository not configured");
}

TEST(CopyManagedMenuImageTest, FolderInTheWayAndNoStagingLeft) {
  testing::TempDir tmp;
  auto src = tmp.WriteFile("in/a.png", "bytes");
  fs::path dir = tmp.Join("out");
  // A folder takes exactly the name the picture would get. A plain "does it exist" test would
  // report the picture as stored although there is no file.
  fs::create_directories(dir / StoredName("bytes", ".png"));
  auto r = copyManagedMenuImage(dir.string(), src.string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), ErrInvalidInput));
  // The one entry is the folder made above, so the failed copy left no temporary file behind.
  EXPECT_EQ(Listing(dir.string()), (std::vector<std::string>{StoredName("bytes", ".png")}));

  auto open = copyManagedMenuImage(dir.string(), tmp.Join("in/none.png").string());
  ASSERT_FALSE(open);
  EXPECT_TRUE(strings::HasPrefix(open.error().Message(), "core: open menu image: ")) << open.error().Message();

  // The copy does not make its target folder. The caller has to create it first, or staging fails.
  auto stage = copyManagedMenuImage(tmp.Join("no-dir").string(), src.string());
  ASSERT_FALSE(stage);
  EXPECT_TRUE(strings::HasPrefix(stage.error().Message(), "core: stage menu image: ")) << stage.error().Message();
}

// Two imports of one picture at once: one stores it, the other finds it stored.
TEST(CopyManagedMenuImageTest, ConcurrentCopiesStoreOnce) {
  testing::TempDir tmp;
  // A megabyte makes each copy long enough for the threads to overlap.
  auto src = tmp.WriteFile("in/a.png", std::string(1 << 20, 'x'));
  fs::path dir = tmp.Join("out");
  fs::create_directories(dir);
  constexpr int kCopies = 8;
  // Each slot starts as an error, so a thread that never wrote its result would fail the checks
  // below. Each thread writes its own slot and the vector is not resized, so no lock is needed.
  std::vector<Result<ManagedMenuImage>> results(kCopies, Unexpected(ErrNotImplemented));
  {
    // The threads join when this block ends, so the results are read after all copies are done.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kCopies; ++i) {
      threads.emplace_back([&, i] { results[i] = copyManagedMenuImage(dir.string(), src.string()); });
    }
  }
  int created = 0;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->path, (dir / StoredName(std::string(1 << 20, 'x'), ".png")).string());
    created += r->created ? 1 : 0;
  }
  // Eight copies succeed with the same path, but one alone reports created. An import removes what
  // it created when its records are refused, so two claims would let one import delete a file
  // another relies on.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(Listing(dir.string()).size(), 1u);
  // The full size shows that the stored file is a complete copy, and the single listing entry that
  // no staging file remained.
  EXPECT_EQ(fs::file_size(results[0]->path), uintmax_t(1) << 20);
}

// A fake DVD menu service that records the item limit and answers what the test sets.
class FakeDVDMenus final : public api::DVDMenuService {
 public:
  Result<api::DVDMenuEngineInfo> Capability(const Context&) override {
    api::DVDMenuEngineInfo i;
    i.EngineVersion = "test";
    return i;
  }
  // The limit is recorded before the error check, so a failing capture leaves a trace too. The
  // source path is handed back so a test can see which release reached the service.
  Result<api::DVDMenuCaptureResult> Capture(const Context&, api::PreparedMetadata meta, int64_t maxItems) override {
    limits.push_back(maxItems);
    if (err) return Unexpected(err);
    api::DVDMenuCaptureResult r;
    r.SourcePath = meta.SourcePath;
    return r;
  }
  Status Delete(const Context&, api::PreparedMetadata, std::string path) override {
    deleted.push_back(path);
    return OkStatus();
  }
  Result<std::vector<api::ScreenshotImage>> List(const Context&, api::PreparedMetadata) override {
    return std::vector<api::ScreenshotImage>{};
  }
  std::vector<int64_t> limits;
  std::vector<std::string> deleted;
  // Empty means Capture succeeds. Capability, Delete and List do not look at it.
  Error err;
};

TEST(DVDMenuOpsTest, ItemLimitPreviewAndWrapping) {
  // A setting of 0 means the default: the service is expected to receive 6. A setting of 3 is
  // passed on as it is.
  for (int64_t setting : {0, 3}) {
    MediaHarness h;
    auto dvd = std::make_shared<FakeDVDMenus>();
    h.factory->dvdMenus = dvd;
    h.cfg.ScreenshotHandling.MaxMenuItems = setting;
    h.Build();
    // In gui mode the DVD operations take their metadata from a cached preview, so one has to be
    // cached before the capture.
    h.Cache(api::PreparedMetadata{});
    auto r = h.core->CaptureDVDMenus(Context(), h.Request("gui"));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->SourcePath, h.release);
    ASSERT_EQ(dvd->limits.size(), 1u);
    EXPECT_EQ(dvd->limits[0], setting == 0 ? 6 : setting);
  }
  MediaHarness h;
  auto dvd = std::make_shared<FakeDVDMenus>();
  dvd->err = errors::New("DVD menus: source is not a DVD");
  h.factory->dvdMenus = dvd;
  h.Build();
  // This second harness has no preview cached yet, so capture and list are both refused before the
  // service is asked.
  auto noPreview = h.core->CaptureDVDMenus(Context(), h.Request("gui"));
  ASSERT_FALSE(noPreview);
  EXPECT_EQ(noPreview.error().Message(), "core: DVD menu operation requires metadata preview");
  auto list = h.core->ListDVDMenuScreenshots(Context(), h.Request("gui"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), "core: DVD menu operation requires metadata preview");
  // Capability takes no request and works without a preview.
  auto caps = h.core->DVDMenuCapability(Context());
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->EngineVersion, "test");
  api::Request bad;
  bad.Paths = {"/no/such/release"};
  auto blank = h.core->DeleteDVDMenuScreenshot(Context(), bad, " ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(errors::Is(blank.error(), ErrInvalidInput));
  h.Cache(api::PreparedMetadata{});
  // With a preview cached the call reaches the service, and its error comes back behind the prefix
  // "core: ".
  auto failed = h.core->CaptureDVDMenus(Context(), h.Request("gui"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "core: DVD menus: source is not a DVD");
  ASSERT_TRUE(h.core->DeleteDVDMenuScreenshot(Context(), h.Request("gui"), " /a.png"));
  // A blank path is refused, but one with a leading space is handed on unchanged, since the space
  // may be part of the name.
  EXPECT_EQ(dvd->deleted, std::vector<std::string>{" /a.png"});
}

TEST(DVDMenuOpsTest, NoServiceComesFirst) {
  MediaHarness h;
  h.factory->noDVDMenus = true;
  h.Build();
  auto caps = h.core->DVDMenuCapability(Context());
  ASSERT_FALSE(caps);
  EXPECT_EQ(caps.error().Message(), "core: DVD menu service not configured");
  // The request and the path are both empty and would be refused on their own. The missing service
  // is reported instead, so that check comes first.
  auto del = h.core->DeleteDVDMenuScreenshot(Context(), api::Request{}, "");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Message(), "core: DVD menu service not configured");
}

}  // namespace
}  // namespace pomex::guishared::coretests
