/*
 * Brings a database schema up to date by applying named steps and recording their ids in the
 * schema_migrations table. MigrateContext does this on one connection in one transaction: it
 * checks the registry, reads the recorded ids, refuses ids it does not know, turns the version
 * number of an older database into ids, applies what is pending, and writes a fixed version number
 * back. A failure on the way rolls the whole run back. RefuseNewerSchema asks the same question
 * about unknown ids and numbers without changing anything.
 */
#include "db/migrate.h"

#include <map>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "db/schema.h"

namespace pomex::db {

// Wrapped with %w where it is returned, so a caller can tell this refusal from other failures.
const Error ErrNewerDatabase = errors::New("this database was written by a newer pomex");

namespace {

// These ids are stored in databases. Changing one would make existing databases hold an id that is
// no longer registered, and refuseUnknownMigrations would turn them away as newer.
constexpr std::string_view kBaseline = "2026_04_baseline_schema";
constexpr std::string_view kAddDVDDarodIrar = "2026_04_add_dvd_darodirar";
constexpr std::string_view kAddUseSeasonEpisode = "2026_04_add_release_override_use_season_episode";
constexpr std::string_view kAddHistoryIndexes = "2026_04_add_history_indexes";
constexpr std::string_view kBackfillUsageScope = "2026_04_backfill_uploaded_image_usage_scope";
constexpr std::string_view kAddSlotTables = "2026_04_add_screenshot_slot_tables";
constexpr std::string_view kNormalizeDescriptionOverrides = "2026_04_normalize_description_overrides";
constexpr std::string_view kAddTrackerCookies = "2026_04_add_tracker_cookies";
constexpr std::string_view kAddReleaseCategory = "2026_04_add_release_category";
constexpr std::string_view kAddBlurayExternalMetadata = "2026_05_add_bluray_external_metadata";
constexpr std::string_view kAddTrackerAuthState = "2026_06_add_tracker_auth_state";
constexpr std::string_view kAddExternalIDsMAL = "2026_07_add_external_ids_mal";
constexpr std::string_view kAddAniListExternalMetadata = "2026_07_add_anilist_external_metadata";
constexpr std::string_view kAddRuleFailureSeverity = "2026_07_add_tracker_rule_failure_severity";
constexpr std::string_view kAddUploadRecordOutcome = "2026_08_add_upload_record_outcome";
constexpr std::string_view kAddDescriptionOverrideTrackers = "2026_12_add_description_override_trackers";
constexpr std::string_view kAddDroppedDescriptionEdits = "2026_12_add_dropped_description_edits";
constexpr std::string_view kAddUploadRecordAnswered = "2026_12_add_upload_record_answered";
constexpr std::string_view kAddReleaseStepResults = "2026_12_add_release_step_results";
constexpr std::string_view kAddFileMetadataReleaseCut = "2026_12_add_file_metadata_release_cut";
constexpr std::string_view kAddReleaseStepInputs = "2026_12_add_release_step_inputs";
constexpr std::string_view kAddUploadRecordClients = "2026_12_add_upload_record_clients";
constexpr std::string_view kAddUploadedImageDigest = "2026_12_add_uploaded_image_digest";
constexpr std::string_view kAddUploadRecordClientReason = "2026_12_add_upload_record_client_reason";
constexpr std::string_view kAddUploadRecordTorrentPath = "2026_12_add_upload_record_torrent_path";
constexpr std::string_view kAddUploadRecordTorrentURL = "2026_12_add_upload_record_torrent_url";

// Version n of an older build means the first n steps of this list.
constexpr std::string_view kLegacyVersionSteps[] = {
    kBaseline,          kAddDVDDarodIrar,           kAddUseSeasonEpisode,           kAddHistoryIndexes,
    kBackfillUsageScope, kAddSlotTables,            kNormalizeDescriptionOverrides, kAddTrackerCookies,
};

using Step = std::function<Status(const Context&, migrationExecutor&)>;

// Runs each statement; a failure is "db: <cause>".
Status RunPlain(const Context& ctx, migrationExecutor& exec, std::initializer_list<std::string_view> statements) {
  // Stops at the first failure. What ran before it is undone by the rollback in
  // migrateContextWithRegistry, not here.
  for (std::string_view sql : statements) {
    if (auto r = exec.Exec(ctx, sql); !r) return Unexpected(Errorf("db: %w", r.error()));
  }
  return {};
}

// The list is copied into the step, which runs after this function has returned, but the views in
// it are not: they must point to text that lives as long as the program, such as literals. The
// step does not look at the schema first, so it relies on being applied once and after the steps
// that make its tables.
Step PlainStep(std::vector<std::string_view> statements) {
  return [statements](const Context& ctx, migrationExecutor& exec) -> Status {
    for (std::string_view sql : statements) {
      if (auto r = exec.Exec(ctx, sql); !r) return Unexpected(Errorf("db: %w", r.error()));
    }
    return {};
  };
}

Status baselineSchema(const Context& ctx, migrationExecutor& exec) {
  const auto& statements = schema::BaselineStatements();
  for (size_t i = 0; i < statements.size(); ++i) {
    if (auto r = exec.Exec(ctx, statements[i]); !r) {
      // Statements are counted from 1 in the message, so a failure at i = 0 reads "statement 1".
      return Unexpected(Errorf("db bootstrap statement %d: %w", static_cast<int64_t>(i + 1), r.error()));
    }
  }
  return {};
}

// Gives uploaded images a usage scope. The column is added when missing, blank scopes become
// 'global', and the unique index is dropped and made again, since creating an index under a name
// already in use would not change its definition. The scopes are filled before that, so the new
// index is built over the final values.
Status backfillUploadedImageUsageScope(const Context& ctx, migrationExecutor& exec) {
  POMEX_ASSIGN_OR_RETURN(bool has_scope, tableColumnExists(ctx, exec, "uploaded_images", "usage_scope"));
  if (!has_scope) {
    POMEX_RETURN_IF_ERROR(RunPlain(
        ctx, exec, {"ALTER TABLE uploaded_images ADD COLUMN usage_scope TEXT NOT NULL DEFAULT 'global'"}));
  }
  return RunPlain(ctx, exec,
                  {
                      "UPDATE uploaded_images SET usage_scope = 'global' WHERE TRIM(usage_scope) = ''",
                      "DROP INDEX IF EXISTS idx_uploaded_images_unique",
                      schema::kIndexUploadedImagesSourceScope,
                      schema::kIndexUploadedImagesUnique,
                  });
}

// Rebuilds the table from its old rows, or creates it when there is none. Each copied row gets an
// empty group_key and a trimmed path, and a row with a blank path is left behind. A missing
// description becomes empty text, and a missing or blank time becomes the current one.
Status normalizeDescriptionOverrides(const Context& ctx, migrationExecutor& exec) {
  POMEX_ASSIGN_OR_RETURN(bool exists, tableExists(ctx, exec, "description_overrides"));
  if (!exists) {
    return RunPlain(ctx, exec, {schema::kCreateDescriptionOverrides, schema::kIndexDescriptionOverridesSourcePath});
  }
  // The old table is renamed first because the new one takes its name, and is dropped only after
  // the copy. Trimming can make two rows meet, for example those of " /r" and "/r". The copy runs
  // in rowid order with OR REPLACE, so where they clash on a key the later row stays.
  return RunPlain(
      ctx, exec,
      {
          "ALTER TABLE description_overrides RENAME TO description_overrides_legacy",
          schema::kCreateDescriptionOverridesPlain,
          R"(INSERT OR REPLACE INTO description_overrides (source_path, group_key, description, updated_at)
SELECT TRIM(COALESCE(source_path, '')), '', COALESCE(description, ''),
  CASE WHEN updated_at IS NULL OR TRIM(updated_at) = '' THEN STRFTIME('%Y-%m-%dT%H:%M:%fZ', 'now')
       ELSE updated_at END
FROM description_overrides_legacy
WHERE TRIM(COALESCE(source_path, '')) <> ''
ORDER BY rowid)",
          "DROP TABLE description_overrides_legacy",
          schema::kIndexDescriptionOverridesSourcePath,
      });
}

// Adds a column when the table exists without it.
Step AddColumnStep(std::string_view table, std::string_view column, std::string_view alter) {
  // Captures by copy, because the step runs after this call has returned. The three views must
  // refer to lasting text, as with PlainStep.
  return [=](const Context& ctx, migrationExecutor& exec) -> Status {
    POMEX_ASSIGN_OR_RETURN(bool exists, tableExists(ctx, exec, table));
    // A missing table counts as success, so the step is recorded and not tried again. A step that
    // adds a column must therefore depend on the one that creates its table, or the column would
    // be left out for good.
    if (!exists) return {};
    POMEX_ASSIGN_OR_RETURN(bool has, tableColumnExists(ctx, exec, table, column));
    // An existing column also counts as success, so the step can run on a table that was created
    // with it.
    if (has) return {};
    return RunPlain(ctx, exec, {alter});
  };
}

// Copies the MALID found in the stored TMDB data into external_ids, and marks the source as
// 'tmdb'. It touches just the rows whose mal_id is 0 and for which a number above 0 is found. With
// a MALID of 21, a row at 0 becomes 21, while a row that already holds 5 keeps it and its source.
Status backfillExternalIDsMALFromMetadata(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "external_metadata");
  if (!exists) return Unexpected(Errorf("db: inspect external_metadata table: %w", exists.error()));
  if (!*exists) return {};
  // json_extract raises an error on malformed JSON, which would fail the whole migration, so
  // json_valid is asked first. An absent MALID gives NULL, which is not above 0, and the row stays
  // as it is.
  constexpr std::string_view kMALFromTMDB =
      "CASE WHEN json_valid(m.tmdb_json) THEN CAST(json_extract(m.tmdb_json, '$.MALID') AS INTEGER) ELSE 0 END";
  // The expression is used twice: once for the value to store, and once in the filter, which keeps
  // rows without a usable id from being marked 'tmdb'.
  const std::string sql = Sprintf(
      "UPDATE external_ids SET mal_id = (SELECT %s FROM external_metadata m WHERE m.source_path = "
      "external_ids.source_path), source_mal = 'tmdb' WHERE mal_id = 0 AND EXISTS (SELECT 1 FROM "
      "external_metadata m WHERE m.source_path = external_ids.source_path AND (%s) > 0)",
      kMALFromTMDB, kMALFromTMDB);
  if (auto r = exec.Exec(ctx, sql); !r) {
    return Unexpected(Errorf("db: backfill external_ids mal from metadata: %w", r.error()));
  }
  return {};
}

// Handles both a missing and an existing external_ids table. A newly created one holds no rows, so
// the function returns without the backfill. For an existing one the backfill runs even when both
// columns were there already.
Status addExternalIDsMAL(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "external_ids");
  if (!exists) return Unexpected(Errorf("db: inspect external_ids table: %w", exists.error()));
  if (!*exists) {
    for (std::string_view sql : {schema::kCreateExternalIDs, schema::kIndexExternalIDsSourcePath}) {
      if (auto r = exec.Exec(ctx, sql); !r) {
        return Unexpected(Errorf("db: create external_ids for mal migration: %w", r.error()));
      }
    }
    return {};
  }
  struct Column {
    std::string_view name;
    std::string_view alter;
  };
  // The two columns are checked one by one, so a table that has one of them gets the other.
  for (const Column& c : {Column{"mal_id", "ALTER TABLE external_ids ADD COLUMN mal_id INTEGER NOT NULL DEFAULT 0"},
                          Column{"source_mal", "ALTER TABLE external_ids ADD COLUMN source_mal TEXT NOT NULL DEFAULT ''"}}) {
    auto has = tableColumnExists(ctx, exec, "external_ids", c.name);
    if (!has) return Unexpected(Errorf("db: inspect external_ids.%s: %w", c.name, has.error()));
    if (*has) continue;
    if (auto r = exec.Exec(ctx, c.alter); !r) {
      return Unexpected(Errorf("db: add external_ids.%s: %w", c.name, r.error()));
    }
  }
  // Must come after the loop, since the update reads mal_id and writes both columns.
  return backfillExternalIDsMALFromMetadata(ctx, exec);
}

// Unlike AddColumnStep, this creates the table and its index when the table is missing.
Status addAniListExternalMetadata(const Context& ctx, migrationExecutor& exec) {
  POMEX_ASSIGN_OR_RETURN(bool exists, tableExists(ctx, exec, "external_metadata"));
  if (!exists) {
    // createExternalMetadataSchema
    return RunPlain(ctx, exec, {schema::kCreateExternalMetadata, schema::kIndexExternalMetadataSourcePath});
  }
  POMEX_ASSIGN_OR_RETURN(bool has, tableColumnExists(ctx, exec, "external_metadata", "anilist_json"));
  if (has) return {};
  return RunPlain(ctx, exec, {"ALTER TABLE external_metadata ADD COLUMN anilist_json TEXT NOT NULL DEFAULT ''"});
}

Status addTrackerRuleFailureSeverity(const Context& ctx, migrationExecutor& exec) {
  // Puts the same words before the cause of each statement that fails here. The two schema checks
  // below return their own errors.
  auto run = [&](std::string_view sql) -> Status {
    if (auto r = exec.Exec(ctx, sql); !r) {
      return Unexpected(Errorf("db: add tracker rule failure severity: %w", r.error()));
    }
    return {};
  };
  POMEX_ASSIGN_OR_RETURN(bool exists, tableExists(ctx, exec, "tracker_rule_failures"));
  if (!exists) {
    POMEX_RETURN_IF_ERROR(run(schema::kCreateTrackerRuleFailuresPlain));
    POMEX_RETURN_IF_ERROR(run(schema::kIndexTrackerRuleFailuresSourcePath));
    return run(schema::kIndexTrackerRuleFailuresTracker);
  }
  POMEX_ASSIGN_OR_RETURN(bool has, tableColumnExists(ctx, exec, "tracker_rule_failures", "severity"));
  if (has) return {};
  // SQLite fills existing rows with the default, so failures stored earlier read as 'blocking'.
  return run("ALTER TABLE tracker_rule_failures ADD COLUMN severity TEXT NOT NULL DEFAULT 'blocking'");
}

// Whether an upload's request went out before its answer came, and why a failed one failed: kept
// so that both outlive the program.
Status addUploadRecordOutcome(const Context& ctx, migrationExecutor& exec) {
  // Each part checks for its own column, so a table that has just one of the two gets the other.
  // Both belong to one migration id, which is recorded after both have succeeded.
  for (auto step : {AddColumnStep("upload_records", "request_sent",
                                  "ALTER TABLE upload_records ADD COLUMN request_sent INTEGER NOT NULL DEFAULT 0"),
                    AddColumnStep("upload_records", "reason",
                                  "ALTER TABLE upload_records ADD COLUMN reason TEXT NOT NULL DEFAULT ''")}) {
    POMEX_RETURN_IF_ERROR(step(ctx, exec));
  }
  return {};
}

// The table rebuilt with the trackers in its key; stored edits keep their text and time, with
// no trackers known.
Status addDescriptionOverrideTrackers(const Context& ctx, migrationExecutor& exec) {
  POMEX_ASSIGN_OR_RETURN(bool exists, tableExists(ctx, exec, "description_overrides"));
  if (!exists) {
    return RunPlain(ctx, exec,
                    {schema::kCreateDescriptionOverridesWithTrackers, schema::kIndexDescriptionOverridesSourcePath});
  }
  POMEX_ASSIGN_OR_RETURN(bool has, tableColumnExists(ctx, exec, "description_overrides", "trackers"));
  // The trackers column is the sign that the rebuild has been done already. Running it again would
  // reset stored trackers to empty text.
  if (has) return {};
  // SQLite cannot change the key of an existing table, so a new table is filled from the renamed
  // old one. An index follows its table through a rename, so the old index is dropped first and
  // made again on the new table at the end.
  return RunPlain(ctx, exec,
                  {
                      "DROP INDEX IF EXISTS idx_description_overrides_source_path",
                      "ALTER TABLE description_overrides RENAME TO description_overrides_untracked",
                      schema::kCreateDescriptionOverridesWithTrackers,
                      R"(INSERT OR REPLACE INTO description_overrides (source_path, group_key, trackers, description, updated_at)
SELECT source_path, group_key, '', description, updated_at FROM description_overrides_untracked ORDER BY rowid)",
                      "DROP TABLE description_overrides_untracked",
                      schema::kIndexDescriptionOverridesSourcePath,
                  });
}

std::string S(std::string_view v) { return std::string(v); }

// The set decides which steps are skipped, so a read that is not complete must fail instead of
// returning fewer ids. A NULL id is an error for the same reason.
Result<std::set<std::string>> readAppliedMigrationIDs(const Context& ctx, migrationExecutor& exec) {
  auto rows = exec.Query(ctx, "SELECT id FROM schema_migrations");
  if (!rows) return Unexpected(Errorf("db migrate: read schema_migrations: %w", rows.error()));
  std::set<std::string> applied;
  while (rows->Next()) {
    if (rows->IsNull(0)) {
      return Unexpected(Errorf("db migrate: scan schema_migrations: %w",
                               errors::New("converting NULL to string is unsupported")));
    }
    applied.insert(rows->Text(0));
  }
  // Next returns false both at the end and on a failure. Without this check a broken read would
  // look like a shorter list, and steps already applied would run a second time.
  if (auto err = rows->Err(); !err) {
    return Unexpected(Errorf("db migrate: iterate schema_migrations: %w", err.error()));
  }
  return applied;
}

// user_version is a number SQLite keeps in the database file itself, and it is 0 until something
// sets it.
Result<int64_t> readUserVersion(const Context& ctx, migrationExecutor& exec) {
  auto rows = exec.Query(ctx, "PRAGMA user_version");
  if (!rows) return Unexpected(Errorf("db migrate: read user_version: %w", rows.error()));
  if (!rows->Next()) {
    // Err holds a value when nothing went wrong, so in that case the missing row needs a cause of
    // its own.
    Error err = rows->Err() ? errors::New("sql: no rows in result set") : rows->Err().error();
    return Unexpected(Errorf("db migrate: read user_version: %w", err));
  }
  return rows->Int(0);
}

Status writeUserVersion(const Context& ctx, migrationExecutor& exec, int64_t version) {
  // PRAGMA takes no bound values; the number is ours.
  if (auto r = exec.Exec(ctx, Sprintf("PRAGMA user_version = %d", version)); !r) {
    return Unexpected(Errorf("db migrate: write user_version: %w", r.error()));
  }
  return {};
}

// Leaves the number alone when it is right already, so a run on an up-to-date database does not
// rewrite it.
Status writeLegacyCompatibilityVersion(const Context& ctx, migrationExecutor& exec) {
  POMEX_ASSIGN_OR_RETURN(int64_t version, readUserVersion(ctx, exec));
  if (version == kLegacyCompatibilityVersion) return {};
  return writeUserVersion(ctx, exec, kLegacyCompatibilityVersion);
}

// OR IGNORE turns a clash with an existing row into no change, which leaves the applied_at of that
// row as it was.
Status recordAppliedMigration(const Context& ctx, migrationExecutor& exec, const std::string& id) {
  const std::string now = Time::Now().UTC().FormatRFC3339Nano();
  if (auto r = exec.Exec(ctx, "INSERT OR IGNORE INTO schema_migrations (id, applied_at) VALUES (?, ?)", {id, now});
      !r) {
    return Unexpected(Errorf("db migrate: record applied migration %q: %w", id, r.error()));
  }
  return {};
}

// Accepts 0 to 8, the length of kLegacyVersionSteps, so -1 and 9 are refused. This also keeps the
// loop in bridgeLegacyMigrationState inside the array.
Status refuseUnknownLegacyVersion(int64_t version) {
  if (version >= 0 && version <= static_cast<int64_t>(std::size(kLegacyVersionSteps))) return {};
  return Unexpected(Errorf("db migrate: unsupported legacy schema version %d for schema_migrations bridge", version));
}

// Records the steps that an older version number stands for, without running them, because that
// database has their changes already. Version 3 records the baseline, the DVD table and the
// use_season_episode column, so the history indexes are the first step left to apply. Version 0
// gives an empty set, and every registered step is then pending.
Result<std::set<std::string>> bridgeLegacyMigrationState(const Context& ctx, migrationExecutor& exec,
                                                         const std::vector<migrationStep>& registry) {
  POMEX_ASSIGN_OR_RETURN(int64_t version, readUserVersion(ctx, exec));
  std::set<std::string> applied;
  if (version == 0) return applied;
  POMEX_RETURN_IF_ERROR(refuseUnknownLegacyVersion(version));
  std::set<std::string> known;
  for (const auto& step : registry) known.insert(step.id);
  for (int64_t i = 0; i < version; ++i) {
    const std::string id = S(kLegacyVersionSteps[i]);
    // The registry is a parameter and may lack a legacy step. Recording an unregistered id would
    // make the next run refuse the database as newer.
    if (!known.contains(id)) return Unexpected(Errorf("db migrate: legacy migration %q is not registered", id));
    POMEX_RETURN_IF_ERROR(recordAppliedMigration(ctx, exec, id));
    applied.insert(id);
  }
  return applied;
}

// A step this build does not know was applied by a newer build, whose rows this build would
// update without the columns and keys they were written with.
Status refuseUnknownMigrations(const std::vector<migrationStep>& registry, const std::set<std::string>& applied) {
  std::set<std::string> known;
  for (const auto& step : registry) known.insert(step.id);
  std::vector<std::string> unknown;
  for (const auto& id : applied) {
    // applied is a sorted set, so the ids in the message come in a fixed order.
    if (!known.contains(id)) unknown.push_back(id);
  }
  if (unknown.empty()) return {};
  return Unexpected(Errorf("%w (migration %s): start that version, or restore a backup", ErrNewerDatabase,
                           strings::Join(unknown, ", ")));
}

// A recorded step without its recorded dependency means that the stored ids do not describe a
// state the steps could have produced. The run stops here, before a step is applied on top of it.
Status validateAppliedMigrationDependencies(const std::vector<migrationStep>& registry,
                                            const std::set<std::string>& applied) {
  for (const auto& step : registry) {
    if (!applied.contains(step.id)) continue;
    for (const auto& dep : step.dependsOn) {
      if (!applied.contains(dep)) {
        return Unexpected(Errorf("db migrate: applied migration %q is missing dependency %q", step.id, dep));
      }
    }
  }
  return {};
}

// Goes through the registry again and again until nothing is pending. A step becomes ready within
// the same pass as soon as its dependencies are in applied, so a list in dependency order needs
// one pass to apply and a second to find nothing left. A step listed ahead of its dependency waits
// for the next pass.
Status applyPendingMigrations(const Context& ctx, migrationExecutor& exec, const std::vector<migrationStep>& registry,
                              std::set<std::string>& applied) {
  while (true) {
    bool pending = false;
    bool progressed = false;
    for (const auto& step : registry) {
      if (applied.contains(step.id)) continue;
      pending = true;
      bool ready = true;
      for (const auto& dep : step.dependsOn) ready = ready && applied.contains(dep);
      if (!ready) continue;
      if (auto r = step.apply(ctx, exec); !r) return Unexpected(Errorf("db migrate %s: %w", step.id, r.error()));
      // The id is written in the same transaction as the changes of the step, so the database
      // keeps both or neither.
      POMEX_RETURN_IF_ERROR(recordAppliedMigration(ctx, exec, step.id));
      applied.insert(step.id);
      progressed = true;
    }
    if (!pending) return {};
    // If a pass applied nothing, the next one would find the same state and the loop would never
    // end. The steps still waiting are named instead.
    if (!progressed) {
      std::vector<std::string> ids;
      for (const auto& step : registry) {
        if (!applied.contains(step.id)) ids.push_back(step.id);
      }
      return Unexpected(
          Errorf("db migrate: pending migrations have unmet dependencies: %s", strings::Join(ids, ", ")));
    }
  }
}

}  // namespace

// The list is built once, at the first call, and shared afterwards. From the usage scope step on,
// each entry depends on the one before it, which fixes a single order for them. A new step belongs
// at the end with a new id: a database that has recorded an id does not run that step again, so
// editing an old step changes new databases and leaves existing ones behind.
const std::vector<migrationStep>& migrationRegistry() {
  static const std::vector<migrationStep> registry = {
      {S(kBaseline), {}, baselineSchema},
      {S(kAddDVDDarodIrar), {S(kBaseline)}, PlainStep({schema::kCreateDVDDarodIrar, schema::kIndexDVDDarodIrarVOBSet})},
      {S(kAddUseSeasonEpisode),
       {S(kBaseline)},
       PlainStep({"ALTER TABLE release_overrides ADD COLUMN use_season_episode INTEGER"})},
      {S(kAddHistoryIndexes),
       {S(kBaseline)},
       PlainStep({schema::kIndexFileMetadataUpdatedAt, schema::kIndexUploadRecordsSourceCreated})},
      {S(kBackfillUsageScope), {S(kAddHistoryIndexes)}, backfillUploadedImageUsageScope},
      {S(kAddSlotTables),
       {S(kBackfillUsageScope)},
       PlainStep({schema::kCreateScreenshotSlots, schema::kIndexScreenshotSlotsSourceOrder,
                  schema::kIndexScreenshotSlotsSourceKey, schema::kCreateScreenshotSlotVariants,
                  schema::kIndexScreenshotSlotVariantsSourceSlot,
                  schema::kIndexScreenshotSlotVariantsSourceScopeHost})},
      {S(kNormalizeDescriptionOverrides), {S(kAddSlotTables)}, normalizeDescriptionOverrides},
      {S(kAddTrackerCookies),
       {S(kNormalizeDescriptionOverrides)},
       PlainStep({schema::kCreateTrackerCookies, schema::kIndexTrackerCookiesTrackerID,
                  schema::kIndexTrackerCookiesCreatedAt})},
      {S(kAddReleaseCategory),
       {S(kAddTrackerCookies)},
       AddColumnStep("file_metadata", "release_category",
                     "ALTER TABLE file_metadata ADD COLUMN release_category TEXT NOT NULL DEFAULT ''")},
      {S(kAddBlurayExternalMetadata),
       {S(kAddReleaseCategory)},
       AddColumnStep("external_metadata", "bluray_json",
                     "ALTER TABLE external_metadata ADD COLUMN bluray_json TEXT NOT NULL DEFAULT ''")},
      {S(kAddTrackerAuthState),
       {S(kAddBlurayExternalMetadata)},
       PlainStep({schema::kCreateTrackerAuthState, schema::kIndexTrackerAuthStateTrackerID,
                  schema::kIndexTrackerAuthStateUpdatedAt})},
      {S(kAddExternalIDsMAL), {S(kAddTrackerAuthState)}, addExternalIDsMAL},
      {S(kAddAniListExternalMetadata), {S(kAddExternalIDsMAL)}, addAniListExternalMetadata},
      {S(kAddRuleFailureSeverity), {S(kAddAniListExternalMetadata)}, addTrackerRuleFailureSeverity},
      {S(kAddUploadRecordOutcome), {S(kAddRuleFailureSeverity)}, addUploadRecordOutcome},
      {S(kAddDescriptionOverrideTrackers), {S(kAddUploadRecordOutcome)}, addDescriptionOverrideTrackers},
      {S(kAddDroppedDescriptionEdits), {S(kAddDescriptionOverrideTrackers)},
       PlainStep({schema::kCreateDroppedDescriptionEdits})},
      // Rows from before it kept request_sent only while unanswered: they read as they did.
      {S(kAddUploadRecordAnswered), {S(kAddDroppedDescriptionEdits)},
       AddColumnStep("upload_records", "answered",
                     "ALTER TABLE upload_records ADD COLUMN answered INTEGER NOT NULL DEFAULT 0")},
      // Results stored before it have no row: they read "to run again", never done.
      {S(kAddReleaseStepResults), {S(kAddUploadRecordAnswered)}, PlainStep({schema::kCreateReleaseStepResults})},
      // Releases stored before it have no cut tags.
      {S(kAddFileMetadataReleaseCut), {S(kAddReleaseStepResults)},
       AddColumnStep("file_metadata", "release_cut",
                     "ALTER TABLE file_metadata ADD COLUMN release_cut TEXT NOT NULL DEFAULT '[]'")},
      // Results stored before it keep no inputs: the page then shows none as used.
      {S(kAddReleaseStepInputs), {S(kAddFileMetadataReleaseCut)},
       AddColumnStep("release_step_results", "inputs",
                     "ALTER TABLE release_step_results ADD COLUMN inputs TEXT NOT NULL DEFAULT ''")},
      // Uploads stored before it keep no client answers: nothing is asked of a client for them.
      {S(kAddUploadRecordClients), {S(kAddReleaseStepInputs)},
       AddColumnStep("upload_records", "clients",
                     "ALTER TABLE upload_records ADD COLUMN clients TEXT NOT NULL DEFAULT ''")},
      // Links stored before it name no picture's bytes: they are listed, and never reused.
      {S(kAddUploadedImageDigest), {S(kAddUploadRecordClients)},
       AddColumnStep("uploaded_images", "image_digest",
                     "ALTER TABLE uploaded_images ADD COLUMN image_digest TEXT NOT NULL DEFAULT ''")},
      // Records stored before it hold the clients' words inside their reason: they read as before.
      {S(kAddUploadRecordClientReason), {S(kAddUploadedImageDigest)},
       AddColumnStep("upload_records", "client_reason",
                     "ALTER TABLE upload_records ADD COLUMN client_reason TEXT NOT NULL DEFAULT ''")},
      // Records stored before it name no torrent file: their torrent cannot be handed over again.
      {S(kAddUploadRecordTorrentPath), {S(kAddUploadRecordClientReason)},
       AddColumnStep("upload_records", "torrent_path",
                     "ALTER TABLE upload_records ADD COLUMN torrent_path TEXT NOT NULL DEFAULT ''")},
      // Nor the site's address of it, for a torrent the clients were handed by its address.
      {S(kAddUploadRecordTorrentURL), {S(kAddUploadRecordTorrentPath)},
       AddColumnStep("upload_records", "torrent_url",
                     "ALTER TABLE upload_records ADD COLUMN torrent_url TEXT NOT NULL DEFAULT ''")},
  };
  return registry;
}

// Checks a registry before it is used and returns a copy of it in the same order. It fails on an
// empty list, a blank or repeated id, a step without a function, an unknown dependency and a
// cycle.
Result<std::vector<migrationStep>> validatedMigrationRegistry(const std::vector<migrationStep>& registry) {
  if (registry.empty()) return Unexpected(errors::New("db migrate: migration registry is empty"));
  // Points into the caller's vector, which does not change during this call.
  std::map<std::string, const migrationStep*> by_id;
  for (const auto& step : registry) {
    if (strings::TrimSpace(step.id).empty()) return Unexpected(errors::New("db migrate: migration id cannot be blank"));
    if (!step.apply) return Unexpected(Errorf("db migrate: nil migration function for id %q", step.id));
    if (by_id.contains(step.id)) return Unexpected(Errorf("db migrate: duplicate migration id %q", step.id));
    by_id[step.id] = &step;
  }
  // Has to finish before the walk below: looking up an unknown id with by_id[dep] would insert a
  // null pointer, and visit would then dereference it.
  for (const auto& step : registry) {
    for (const auto& dep : step.dependsOn) {
      if (!by_id.contains(dep)) {
        return Unexpected(Errorf("db migrate: migration %q depends on unknown migration %q", step.id, dep));
      }
    }
  }
  // visiting holds the steps on the current path, done those whose dependencies are fully checked.
  // If A needs B and B needs A, the walk goes from A to B and meets A again while it is still in
  // visiting, which is the cycle. Without done, a step shared by several others would be walked
  // again for each of them.
  std::set<std::string> visiting;
  std::set<std::string> done;
  // A std::function, because the lambda has to call itself by name.
  std::function<Status(const migrationStep&)> visit = [&](const migrationStep& step) -> Status {
    if (done.contains(step.id)) return {};
    if (visiting.contains(step.id)) {
      return Unexpected(Errorf("db migrate: dependency cycle detected at migration %q", step.id));
    }
    visiting.insert(step.id);
    for (const auto& dep : step.dependsOn) POMEX_RETURN_IF_ERROR(visit(*by_id[dep]));
    visiting.erase(step.id);
    done.insert(step.id);
    return {};
  };
  for (const auto& step : registry) POMEX_RETURN_IF_ERROR(visit(step));
  return registry;
}

// Looks the name up exactly as written, and counts tables but not views or indexes. The count
// gives a row even when it is 0, so a result without any row is an error and does not mean that
// the table is missing.
Result<bool> tableExists(const Context& ctx, migrationExecutor& exec, std::string_view table) {
  auto rows = exec.Query(ctx, "SELECT COUNT(1) FROM sqlite_master WHERE type='table' AND name=?", {table});
  Error err;
  if (!rows) {
    err = rows.error();
  } else if (rows->Next()) {
    return rows->Int(0) > 0;
  } else {
    err = rows->Err() ? errors::New("sql: no rows in result set") : rows->Err().error();
  }
  return Unexpected(Errorf("check table %q exists: %w", table, err));
}

// A table that does not exist has no columns to list, so the answer is false and not an error.
// Callers that must tell the two cases apart ask tableExists first.
Result<bool> tableColumnExists(const Context& ctx, migrationExecutor& exec, std::string_view table,
                               std::string_view column) {
  // The table-valued form takes the table name as a bound value.
  auto rows = exec.Query(ctx, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", {table});
  if (!rows) return Unexpected(Errorf("db: %w", rows.error()));
  // SQLite ignores case in column names, so both sides are lowered: a column stored as "Severity"
  // would make adding "severity" fail.
  const std::string want = strings::ToLower(column);
  while (rows->Next()) {
    if (rows->IsNull(1)) {
      return Unexpected(Errorf("scan column metadata for table %q: %w", table,
                               errors::New("converting NULL to string is unsupported")));
    }
    if (strings::ToLower(rows->Text(1)) == want) return true;
  }
  if (auto err = rows->Err(); !err) {
    return Unexpected(Errorf("iterate column metadata for table %q: %w", table, err.error()));
  }
  return false;
}

// Takes the registry as a parameter, so the same run works with another list than the built-in
// one. A transaction belongs to its connection, which is why one is acquired and used for
// everything up to the commit or rollback.
Status migrateContextWithRegistry(const Context& ctx, Handle* db, const std::vector<migrationStep>& registry) {
  if (db == nullptr) return Unexpected(errors::New("db: nil connection"));
  auto conn = db->Acquire(ctx);
  if (!conn) return Unexpected(Errorf("db migrate conn: %w", conn.error()));
  // IMMEDIATE takes the write lock before anything is read. Two programs starting together
  // therefore cannot both read the same pending steps and apply them twice.
  if (auto begun = conn->Exec(ctx, "BEGIN IMMEDIATE"); !begun) {
    return Unexpected(Errorf("db migrate begin immediate: %w", begun.error()));
  }
  // In a lambda, so that every early return inside it arrives at the one rollback below.
  auto run = [&]() -> Status {
    POMEX_ASSIGN_OR_RETURN(std::vector<migrationStep> steps, validatedMigrationRegistry(registry));
    // Must come before the read, which would fail in a database that has never had the table.
    if (auto r = conn->Exec(ctx, schema::kCreateSchemaMigrations); !r) {
      return Unexpected(Errorf("db migrate: ensure schema_migrations table: %w", r.error()));
    }
    POMEX_ASSIGN_OR_RETURN(std::set<std::string> applied, readAppliedMigrationIDs(ctx, *conn));
    POMEX_RETURN_IF_ERROR(refuseUnknownMigrations(steps, applied));
    // The version number counts only while no id is recorded. Once there are ids they alone say
    // what was applied, and the number is just written at the end.
    if (applied.empty()) {
      POMEX_ASSIGN_OR_RETURN(applied, bridgeLegacyMigrationState(ctx, *conn, steps));
    }
    POMEX_RETURN_IF_ERROR(validateAppliedMigrationDependencies(steps, applied));
    POMEX_RETURN_IF_ERROR(applyPendingMigrations(ctx, *conn, steps, applied));
    POMEX_RETURN_IF_ERROR(writeLegacyCompatibilityVersion(ctx, *conn));
    // Part of run, so a commit that fails is followed by the rollback as well.
    if (auto r = conn->Exec(ctx, "COMMIT"); !r) return Unexpected(Errorf("db migrate commit: %w", r.error()));
    return {};
  };
  Status result = run();
  // The caller's context may be the very thing that was cancelled, and using it could stop the
  // rollback and leave the transaction open. The outcome is ignored, so the caller gets the error
  // that ended the run.
  if (!result) (void)conn->Exec(Context::Background(), "ROLLBACK");
  return result;
}

// Checks whether this build can work with the database, and applies or records nothing.
Status RefuseNewerSchema(const Context& ctx, migrationExecutor& exec) {
  POMEX_ASSIGN_OR_RETURN(bool tracked, tableExists(ctx, exec, "schema_migrations"));
  if (tracked) {
    POMEX_ASSIGN_OR_RETURN(std::set<std::string> applied, readAppliedMigrationIDs(ctx, exec));
    POMEX_RETURN_IF_ERROR(refuseUnknownMigrations(migrationRegistry(), applied));
    // Recorded ids settle the question. A missing or empty schema_migrations table falls through
    // to the version number, so a new database with version 0 is accepted and one with version 9
    // is refused.
    if (!applied.empty()) return {};
  }
  POMEX_ASSIGN_OR_RETURN(int64_t version, readUserVersion(ctx, exec));
  return refuseUnknownLegacyVersion(version);
}

Status MigrateContext(const Context& ctx, Handle* db) { return migrateContextWithRegistry(ctx, db, migrationRegistry()); }

}  // namespace pomex::db
