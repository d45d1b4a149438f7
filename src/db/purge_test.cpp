/*
 * Runs the repository's purges on a TestDB and checks with direct SQL which rows go and which
 * stay. Seed writes one row for a path into each of four tables and Rows adds up what those tables
 * still hold for it, so 4 means untouched and 0 means gone. The cases cover a full purge, one that
 * keeps uploads, a delete that fails, and two layouts of a ui_states table that the test creates
 * itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

// The expected totals below, rows_removed in the log included, rest on this being one row per
// table.
void Seed(TestDB& db, const std::string& path) {
  db.Exec("INSERT INTO file_metadata (path, updated_at, release_title) VALUES (?, 't', 'x')", {path});
  db.Exec("INSERT INTO upload_records (tracker, status, created_at, source_path) VALUES ('PTP', 'uploaded', 't', ?)",
          {path});
  db.Exec("INSERT INTO external_ids (source_path, updated_at) VALUES (?, 't')", {path});
  db.Exec("INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES (?, 'i', 'h', 't')", {path});
}

int64_t Rows(TestDB& db, const std::string& path) {
  // The numbered parameter ?1 lets the single bound path serve all four subqueries.
  return db.QueryInt(
      "SELECT (SELECT COUNT(*) FROM file_metadata WHERE path = ?1) + (SELECT COUNT(*) FROM upload_records WHERE "
      "source_path = ?1) + (SELECT COUNT(*) FROM external_ids WHERE source_path = ?1) + (SELECT COUNT(*) FROM "
      "uploaded_images WHERE source_path = ?1)",
      {path});
}

TEST(PurgeTest, RemovesOneReleaseOnly) {
  TestDB db;
  Seed(db, "/r");
  Seed(db, "/other");
  // This row belongs to a tracker and names no release, so a purge by path has to leave it.
  db.Exec("INSERT INTO tracker_timestamps VALUES ('PTP', 't')");
  ASSERT_TRUE(db.repo->PurgeContentData(kCtx, "  /r "));
  EXPECT_EQ(Rows(db, "/r"), 0);
  EXPECT_EQ(Rows(db, "/other"), 4);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM tracker_timestamps"), 1);
  EXPECT_EQ(db.logger->LinesWith("DEBUG db: purge content data completed").back(),
            "DEBUG db: purge content data completed path=/r rows_removed=4");
  EXPECT_EQ(db.repo->PurgeContentData(kCtx, "   ").error(), ErrInvalidInput);
  // A path without rows is a success that removes 0, not ErrNotFound.
  ASSERT_TRUE(db.repo->PurgeContentData(kCtx, "/none"));
  EXPECT_EQ(db.logger->LinesWith("DEBUG db: purge content data completed").back(),
            "DEBUG db: purge content data completed path=/none rows_removed=0");
}

TEST(PurgeTest, KeepingUploadsLeavesTheHistory) {
  TestDB db;
  Seed(db, "/r");
  ASSERT_TRUE(db.repo->PurgeContentDataKeepingUploads(kCtx, "/r"));
  // Of the four seeded rows, those in file_metadata and external_ids go.
  EXPECT_EQ(Rows(db, "/r"), 2);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM upload_records WHERE source_path = '/r'"), 1);
  // What the image host took stays recorded: its pictures are the same bytes whatever the ids.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM uploaded_images WHERE source_path = '/r'"), 1);
}

// The edits a change of ids dropped are the user's to be told of: a purge for new ids keeps them,
// deleting the release takes them.
TEST(PurgeTest, DroppedDescriptionEditsStayUntilTheReleaseGoes) {
  TestDB db;
  api::DroppedDescriptionEdit e{"/r", "ptp", {"PTP"}, "mine", "TMDB 603 → 550", Time()};
  ASSERT_TRUE(db.repo->SaveDroppedDescriptionEdits(kCtx, "/r", {e}));
  auto count = [&] { return db.QueryInt("SELECT COUNT(*) FROM dropped_description_edits WHERE source_path = '/r'"); };
  ASSERT_TRUE(db.repo->PurgeContentDataKeepingUploads(kCtx, "/r"));
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(db.repo->PurgeContentData(kCtx, "/r"));
  EXPECT_EQ(count(), 0);
}

TEST(PurgeTest, FailingDeleteRollsBackEverything) {
  TestDB db;
  Seed(db, "/r");
  // The trigger aborts the delete on upload_records, so the total of 4 afterwards shows that
  // deletes made in other tables of the same purge are undone too.
  db.Exec("CREATE TRIGGER no_delete BEFORE DELETE ON upload_records BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto err = db.repo->PurgeContentData(kCtx, "/r");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "db purge content: refused");
  EXPECT_EQ(Rows(db, "/r"), 4);
}

TEST(PurgeTest, LegacyUIStates) {
  {
    TestDB db;
    db.Exec("CREATE TABLE ui_states (source_path TEXT, v TEXT)");
    // The first two rows spell the purged folder differently, with a "./" step and with a trailing
    // slash; both must match, which leaves only '/data/other'.
    db.Exec("INSERT INTO ui_states VALUES ('/data/rel/./x', '1'), ('/data/rel/x/', '2'), ('/data/other', '3')");
    ASSERT_TRUE(db.repo->PurgeContentData(kCtx, "/data/rel/x"));
    EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM ui_states"), 1);
  }
  {
    TestDB db;
    db.Exec("CREATE TABLE ui_states (id TEXT PRIMARY KEY, data TEXT)");
    // Row 'a' goes for a path nested in its JSON and '/data/rel' for its id. Row 'b' names another
    // folder, and 'c' shows that data which is not JSON neither matches nor fails the purge.
    db.Exec(R"(INSERT INTO ui_states VALUES ('a', '{"items":[{"sourcePath":"/data/rel"}]}'), )"
            R"(('/data/rel', '{}'), ('b', '{"path":"/data/else"}'), ('c', 'not json'))");
    ASSERT_TRUE(db.repo->PurgeContentData(kCtx, "/data/rel"));
    EXPECT_EQ(db.QueryText("SELECT group_concat(id) FROM (SELECT id FROM ui_states ORDER BY id)"), "b,c");
  }
}

}  // namespace
}  // namespace pomex::db
