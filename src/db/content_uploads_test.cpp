/*
 * Exercises the size lookup on a database filled through the repository's own save calls, then
 * asks for the same size with different releases left out.
 */
#include "db/content_uploads.h"

#include <gtest/gtest.h>

#include "db/repository.h"
#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::kCtx;
using testutil::TestDB;

// Only releases with an upload record and a snapshot of the size asked for are listed, never the
// release asked for; a size of 0 lists none.
TEST(ContentUploadsTest, ListsTheOtherUploadedReleasesOfTheSameSize) {
  TestDB db;
  auto stored = [&](const std::string& path, int64_t size, bool uploaded) {
    api::FileMetadata m;
    m.Path = path;
    m.SourceSize = size;
    m.UpdatedAt = Time::Date(2026, 12, 1, 9, 0, 0);
    ASSERT_TRUE(db.repo->Save(kCtx, m));
    if (uploaded) {
      // Two records for one release, one of them failed: the join gives two rows, and the expected
      // lists still name the path once.
      ASSERT_TRUE(db.repo->CreateUploadRecord(kCtx, {"AITHER", "uploaded", Time::Date(2026, 12, 1, 10, 0, 0), path, false, ""}));
      ASSERT_TRUE(db.repo->CreateUploadRecord(kCtx, {"LDU", "failed", Time::Date(2026, 12, 1, 11, 0, 0), path, false, ""}));
    }
  };
  stored("/m/Film/Film.mkv", 600, true);
  stored("/m/Film", 600, false);
  stored("/m/Copy/Film.mkv", 600, true);
  stored("/m/Other.mkv", 601, true);
  stored("/m/Never.mkv", 600, false);
  // Other.mkv is one byte off and Never.mkv has no record, which leaves two paths, "Copy" before
  // "Film".
  auto got = ListUploadedReleasesOfSize(kCtx, *db.repo, 600, "/m/Film");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{"/m/Copy/Film.mkv", "/m/Film/Film.mkv"}));
  // Here the path left out would itself match.
  got = ListUploadedReleasesOfSize(kCtx, *db.repo, 600, "/m/Film/Film.mkv");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"/m/Copy/Film.mkv"}));
  got = ListUploadedReleasesOfSize(kCtx, *db.repo, 0, "/m/Film");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

}  // namespace
}  // namespace pomex::db
