#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/test_util.h"

namespace pomex::db {
namespace {

using ::testing::ElementsAre;
using testutil::TestDB;

using testutil::kCtx;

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
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, " /r ", " imgbox ",
                                      {Link("a.png", "", "u1"), Link("b.png", "tracker:PTP", "u2")}));
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, "/r", "imgbox", {Link("a.png", " global ", "u3")}));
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

  ASSERT_TRUE(repo.DeleteUploadedImage(kCtx, "/r", "b.png", "imgbox"));
  EXPECT_EQ(repo.ListUploadedImagesByPath(kCtx, "/r")->size(), 1u);
  auto missing = repo.DeleteUploadedImage(kCtx, "/r", "b.png", "imgbox");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "db delete uploaded image: no image found at path \"b.png\" for host \"imgbox\"");
}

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
