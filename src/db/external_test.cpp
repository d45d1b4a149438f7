/*
 * Checks the external ids, metadata and DVD records by saving through the repository and reading
 * back. Each test builds its own TestDB, and some go past the repository with raw SQL to inspect
 * stored text or plant values the savers would not write.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

TEST(ExternalIDsTest, SaveGetOverwrite) {
  TestDB db;
  auto& repo = *db.repo;
  api::ExternalIDs ids;
  ids.SourcePath = "/r";
  ids.TMDBID = 5;
  ids.Category = "tv";
  ASSERT_TRUE(repo.SaveExternalIDs(kCtx, ids));
  auto got = repo.GetExternalIDs(kCtx, "/r");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Category, "tv");
  EXPECT_EQ(got->TMDBID, 5);
  // Zero must replace the stored 5, which shows that saving overwrites the row and does not skip
  // unset ids.
  ids.TMDBID = 0;
  ASSERT_TRUE(repo.SaveExternalIDs(kCtx, ids));
  EXPECT_EQ(repo.GetExternalIDs(kCtx, "/r")->TMDBID, 0);
  EXPECT_EQ(repo.GetExternalIDs(kCtx, "/other").error(), ErrNotFound);
  EXPECT_EQ(repo.GetExternalIDs(kCtx, " ").error(), ErrInvalidInput);
}

TEST(ExternalMetadataTest, AbsentRecordsAndUnknownKeys) {
  TestDB db;
  auto& repo = *db.repo;
  api::ExternalMetadata m;
  m.SourcePath = "/r";
  m.TVmaze = api::TVmazeMetadata{};
  m.TVmaze->Name = "Show";
  ASSERT_TRUE(repo.SaveExternalMetadata(kCtx, m));
  EXPECT_EQ(db.QueryText("SELECT tmdb_json FROM external_metadata"), "null");
  // Plants a whitespace-only column, which must read as an absent record and not as a JSON error.
  db.Exec("UPDATE external_metadata SET bluray_json = '  '");
  auto got = repo.GetExternalMetadata(kCtx, "/r");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_TRUE(got->TVmaze.has_value());
  EXPECT_EQ(got->TVmaze->Name, "Show");
  EXPECT_FALSE(got->TMDB.has_value());
  EXPECT_FALSE(got->Bluray.has_value());

  // A key written by another version is skipped; the rest of the record still reads.
  db.Exec(R"(UPDATE external_metadata SET tvmaze_json = '{"Name":"Show","FutureField":1}')");
  got = repo.GetExternalMetadata(kCtx, "/r");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->TVmaze->Name, "Show");

  // One broken column is enough to fail the whole read, even though the other providers still hold
  // readable values.
  db.Exec("UPDATE external_metadata SET tvmaze_json = '{broken'");
  got = repo.GetExternalMetadata(kCtx, "/r");
  ASSERT_FALSE(got.has_value());
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // parser's own wording free to change.
  EXPECT_EQ(got.error().Message().rfind("db decode tvmaze metadata: db: decode optional JSON: ", 0), 0u);
}

TEST(DVDDarodIrarTest, RoundTrip) {
  TestDB db;
  api::DVDDarodIrar d;
  d.SourcePath = "/dvd";
  d.HighFrameRate = true;
  d.Width = 720;
  ASSERT_TRUE(db.repo->SaveDVDDarodIrar(kCtx, d));
  // Reads the column directly to pin the stored form of true as 1, which the round trip alone
  // would not show.
  EXPECT_EQ(db.QueryInt("SELECT high_frame_rate FROM dvd_darodirar"), 1);
  auto got = db.repo->GetDVDDarodIrar(kCtx, "/dvd");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->HighFrameRate);
  EXPECT_EQ(got->Width, 720);
}

}  // namespace
}  // namespace pomex::db
