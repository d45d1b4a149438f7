/*
 * Runs the image and path queries of the repository against a TestDB that each test opens for
 * itself, so no rows pass from one test to the next. The first test pins how links are keyed,
 * replaced and deleted, the second how saving a screenshot prunes links by the digest of the file
 * on disk, the third how release paths are gathered from several tables. The second test works on
 * real files in a temporary directory, because the digests come from bytes on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "db/test_util.h"
#include "digest/sha256.h"

namespace pomex::db {
namespace {

using ::testing::ElementsAre;
using testutil::TestDB;

using testutil::kCtx;

// SourcePath and Host get values that no call in these tests passes, so finding "/r" and "imgbox"
// in the stored rows proves that the arguments of SaveUploadedImages win over the fields.
api::UploadedImageLink Link(std::string image, std::string scope, std::string url) {
  api::UploadedImageLink l;
  l.SourcePath = "/elsewhere";
  l.Host = "otherhost";
  l.ImagePath = std::move(image);
  l.UsageScope = std::move(scope);
  l.ImgURL = std::move(url);
  return l;
}

TEST(UploadedImagesTest, UpsertListDelete) {
  TestDB db;
  auto& repo = *db.repo;
  // The padded path and host must be stored trimmed, or the plain "/r" and "imgbox" used below
  // would not meet these rows.
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, " /r ", " imgbox ",
                                      {Link("a.png", "", "u1"), Link("b.png", "tracker:PTP", "u2")}));
  // The empty scope of the first a.png and this padded " global " are the same key, so this call
  // replaces u1 with u3 instead of adding a row.
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, "/r", "imgbox", {Link("a.png", " global ", "u3")}));
  // The scope is part of the key: b.png now has one row for "tracker:PTP" and one for "global",
  // which with a.png makes the 3 expected below.
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, "/r", "imgbox", {Link("b.png", "global", "u4")}));
  auto list = repo.ListUploadedImagesByPath(kCtx, "/r");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].ImgURL, "u3");  // kept its place, took the new link
  EXPECT_EQ((*list)[0].UsageScope, "global");
  EXPECT_EQ((*list)[0].Host, "imgbox");
  EXPECT_EQ((*list)[0].SourcePath, "/r");

  // One bad link stores none of the batch.
  auto bad = repo.SaveUploadedImages(kCtx, "/r", "imgbox", {Link("c.png", "", ""), Link(" ", "", "")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ErrInvalidInput);
  EXPECT_EQ(repo.ListUploadedImagesByPath(kCtx, "/r")->size(), 3u);

  // The delete takes no scope, so both b.png rows go and 3 becomes 1.
  ASSERT_TRUE(repo.DeleteUploadedImage(kCtx, "/r", "b.png", "imgbox"));
  EXPECT_EQ(repo.ListUploadedImagesByPath(kCtx, "/r")->size(), 1u);
  auto missing = repo.DeleteUploadedImage(kCtx, "/r", "b.png", "imgbox");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "db delete uploaded image: no image found at path \"b.png\" for host \"imgbox\"");
}

// A capture written over a path drops the links (and the slot variants made from them) of other
// bytes than the file's now, in every scope and on every host; links of the same bytes stay.
TEST(UploadedImagesTest, AScreenshotWrittenOverAPathDropsTheLinksOfOtherPictures) {
  TestDB db;
  auto& repo = *db.repo;
  // The process id keeps runs at the same time from sharing a directory.
  const auto dir = std::filesystem::temp_directory_path() / ("images_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string shot = (dir / "Rel-00-ss_00018396.png").string();
  const std::string other = (dir / "Rel-01-ss_00030000.png").string();
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next call hashes the file.
  auto write = [](const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
  write(shot, "first frame");
  write(other, "second frame");
  const std::string first = *digest::FileSHA256Hex(shot);
  const std::string second = *digest::FileSHA256Hex(other);

  auto link = [](std::string image, std::string scope, std::string url, std::string digest) {
    api::UploadedImageLink l = Link(std::move(image), std::move(scope), std::move(url));
    l.ImageDigest = std::move(digest);
    return l;
  };
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, "/r", "imgbox",
                                      {link(shot, "global", "g1", first), link(shot, "tracker:PTP", "p1", first),
                                       link(other, "global", "o1", second)}));
  // An empty digest stands for a link whose picture bytes are unknown.
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, "/r", "ptpimg", {link(shot, "global", "legacy", "")}));
  auto list = repo.ListUploadedImagesByPath(kCtx, "/r");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].ImageDigest, first);
  api::ScreenshotSlot slot;
  slot.SourcePath = "/r";
  slot.SlotOrder = 0;
  slot.ImagePath = shot;
  slot.RenderInScreenshots = true;
  ASSERT_TRUE(repo.ReplaceScreenshotSlots(kCtx, "/r", {slot}));
  api::ScreenshotSlotVariant v;
  v.SourcePath = "/r";
  v.SlotOrder = 0;
  v.Host = "imgbox";
  v.UsageScope = "global";
  v.ImagePath = shot;
  // This is the address of the global link of shot, so the variant count below shows whether the
  // pruning reaches variants too.
  v.ImgURL = "g1";
  ASSERT_TRUE(repo.UpsertScreenshotSlotVariants(kCtx, "/r", {v}));

  // Asks the repository again at each call and keeps its order, so a check covers both which links
  // are left and how they are sorted.
  auto urls = [&] {
    std::vector<std::string> out;
    auto links = repo.ListUploadedImagesByPath(kCtx, "/r");
    for (const auto& l : *links) out.push_back(l.ImgURL);
    return out;
  };
  api::Screenshot row{"/r", shot, 18.396, 441, 1920, 1080, "final", Time::Now()};
  // Without a file there are no bytes to compare: nothing goes.
  api::Screenshot missing = row;
  missing.ImagePath = (dir / "not-written.png").string();
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, "/r", "imgbox", {link(missing.ImagePath, "global", "m1", first)}));
  ASSERT_TRUE(repo.SaveScreenshot(kCtx, missing));
  EXPECT_THAT(urls(), ElementsAre("g1", "p1", "o1", "legacy", "m1"));
  ASSERT_TRUE(repo.DeleteUploadedImage(kCtx, "/r", missing.ImagePath, "imgbox"));
  // The same bytes captured again keep their links and variants; a link of unknown bytes goes.
  ASSERT_TRUE(repo.SaveScreenshot(kCtx, row));
  // The digests of g1 and p1 equal that of the file, o1 belongs to another path, and the empty
  // digest of "legacy" matches nothing.
  EXPECT_THAT(urls(), ElementsAre("g1", "p1", "o1"));
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_slot_variants"), 1);

  // Path and row stay as they were and just the bytes change, so the digest alone must decide that
  // g1 and p1 go.
  write(shot, "the film re-encoded, captured again at the same time");
  ASSERT_TRUE(repo.SaveScreenshot(kCtx, row));
  EXPECT_THAT(urls(), ElementsAre("o1"));
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_slot_variants"), 0);
  // One row for the missing file and one for shot: saving shot twice replaced its row.
  EXPECT_EQ(repo.ListScreenshotsByPath(kCtx, "/r")->size(), 2u);
  std::filesystem::remove_all(dir);
}

// "/only" stands in two tables and is listed once, and the blank path is left out. The order goes
// by bytes, so "Z" comes before "b".
TEST(StoredPathsTest, UnionOfEveryReleaseTable) {
  TestDB db;
  auto& repo = *db.repo;
  EXPECT_TRUE(repo.ListStoredReleasePaths(kCtx)->empty());
  db.Exec("INSERT INTO upload_records (tracker, status, created_at, source_path) VALUES ('A', 'p', 't', '/only')");
  db.Exec("INSERT INTO file_metadata (path, updated_at) VALUES ('b', 't'), ('   ', 't'), ('/only', 't')");
  db.Exec("INSERT INTO screenshots VALUES ('Z', 'i', 0, 0, 0, 0, 'final', 't')");
  EXPECT_THAT(*repo.ListStoredReleasePaths(kCtx), ElementsAre("/only", "Z", "b"));
}

}  // namespace
}  // namespace pomex::db
