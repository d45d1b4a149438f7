/*
 * Runs the migration runner against SQLite files and checks what it leaves behind: tables,
 * recorded step ids, user_version, error texts and folder contents. A plain TestDB is already
 * migrated, while TestDB db(false) starts with no tables, so BuildLegacy can lay down an older
 * state before Migrate is called. BuildLegacy applies registry steps directly and records none of
 * them, leaving user_version as the mark to adopt from. The refusal tests that open a file by path
 * snapshot its folder first and compare it afterwards.
 */
#include "db/migrate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/newer_database_for_test.h"
#include "db/schema.h"
#include "db/test_util.h"

namespace pomex::db {
namespace {

using ::testing::ElementsAreArray;
using testutil::TestDB;

using testutil::kCtx;

// Gives the first column of every row as text, in query order. A failed query marks the test
// failed and yields an empty list; EXPECT is used because a gtest ASSERT cannot return from a
// non-void function. Callers that take back() therefore rely on at least one row.
std::vector<std::string> Column(TestDB& db, const std::string& sql, const Args& args = {}) {
  std::vector<std::string> out;
  auto rows = db.repo->RawDB()->Query(kCtx, sql, args);
  EXPECT_TRUE(rows.has_value());
  if (!rows) return out;
  while (rows->Next()) out.push_back(rows->Text(0));
  return out;
}

// Reads the ids from the live registry, so expectations built on it follow when a step is added,
// without a count to edit.
std::vector<std::string> RegistryIDs() {
  std::vector<std::string> ids;
  for (const auto& step : migrationRegistry()) ids.push_back(step.id);
  return ids;
}

// Lays down the schema an older build left at version n: the first n steps' objects.
void BuildLegacy(TestDB& db, int version, const std::vector<std::string>& extra = {}) {
  // The baseline statements stand in for registry[0], which is why the loop below starts at 1.
  // Version 5 runs registry[1] to registry[4]; version 1 runs none.
  for (std::string_view sql : schema::BaselineStatements()) db.Exec(std::string(sql));
  const auto& registry = migrationRegistry();
  // An ASSERT that fails in this helper returns from the helper alone; the calling test carries on
  // with a half-built database.
  auto conn = db.repo->RawDB()->Acquire(kCtx);
  ASSERT_TRUE(conn.has_value());
  for (int i = 1; i < version; ++i) ASSERT_TRUE(registry[i].apply(kCtx, *conn)) << registry[i].id;
  // Overwriting the result with an error destroys the acquired connection, so it is no longer held
  // when db.Exec runs the extra statements.
  conn = Unexpected(errors::New("released"));
  for (const auto& sql : extra) db.Exec(sql);
  db.Exec("PRAGMA user_version = " + std::to_string(version));
}

TEST(MigrateTest, NewDatabaseReachesCurrentSchema) {
  TestDB db;
  // Ordering by rowid gives the order of insertion, so this checks the sequence of application as
  // well as the set of ids.
  EXPECT_THAT(Column(db, "SELECT id FROM schema_migrations ORDER BY rowid"), ElementsAreArray(RegistryIDs()));
  // Written as a literal rather than kLegacyCompatibilityVersion, so a change to the constant
  // shows up here.
  EXPECT_EQ(db.QueryInt("PRAGMA user_version"), 8);
  // The filter drops SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings.
  // The count includes schema_migrations, and a step that adds or drops a table has to change it.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 22);
  EXPECT_THAT(Column(db, "SELECT name FROM pragma_table_info('file_metadata')"),
              ::testing::IsSupersetOf({"release_category", "release_cut"}));
  EXPECT_EQ(Column(db, "SELECT name FROM pragma_table_info('release_overrides')").back(), "use_season_episode");
  const std::string applied = db.QueryText("SELECT applied_at FROM schema_migrations WHERE id = ?",
                                           {"2026_04_baseline_schema"});
  // RFC 3339 also allows numeric offsets, so the check for a final Z is what pins the stored time
  // to UTC.
  EXPECT_TRUE(Time::ParseRFC3339(applied).has_value()) << applied;
  EXPECT_EQ(applied.back(), 'Z');

  // A second run changes nothing.
  ASSERT_TRUE(db.repo->Migrate());
  // Equal row count and an unchanged applied_at together show that the baseline was neither
  // recorded twice nor recorded afresh.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM schema_migrations"), static_cast<int64_t>(RegistryIDs().size()));
  EXPECT_EQ(db.QueryText("SELECT applied_at FROM schema_migrations WHERE id = ?", {"2026_04_baseline_schema"}),
            applied);
}

TEST(MigrateTest, SchemaDefaultsAndUniqueKeys) {
  TestDB db;
  // The inserts here leave out the column that is read back next, so the value seen is the table's
  // own default.
  db.Exec("INSERT INTO tracker_rule_failures (source_path, tracker, rule, created_at) VALUES ('/a', 'PTP', 'r', 't')");
  EXPECT_EQ(db.QueryText("SELECT severity FROM tracker_rule_failures"), "blocking");
  db.Exec("INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES ('/a', 'i.png', 'h', 't')");
  EXPECT_EQ(db.QueryText("SELECT usage_scope FROM uploaded_images"), "global");
  db.Exec("INSERT INTO screenshot_slots (source_path, slot_order) VALUES ('/a', 1)");
  EXPECT_EQ(db.QueryInt("SELECT render_in_screenshots FROM screenshot_slots"), 1);
  db.Exec("INSERT INTO screenshot_slot_variants (source_path, slot_order, host) VALUES ('/a', 1, 'h')");
  EXPECT_EQ(db.QueryText("SELECT usage_scope FROM screenshot_slot_variants"), "global");

  // Goes to the raw handle because failure is the expected result and the returned status has to
  // be inspected. With no usage_scope given, the row falls to 'global' and collides with the first
  // one.
  auto dup = db.repo->RawDB()->Exec(
      kCtx, "INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES ('/a', 'i.png', 'h', 't')");
  EXPECT_FALSE(dup);
  // Differs from the stored row in scope alone, and the insert after it in host alone; both must
  // be accepted, so both columns belong to the unique key.
  db.Exec("INSERT INTO uploaded_images (source_path, image_path, host, usage_scope, uploaded_at) "
          "VALUES ('/a', 'i.png', 'h', 'tracker:PTP', 't')");
  db.Exec("INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES ('/a', 'i.png', 'h2', 't')");
  const std::string cookie =
      "INSERT INTO tracker_cookies (tracker_id, cookie_name, encrypted_value, nonce, auth_tag, created_at, "
      "updated_at) VALUES ('PTP', 'sid', 'v', 'n', 'a', 't', 't')";
  // The same text is run twice: the first insert must succeed for the second one's refusal to mean
  // a duplicate rather than a malformed statement.
  db.Exec(cookie);
  EXPECT_FALSE(db.repo->RawDB()->Exec(kCtx, cookie));
}

TEST(MigrateTest, LegacyVersionFiveIsAdopted) {
  TestDB db(false);
  BuildLegacy(db, 5);
  ASSERT_TRUE(db.repo->Migrate());
  // The steps BuildLegacy had already applied are recorded too, not just those that were still to
  // run, so the table ends with one row for each registry entry.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM schema_migrations"), static_cast<int64_t>(RegistryIDs().size()));
  EXPECT_EQ(db.QueryInt("PRAGMA user_version"), 8);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('screenshot_slots', 'tracker_cookies', "
                        "'tracker_auth_state')"),
            3);
  EXPECT_THAT(Column(db, "SELECT name FROM pragma_table_info('file_metadata')"),
              ::testing::IsSupersetOf({"release_category", "release_cut"}));
}

TEST(MigrateTest, EveryLegacyVersionMigrates) {
  // Versions 1 to 8 are the whole range that is adopted; 9 is refused in a later test. Each round
  // has its own database, so no state carries over.
  for (int version = 1; version <= 8; ++version) {
    TestDB db(false);
    BuildLegacy(db, version);
    auto migrated = db.repo->Migrate();
    // The streamed operands are evaluated only when the assertion fails, which is the one case
    // where error() may be read.
    ASSERT_TRUE(migrated) << version << ": " << migrated.error().Message();
    EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM schema_migrations"), static_cast<int64_t>(RegistryIDs().size())) << version;
    EXPECT_EQ(Column(db, "SELECT name FROM pragma_table_info('release_overrides')").back(), "use_season_episode");
  }
}

TEST(MigrateTest, UploadRecordsOfAnOlderBuildGainTheirOutcomeColumns) {
  TestDB db(false);
  // The row goes in while the table still has its older shape, so the migration must add columns
  // to a table that holds data.
  BuildLegacy(db, 8,
              {"INSERT INTO upload_records (tracker, status, created_at, source_path) VALUES ('BLU', 'pending', "
               "'2024-01-01T00:00:00Z', '/r')"});
  auto migrated = db.repo->Migrate();
  ASSERT_TRUE(migrated) << migrated.error().Message();
  // A row that existed before the columns takes their defaults: nothing sent and no reason.
  EXPECT_EQ(db.QueryInt("SELECT request_sent FROM upload_records"), 0);
  EXPECT_EQ(db.QueryText("SELECT reason FROM upload_records"), "");
  // The record left by the older build takes the mark and is read back with it: no attempt of
  // this program runs it, so its program stopped with the request out.
  ASSERT_TRUE(db.repo->MarkUploadRecordRequestSent(kCtx, 1));
  auto history = db.repo->ListUploadHistoryByPath(kCtx, "/r");
  ASSERT_TRUE(history.has_value()) << history.error().Message();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_TRUE((*history)[0].RequestSent);
  // The row was inserted as 'pending'. Once request_sent is set with answered still 0, the history
  // reports it as 'stopped'.
  EXPECT_EQ((*history)[0].Status, "stopped");
  EXPECT_EQ(db.QueryInt("SELECT answered FROM upload_records"), 0);
  // A second run finds the columns there.
  ASSERT_TRUE(db.repo->Migrate());
  // SQLite refuses to add a column that already exists, so an unconditional ALTER would have
  // failed the second run; the count confirms a single column.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM pragma_table_info('upload_records') WHERE name = 'request_sent'"), 1);
}

TEST(MigrateTest, UnsupportedVersionAndBrokenBookkeepingChangeNothing) {
  {
    TestDB db(false);
    // One past the highest adopted version. The database has no tables, so the refusal rests on
    // the number alone.
    db.Exec("PRAGMA user_version = 9");
    auto err = db.repo->Migrate();
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().Message(), "db migrate: unsupported legacy schema version 9 for schema_migrations bridge");
    EXPECT_EQ(db.QueryInt("PRAGMA user_version"), 9);
    // An empty sqlite_master shows that the refused run did not even leave schema_migrations
    // behind.
    EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM sqlite_master"), 0);
  }
  {
    TestDB db(false);
    // The extras record the backfill and the baseline but not the index step the backfill depends
    // on. The runner rejects this set of rows instead of quietly applying the missing step.
    BuildLegacy(db, 5, {std::string(schema::kCreateSchemaMigrations),
                        "INSERT INTO schema_migrations VALUES ('2026_04_backfill_uploaded_image_usage_scope', 'x')",
                        "INSERT INTO schema_migrations VALUES ('2026_04_baseline_schema', 'x')"});
    auto err = db.repo->Migrate();
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().Message(),
              "db migrate: applied migration \"2026_04_backfill_uploaded_image_usage_scope\" is missing dependency "
              "\"2026_04_add_history_indexes\"");
  }
}

TEST(MigrateTest, DatabaseOfANewerBuildIsRefusedUntouched) {
  struct Case {
    std::string name;
    std::vector<std::string> future;
    // The message lists the unknown ids sorted, not in recorded order: 2099_02_b inserted before
    // 2099_01_a still reads "2099_01_a, 2099_02_b".
    std::string ids;
    bool retiredOurLastStep = false;  // a step this build would apply again
  };
  const Case cases[] = {
      {"one step", {"2099_01_future_step"}, "2099_01_future_step"},
      {"two steps, named in order", {"2099_02_b", "2099_01_a"}, "2099_01_a, 2099_02_b"},
      {"one of ours no longer recorded", {"2099_01_future_step"}, "2099_01_future_step", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDB db;
    for (const auto& id : c.future) db.Exec("INSERT INTO schema_migrations VALUES (?, 'x')", {id});
    // Leaves one unknown step and one pending step at once. The refusal has to come before any
    // pending step is applied, or the folder would change.
    if (c.retiredOurLastStep) db.Exec("DELETE FROM schema_migrations WHERE id = ?", {RegistryIDs().back()});
    // The handle is closed and dropped before the snapshot, so no connection of the test's own can
    // alter the folder between the two readings.
    ASSERT_TRUE(db.repo->Close());
    db.repo.reset();
    const auto before = testutil::FolderState(db.dir.Path());

    auto repo = OpenContext(kCtx, db.dir.Join("db.sqlite").string());
    ASSERT_FALSE(repo.has_value());
    EXPECT_EQ(repo.error().Message(), "db open: this database was written by a newer pomex (migration " + c.ids +
                                          "): start that version, or restore a backup");
    EXPECT_EQ(testutil::FolderState(db.dir.Path()), before);
  }
}

// The level is read before the file's mode or journal is touched, whether the newer build's
// steps are in the file or still in its -wal; a refusal leaves the folder as it found it.
TEST(MigrateTest, RefusedDatabaseKeepsItsBytesModesAndNeighbours) {
  using testutil::NewerSteps;
  const std::pair<NewerSteps, std::string> cases[] = {
      {NewerSteps::kInFile, "steps in the file"},
      {NewerSteps::kInWAL, "steps in the -wal, its index beside it"},
      {NewerSteps::kInWALWithoutIndex, "steps in a -wal with no index beside it"},
  };
  for (const auto& [where, name] : cases) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    const auto path = dir.Join("db.sqlite");
    testutil::WriteNewerDatabase(path, where);
    // These two assertions check the fixture itself: in the file means neither neighbour, in the
    // -wal means both, and without index means a -wal but no -shm.
    ASSERT_EQ(std::filesystem::exists(path.string() + "-wal"), where != NewerSteps::kInFile);
    ASSERT_EQ(std::filesystem::exists(path.string() + "-shm"), where == NewerSteps::kInWAL);
    // With no index there, every byte of every file is the same after, and nothing is new.
    const bool whole = where != NewerSteps::kInWAL;
    // Readers of a WAL database may write their marks into an existing -shm, so that case does not
    // ask for whole equality.
    const auto before = testutil::FolderState(dir.Path(), whole);

    auto repo = OpenContext(kCtx, path.string());
    ASSERT_FALSE(repo.has_value());
    EXPECT_EQ(repo.error().Message(), "db open: " + std::string(testutil::kNewerDatabaseRefusal));
    // The kind must survive the "db open" wrapping, so callers can recognise the refusal without
    // matching its text.
    EXPECT_TRUE(errors::Is(repo.error(), ErrNewerDatabase));
    EXPECT_EQ(testutil::FolderState(dir.Path(), whole), before);
    // The start's own check, before it serves, reads the same and leaves the same.
    Status checked = RefuseNewerDatabase(kCtx, path.string());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().Message(), "db open: " + std::string(testutil::kNewerDatabaseRefusal));
    // Compared with the snapshot taken before the first opening, so it covers both refusals in a
    // row.
    EXPECT_EQ(testutil::FolderState(dir.Path(), whole), before);
  }
  // An older build's version number past those this one adopts is refused the same way.
  testing::TempDir dir;
  {
    TestDB db(false);
    db.Exec("PRAGMA user_version = 9");
    // Closing comes before the copy because only the main file is copied: the version number has
    // to be in it, not waiting in a -wal.
    ASSERT_TRUE(db.repo->Close());
    db.repo.reset();
    std::filesystem::copy_file(db.path, dir.Join("db.sqlite"));
  }
  const auto before = testutil::FolderState(dir.Path());
  auto repo = OpenContext(kCtx, dir.Join("db.sqlite").string());
  ASSERT_FALSE(repo.has_value());
  EXPECT_EQ(repo.error().Message(),
            "db open: db migrate: unsupported legacy schema version 9 for schema_migrations bridge");
  EXPECT_EQ(testutil::FolderState(dir.Path()), before);
}

TEST(MigrateTest, FailingStepRollsEverythingBack) {
  TestDB db(false);
  // A copy, since migrationRegistry() hands out a const reference to the list other callers use.
  std::vector<migrationStep> registry = migrationRegistry();
  // Index 8 is the ninth step, 2026_04_add_release_category, as the expected message shows.
  // Placing the failure there gives the rollback earlier work to undo; reordering the registry
  // means changing this index or the message.
  registry[8].apply = [](const Context&, migrationExecutor&) -> Status { return Unexpected(errors::New("boom")); };
  auto err = migrateContextWithRegistry(kCtx, db.repo->RawDB().get(), registry);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "db migrate 2026_04_add_release_category: boom");
  // Table creation and user_version are both transactional in SQLite, so one rollback returns the
  // schema to empty and the number to 0.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM sqlite_master"), 0);
  EXPECT_EQ(db.QueryInt("PRAGMA user_version"), 0);
}

TEST(MigrateTest, RegistryValidation) {
  auto ok = [](const Context&, migrationExecutor&) -> Status { return {}; };
  struct Case {
    std::vector<migrationStep> registry;
    std::string want;
  };
  // Each registry carries a single fault, so its message cannot be hidden by another check. An id
  // of one space counts as blank, and the cycle a, b, a is reported at "a", the first entry.
  const std::vector<Case> cases = {
      {{}, "db migrate: migration registry is empty"},
      {{{" ", {}, ok}}, "db migrate: migration id cannot be blank"},
      {{{"a", {}, nullptr}}, "db migrate: nil migration function for id \"a\""},
      {{{"a", {}, ok}, {"a", {}, ok}}, "db migrate: duplicate migration id \"a\""},
      {{{"a", {"z"}, ok}}, "db migrate: migration \"a\" depends on unknown migration \"z\""},
      {{{"a", {"b"}, ok}, {"b", {"a"}, ok}}, "db migrate: dependency cycle detected at migration \"a\""},
  };
  for (const auto& c : cases) {
    auto r = validatedMigrationRegistry(c.registry);
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // The shipped registry must pass the same checks, which catches a mistyped dependency without
  // touching a database.
  EXPECT_TRUE(validatedMigrationRegistry(migrationRegistry()).has_value());
}

TEST(MigrateTest, OlderTablesAreBroughtForward) {
  TestDB db(false);
  // An older build at version 4: uploaded_images without a scope, the old description
  // overrides, external_ids without the MyAnimeList columns, rule failures without severity.
  BuildLegacy(db, 4,
              {"DROP TABLE uploaded_images", "DROP TABLE description_overrides", "DROP TABLE external_ids",
               "DROP TABLE tracker_rule_failures",
               "CREATE TABLE uploaded_images (id INTEGER PRIMARY KEY AUTOINCREMENT, source_path TEXT NOT NULL, "
               "image_path TEXT NOT NULL, host TEXT NOT NULL, img_url TEXT NOT NULL DEFAULT '', raw_url TEXT NOT "
               "NULL DEFAULT '', web_url TEXT NOT NULL DEFAULT '', size_bytes INTEGER NOT NULL DEFAULT 0, "
               "uploaded_at TEXT NOT NULL)",
               "CREATE UNIQUE INDEX idx_uploaded_images_unique ON uploaded_images(source_path, host, image_path)",
               "INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES ('/a', 'i', 'h', 't')",
               "CREATE TABLE description_overrides (source_path TEXT, description TEXT, updated_at TEXT)",
               "INSERT INTO description_overrides VALUES ('  /r  ', 'first', '2024-01-01T00:00:00Z')",
               "INSERT INTO description_overrides VALUES ('/r', 'second', NULL)",
               "INSERT INTO description_overrides VALUES ('   ', 'blank', 'x')",
               "INSERT INTO description_overrides VALUES (NULL, 'null path', 'x')",
               "CREATE TABLE external_ids (source_path TEXT PRIMARY KEY, tmdb_id INTEGER NOT NULL DEFAULT 0, "
               "updated_at TEXT NOT NULL)",
               "INSERT INTO external_ids VALUES ('/a', 1, 't')", "INSERT INTO external_ids VALUES ('/b', 2, 't')",
               "INSERT INTO external_metadata (source_path, tmdb_json, updated_at) VALUES ('/a', '{\"MALID\": 42}', "
               "'t')",
               "INSERT INTO external_metadata (source_path, tmdb_json, updated_at) VALUES ('/b', 'not json', 't')",
               "CREATE TABLE tracker_rule_failures (id INTEGER PRIMARY KEY AUTOINCREMENT, source_path TEXT NOT NULL, "
               "tracker TEXT NOT NULL, rule TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL)"});
  // BuildLegacy sets version 4 after replacing the tables, so the runner meets older table shapes
  // at a version it adopts.
  auto migrated = db.repo->Migrate();
  ASSERT_TRUE(migrated) << migrated.error().Message();

  EXPECT_EQ(db.QueryText("SELECT usage_scope FROM uploaded_images"), "global");
  // The old unique index covered path, host and image only and would refuse this row; accepting it
  // shows that the scope joined the key. The repeat in the default scope below must still fail.
  db.Exec("INSERT INTO uploaded_images (source_path, image_path, host, usage_scope, uploaded_at) "
          "VALUES ('/a', 'i', 'h', 'tracker:PTP', 't')");
  EXPECT_FALSE(db.repo->RawDB()->Exec(
      kCtx, "INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES ('/a', 'i', 'h', 't')"));

  // Four rows become one: '  /r  ' is trimmed and meets '/r', while the blank and NULL paths are
  // dropped.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM description_overrides"), 1);
  // The text inserted second is kept, though its updated_at was NULL. In SQL, joining with NULL
  // gives NULL, so this also shows that group_key is an empty string and not NULL.
  EXPECT_EQ(db.QueryText("SELECT source_path || '|' || group_key || '|' || description FROM description_overrides"),
            "/r||second");
  // The surviving row came from one without a time, so the migration must have filled in a valid
  // one.
  EXPECT_TRUE(Time::ParseRFC3339(db.QueryText("SELECT updated_at FROM description_overrides")).has_value());
  // Kept with no trackers known: never taken for a set of trackers it may not have been saved for.
  EXPECT_EQ(db.QueryText("SELECT '[' || trackers || ']' FROM description_overrides"), "[]");

  // The id 42 is taken from the MALID in the stored tmdb_json, and its source is noted as tmdb.
  // For '/b' the text is not JSON: the row keeps 0 with no source, and the migration goes on.
  EXPECT_EQ(db.QueryText("SELECT mal_id || ',' || source_mal FROM external_ids WHERE source_path = '/a'"), "42,tmdb");
  EXPECT_EQ(db.QueryText("SELECT mal_id || ',' || source_mal FROM external_ids WHERE source_path = '/b'"), "0,");

  db.Exec("INSERT INTO tracker_rule_failures (source_path, tracker, rule, created_at) VALUES ('/a', 'PTP', 'r', 't')");
  EXPECT_EQ(db.QueryText("SELECT severity FROM tracker_rule_failures"), "blocking");
}

TEST(MigrateTest, MALBackfillKeepsExistingIDs) {
  TestDB db(false);
  BuildLegacy(db, 8,
              {"DROP TABLE external_ids",
               "CREATE TABLE external_ids (source_path TEXT PRIMARY KEY, mal_id INTEGER NOT NULL DEFAULT 0, "
               "updated_at TEXT NOT NULL)",
               "INSERT INTO external_ids VALUES ('/a', 7, 't')",
               "INSERT INTO external_metadata (source_path, tmdb_json, updated_at) VALUES ('/a', '{\"MALID\": 42}', "
               "'t')"});
  ASSERT_TRUE(db.repo->Migrate());
  // The stored 7 wins over the 42 in the JSON, and source_mal stays empty because the backfill did
  // not supply the id.
  EXPECT_EQ(db.QueryText("SELECT mal_id || ',' || source_mal FROM external_ids"), "7,");
}

}  // namespace
}  // namespace pomex::db
