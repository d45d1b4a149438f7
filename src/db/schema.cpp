/*
 * Holds the SQLite text for the tables and indexes of the database; nothing here runs it.
 * BaselineStatements gathers the base set into one ordered list, with each table ahead of its
 * indexes. Constants in the unnamed namespace are reachable only through that list, while the
 * others are exported so that callers can also run them singly. Statements with IF NOT EXISTS can
 * be repeated, but they skip an existing table even when its columns differ, so editing the text
 * here does not change databases already made. No table declares a foreign key, so code that
 * deletes or renumbers rows must handle the related tables itself.
 */
#include "db/schema.h"

namespace pomex::db::schema {
namespace {

// One row per path. Nearly every column has a default, so an insert needs only path and
// updated_at. The columns defaulting to '[]' hold lists as JSON text and start as an empty array,
// which still parses, whereas the plain text columns start as ''.
constexpr std::string_view kCreateFileMetadata = R"(CREATE TABLE IF NOT EXISTS file_metadata (
  path TEXT PRIMARY KEY,
  info_hash TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  disc_type TEXT NOT NULL DEFAULT '',
  video_path TEXT NOT NULL DEFAULT '',
  file_list TEXT NOT NULL DEFAULT '[]',
  scene INTEGER NOT NULL DEFAULT 0,
  scene_name TEXT NOT NULL DEFAULT '',
  scene_imdb INTEGER NOT NULL DEFAULT 0,
  release_type TEXT NOT NULL DEFAULT '',
  release_artist TEXT NOT NULL DEFAULT '',
  release_title TEXT NOT NULL DEFAULT '',
  release_subtitle TEXT NOT NULL DEFAULT '',
  release_alt TEXT NOT NULL DEFAULT '',
  release_year INTEGER NOT NULL DEFAULT 0,
  release_month INTEGER NOT NULL DEFAULT 0,
  release_day INTEGER NOT NULL DEFAULT 0,
  release_source TEXT NOT NULL DEFAULT '',
  release_resolution TEXT NOT NULL DEFAULT '',
  release_codec TEXT NOT NULL DEFAULT '[]',
  release_audio TEXT NOT NULL DEFAULT '[]',
  release_hdr TEXT NOT NULL DEFAULT '[]',
  release_ext TEXT NOT NULL DEFAULT '',
  release_language TEXT NOT NULL DEFAULT '[]',
  release_site TEXT NOT NULL DEFAULT '',
  release_genre TEXT NOT NULL DEFAULT '',
  release_channels TEXT NOT NULL DEFAULT '',
  release_collection TEXT NOT NULL DEFAULT '',
  release_region TEXT NOT NULL DEFAULT '',
  release_size TEXT NOT NULL DEFAULT '',
  release_group TEXT NOT NULL DEFAULT '',
  release_disc TEXT NOT NULL DEFAULT '',
  release_edition TEXT NOT NULL DEFAULT '[]',
  release_other TEXT NOT NULL DEFAULT '[]',
  source_size INTEGER NOT NULL DEFAULT 0
))";

// The key is a generated id, so one source_path and tracker can have many rows, one per record.
// AUTOINCREMENT keeps SQLite from handing out the id of a deleted row again.
constexpr std::string_view kCreateUploadRecords = R"(CREATE TABLE IF NOT EXISTS upload_records (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tracker TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  source_path TEXT NOT NULL DEFAULT ''
))";

// The two-column key allows one row per tracker for a path, so storing a second result for the
// same pair has to update or replace the first.
constexpr std::string_view kCreateTrackerMetadata = R"(CREATE TABLE IF NOT EXISTS tracker_metadata (
  source_path TEXT NOT NULL,
  tracker TEXT NOT NULL,
  tracker_id TEXT NOT NULL DEFAULT '',
  info_hash TEXT NOT NULL DEFAULT '',
  tmdb_id INTEGER NOT NULL DEFAULT 0,
  imdb_id INTEGER NOT NULL DEFAULT 0,
  tvdb_id INTEGER NOT NULL DEFAULT 0,
  mal_id INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  image_urls TEXT NOT NULL DEFAULT '[]',
  filename TEXT NOT NULL DEFAULT '',
  matched INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source_path, tracker)
))";

constexpr std::string_view kCreateTrackerTimestamps = R"(CREATE TABLE IF NOT EXISTS tracker_timestamps (
  tracker TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL
))";

constexpr std::string_view kCreateConfigSettings = R"(CREATE TABLE IF NOT EXISTS config_settings (
  section TEXT PRIMARY KEY,
  data TEXT NOT NULL,
  updated_at TEXT NOT NULL
))";

// Apart from the key and updated_at, the columns are nullable and have no default. A column left
// out of an insert is therefore NULL, which stays distinct from an explicit '' or 0: no_year can
// be NULL, 0 or 1, and a reader must handle all three.
constexpr std::string_view kCreateReleaseOverrides = R"(CREATE TABLE IF NOT EXISTS release_overrides (
  source_path TEXT PRIMARY KEY,
  category TEXT,
  release_type TEXT,
  release_source TEXT,
  release_resolution TEXT,
  tag TEXT,
  service TEXT,
  edition TEXT,
  season TEXT,
  episode TEXT,
  episode_title TEXT,
  manual_year INTEGER,
  manual_date TEXT,
  no_season INTEGER,
  no_year INTEGER,
  no_aka INTEGER,
  no_tag INTEGER,
  no_edition INTEGER,
  no_dub INTEGER,
  no_dual INTEGER,
  dual_audio INTEGER,
  region TEXT,
  updated_at TEXT NOT NULL
))";

// image_path alone is the key, so an image file belongs to one source_path at a time. Inserting
// the same image for a second release conflicts with the first row instead of adding another.
constexpr std::string_view kCreateScreenshots = R"(CREATE TABLE IF NOT EXISTS screenshots (
  source_path TEXT NOT NULL,
  image_path TEXT NOT NULL PRIMARY KEY,
  timestamp REAL NOT NULL,
  frame_number INTEGER NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  purpose TEXT NOT NULL,
  captured_at TEXT NOT NULL
))";

// Here the key includes source_path, unlike in screenshots. sort_order is not unique, so the table
// accepts two selections with the same position, and the writer must number them distinctly for a
// stable order. Deleting a screenshots row leaves its selection in place.
constexpr std::string_view kCreateScreenshotFinalSelections =
    R"(CREATE TABLE IF NOT EXISTS screenshot_final_selections (
  source_path TEXT NOT NULL,
  image_path TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  source TEXT NOT NULL,
  selected_at TEXT NOT NULL,
  PRIMARY KEY (source_path, image_path)
))";

// The generated id does not stop repeated links; that is the work of kIndexUploadedImagesUnique,
// which has to exist as well.
constexpr std::string_view kCreateUploadedImages = R"(CREATE TABLE IF NOT EXISTS uploaded_images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_path TEXT NOT NULL,
  image_path TEXT NOT NULL,
  host TEXT NOT NULL,
  usage_scope TEXT NOT NULL DEFAULT 'global',
  img_url TEXT NOT NULL DEFAULT '',
  raw_url TEXT NOT NULL DEFAULT '',
  web_url TEXT NOT NULL DEFAULT '',
  size_bytes INTEGER NOT NULL DEFAULT 0,
  uploaded_at TEXT NOT NULL
))";

// Nothing but id is unique, so recording the same rule twice for a path and tracker gives two
// rows; a writer that wants only current failures must clear the old ones first. A row inserted
// without a severity counts as 'blocking'.
constexpr std::string_view kCreateTrackerRuleFailures = R"(CREATE TABLE IF NOT EXISTS tracker_rule_failures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_path TEXT NOT NULL,
  tracker TEXT NOT NULL,
  rule TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  severity TEXT NOT NULL DEFAULT 'blocking',
  created_at TEXT NOT NULL
))";

// SQLite has no separate boolean type, so use_all is stored as a number, 0 by default.
constexpr std::string_view kCreatePlaylistSelections = R"(CREATE TABLE IF NOT EXISTS playlist_selections (
  source_path TEXT PRIMARY KEY,
  selected_playlists TEXT NOT NULL DEFAULT '[]',
  use_all BOOLEAN NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
))";

}  // namespace

// Each id can be recorded once; a second plain insert of it fails on the key. This table is not in
// BaselineStatements, so it must be created separately before any step is looked up or recorded.
const std::string_view kCreateSchemaMigrations = R"(CREATE TABLE IF NOT EXISTS schema_migrations (
  id TEXT PRIMARY KEY,
  applied_at TEXT NOT NULL
))";

// An id of 0 is the default for one that was not supplied. Each of the five ids has its own
// source_ text column, so an update to an id should set its partner too.
const std::string_view kCreateExternalIDs = R"(CREATE TABLE IF NOT EXISTS external_ids (
  source_path TEXT PRIMARY KEY,
  tmdb_id INTEGER NOT NULL DEFAULT 0,
  imdb_id INTEGER NOT NULL DEFAULT 0,
  tvdb_id INTEGER NOT NULL DEFAULT 0,
  tvmaze_id INTEGER NOT NULL DEFAULT 0,
  mal_id INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '',
  source_tmdb TEXT NOT NULL DEFAULT '',
  source_imdb TEXT NOT NULL DEFAULT '',
  source_tvdb TEXT NOT NULL DEFAULT '',
  source_tvmaze TEXT NOT NULL DEFAULT '',
  source_mal TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
))";
const std::string_view kIndexExternalIDsSourcePath =
    "CREATE INDEX IF NOT EXISTS idx_external_ids_source_path ON external_ids(source_path)";

// The JSON columns default to '', which is not a valid JSON document, so a reader must test for
// empty text before parsing.
const std::string_view kCreateExternalMetadata = R"(CREATE TABLE IF NOT EXISTS external_metadata (
  source_path TEXT PRIMARY KEY,
  tmdb_json TEXT NOT NULL DEFAULT '',
  imdb_json TEXT NOT NULL DEFAULT '',
  tvdb_json TEXT NOT NULL DEFAULT '',
  tvmaze_json TEXT NOT NULL DEFAULT '',
  anilist_json TEXT NOT NULL DEFAULT '',
  bluray_json TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
))";
const std::string_view kIndexExternalMetadataSourcePath =
    "CREATE INDEX IF NOT EXISTS idx_external_metadata_source_path ON external_metadata(source_path)";

// Serves lookups by release and scope together, and by release alone, since source_path is the
// leading column.
const std::string_view kIndexUploadedImagesSourceScope =
    "CREATE INDEX IF NOT EXISTS idx_uploaded_images_source_scope ON uploaded_images(source_path, usage_scope)";
// One link per release, scope, host and image. The same image on one host may appear under
// 'global' and under another scope as two rows, but twice under 'global' is a conflict. An upsert
// naming these four columns needs this index to exist. Creating it fails on a table that already
// holds duplicates, so those must be removed first.
const std::string_view kIndexUploadedImagesUnique =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_uploaded_images_unique ON uploaded_images(source_path, usage_scope, "
    "host, image_path)";

const std::string_view kCreateDescriptionOverrides = R"(CREATE TABLE IF NOT EXISTS description_overrides (
  source_path TEXT NOT NULL,
  group_key TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source_path, group_key)
))";
// Without IF NOT EXISTS this fails when the table is present, so an old table has to be renamed or
// dropped first. The columns and key match kCreateDescriptionOverrides and must stay equal to it,
// or rebuilt and fresh databases would differ.
const std::string_view kCreateDescriptionOverridesPlain = R"(CREATE TABLE description_overrides (
  source_path TEXT NOT NULL,
  group_key TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source_path, group_key)
))";
// An edit is kept with the trackers it was saved for ('' for one stored before they were kept):
// two edits under one group key for different trackers are two rows.
const std::string_view kCreateDescriptionOverridesWithTrackers = R"(CREATE TABLE description_overrides (
  source_path TEXT NOT NULL,
  group_key TEXT NOT NULL DEFAULT '',
  trackers TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source_path, group_key, trackers)
))";
// Works for the table with or without the trackers column. SQLite drops an index with its table,
// so run this again after a rebuild. If the old table was only renamed, it keeps the index and its
// name, and this statement does nothing until that table is dropped.
const std::string_view kIndexDescriptionOverridesSourcePath =
    "CREATE INDEX IF NOT EXISTS idx_description_overrides_source_path ON description_overrides(source_path)";
// input_key is not part of the key, so a step keeps one result per release: a result for new input
// must overwrite the previous one. Comparing the stored input_key with the current one shows
// whether the row still applies.
const std::string_view kCreateReleaseStepResults = R"(CREATE TABLE IF NOT EXISTS release_step_results (
  source_path TEXT NOT NULL,
  step TEXT NOT NULL,
  input_key TEXT NOT NULL,
  result_key TEXT NOT NULL DEFAULT '',
  trackers TEXT NOT NULL DEFAULT '',
  inputs TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  made_at TEXT NOT NULL,
  PRIMARY KEY (source_path, step)
))";

// Uses the same three key columns as the description_overrides form with trackers, so an edit can
// be carried over with its key unchanged. Dropping a second edit under the same key needs a
// replace, which loses the earlier text.
const std::string_view kCreateDroppedDescriptionEdits = R"(CREATE TABLE IF NOT EXISTS dropped_description_edits (
  source_path TEXT NOT NULL,
  group_key TEXT NOT NULL DEFAULT '',
  trackers TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  dropped_at TEXT NOT NULL,
  PRIMARY KEY (source_path, group_key, trackers)
))";

// The rebuild form of kCreateTrackerRuleFailures: same columns, but an error if the table exists.
// Change both together, and create the two indexes below again once the old table is gone.
const std::string_view kCreateTrackerRuleFailuresPlain = R"(CREATE TABLE tracker_rule_failures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_path TEXT NOT NULL,
  tracker TEXT NOT NULL,
  rule TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  severity TEXT NOT NULL DEFAULT 'blocking',
  created_at TEXT NOT NULL
))";
const std::string_view kIndexTrackerRuleFailuresSourcePath =
    "CREATE INDEX IF NOT EXISTS idx_tracker_rule_failures_source_path ON tracker_rule_failures(source_path)";
const std::string_view kIndexTrackerRuleFailuresTracker =
    "CREATE INDEX IF NOT EXISTS idx_tracker_rule_failures_tracker ON tracker_rule_failures(tracker)";

const std::string_view kCreateDVDDarodIrar = R"(CREATE TABLE IF NOT EXISTS dvd_darodirar (
  source_path TEXT PRIMARY KEY,
  ifo_path TEXT NOT NULL DEFAULT '',
  vob_path TEXT NOT NULL DEFAULT '',
  vob_set TEXT NOT NULL DEFAULT '',
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  frame_rate TEXT NOT NULL DEFAULT '',
  scan_type TEXT NOT NULL DEFAULT '',
  resolution TEXT NOT NULL DEFAULT '',
  high_frame_rate INTEGER NOT NULL DEFAULT 0,
  darodirar_json TEXT NOT NULL DEFAULT '',
  darodirar_text TEXT NOT NULL DEFAULT '',
  vob_darodirar_raw TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
))";
// Not unique, so several releases may share a vob_set, including the default ''.
const std::string_view kIndexDVDDarodIrarVOBSet =
    "CREATE INDEX IF NOT EXISTS idx_dvd_darodirar_vob_set ON dvd_darodirar(vob_set)";

// updated_at is text and compares character by character, so this order is newest first only while
// all writers use one sortable timestamp format.
const std::string_view kIndexFileMetadataUpdatedAt =
    "CREATE INDEX IF NOT EXISTS idx_file_metadata_updated_at ON file_metadata(updated_at DESC)";
// Lets the records of one release be read newest first without a separate sort.
const std::string_view kIndexUploadRecordsSourceCreated =
    "CREATE INDEX IF NOT EXISTS idx_upload_records_source_created ON upload_records(source_path, created_at DESC)";

// A release has one slot per slot_order. SQLite checks the key row by row, so swapping slots 1 and
// 2 with plain updates collides midway; use a spare number or delete and reinsert.
// render_in_screenshots defaults to 1, so a slot is included unless the writer says otherwise.
const std::string_view kCreateScreenshotSlots = R"(CREATE TABLE IF NOT EXISTS screenshot_slots (
  source_path TEXT NOT NULL,
  slot_order INTEGER NOT NULL,
  source_kind TEXT NOT NULL DEFAULT '',
  original_key TEXT NOT NULL DEFAULT '',
  original_url TEXT NOT NULL DEFAULT '',
  original_host TEXT NOT NULL DEFAULT '',
  image_path TEXT NOT NULL DEFAULT '',
  from_description INTEGER NOT NULL DEFAULT 0,
  tracker TEXT NOT NULL DEFAULT '',
  section_kind TEXT NOT NULL DEFAULT '',
  render_in_screenshots INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (source_path, slot_order)
))";
const std::string_view kIndexScreenshotSlotsSourceOrder =
    "CREATE INDEX IF NOT EXISTS idx_screenshot_slots_source_order ON screenshot_slots(source_path, slot_order)";
const std::string_view kIndexScreenshotSlotsSourceKey =
    "CREATE INDEX IF NOT EXISTS idx_screenshot_slots_source_key ON screenshot_slots(source_path, original_key)";
// A variant is tied to its slot by number, not by image. If slot 3 becomes slot 2, its variants
// must be renumbered in the same transaction, or they will attach to whichever slot is 3 next.
// Each slot holds one variant per scope and host.
const std::string_view kCreateScreenshotSlotVariants = R"(CREATE TABLE IF NOT EXISTS screenshot_slot_variants (
  source_path TEXT NOT NULL,
  slot_order INTEGER NOT NULL,
  host TEXT NOT NULL,
  usage_scope TEXT NOT NULL DEFAULT 'global',
  image_path TEXT NOT NULL DEFAULT '',
  img_url TEXT NOT NULL DEFAULT '',
  raw_url TEXT NOT NULL DEFAULT '',
  web_url TEXT NOT NULL DEFAULT '',
  uploaded_at TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (source_path, slot_order, usage_scope, host)
))";
const std::string_view kIndexScreenshotSlotVariantsSourceSlot =
    "CREATE INDEX IF NOT EXISTS idx_screenshot_slot_variants_source_slot ON screenshot_slot_variants(source_path, "
    "slot_order)";
const std::string_view kIndexScreenshotSlotVariantsSourceScopeHost =
    "CREATE INDEX IF NOT EXISTS idx_screenshot_slot_variants_source_scope_host ON "
    "screenshot_slot_variants(source_path, slot_order, usage_scope, host)";

// encrypted_value, nonce and auth_tag belong to one encryption and must be written together, since
// a mixed set fails to decrypt. The UNIQUE pair allows one value per cookie name and tracker;
// updating on conflict keeps id and created_at, while INSERT OR REPLACE makes a new row.
const std::string_view kCreateTrackerCookies = R"(CREATE TABLE IF NOT EXISTS tracker_cookies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tracker_id TEXT NOT NULL,
  cookie_name TEXT NOT NULL,
  encrypted_value TEXT NOT NULL,
  nonce TEXT NOT NULL,
  auth_tag TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (tracker_id, cookie_name)
))";
const std::string_view kIndexTrackerCookiesTrackerID =
    "CREATE INDEX IF NOT EXISTS idx_tracker_cookies_tracker_id ON tracker_cookies(tracker_id)";
const std::string_view kIndexTrackerCookiesCreatedAt =
    "CREATE INDEX IF NOT EXISTS idx_tracker_cookies_created_at ON tracker_cookies(created_at)";

// Follows the same rule of writing the three encryption columns together, but the tracker and
// state_key pair is itself the primary key.
const std::string_view kCreateTrackerAuthState = R"(CREATE TABLE IF NOT EXISTS tracker_auth_state (
  tracker_id TEXT NOT NULL,
  state_key TEXT NOT NULL,
  encrypted_value TEXT NOT NULL,
  nonce TEXT NOT NULL,
  auth_tag TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tracker_id, state_key)
))";
const std::string_view kIndexTrackerAuthStateTrackerID =
    "CREATE INDEX IF NOT EXISTS idx_tracker_auth_state_tracker_id ON tracker_auth_state(tracker_id)";
const std::string_view kIndexTrackerAuthStateUpdatedAt =
    "CREATE INDEX IF NOT EXISTS idx_tracker_auth_state_updated_at ON tracker_auth_state(updated_at)";

// The order matters because SQLite refuses an index on a table that does not exist yet. Position
// is also the number reported on failure: 1 is file_metadata and 3 is the upload_records status
// index, so inserting a statement shifts the numbers after it. Append where possible.
const std::vector<std::string_view>& BaselineStatements() {
  // Built once on the first call, which C++ makes thread-safe, and kept until the program ends, so
  // callers may hold the reference. The views point at string literals and own nothing.
  static const std::vector<std::string_view> statements = {
      kCreateFileMetadata,
      kCreateUploadRecords,
      "CREATE INDEX IF NOT EXISTS idx_upload_records_status ON upload_records(status)",
      "CREATE INDEX IF NOT EXISTS idx_upload_records_source_path ON upload_records(source_path)",
      kCreateTrackerMetadata,
      "CREATE INDEX IF NOT EXISTS idx_tracker_metadata_source_path ON tracker_metadata(source_path)",
      kCreateTrackerTimestamps,
      kCreateExternalIDs,
      kCreateExternalMetadata,
      kIndexExternalIDsSourcePath,
      kIndexExternalMetadataSourcePath,
      kCreateConfigSettings,
      kCreateReleaseOverrides,
      kCreateScreenshots,
      "CREATE INDEX IF NOT EXISTS idx_screenshots_source_path ON screenshots(source_path)",
      "CREATE INDEX IF NOT EXISTS idx_screenshots_timestamp ON screenshots(source_path, timestamp)",
      kCreateScreenshotFinalSelections,
      "CREATE INDEX IF NOT EXISTS idx_screenshot_final_path ON screenshot_final_selections(source_path)",
      "CREATE INDEX IF NOT EXISTS idx_screenshot_final_order ON screenshot_final_selections(source_path, sort_order)",
      kCreateUploadedImages,
      "CREATE INDEX IF NOT EXISTS idx_uploaded_images_source_path ON uploaded_images(source_path)",
      "CREATE INDEX IF NOT EXISTS idx_uploaded_images_source_host ON uploaded_images(source_path, host)",
      kIndexUploadedImagesSourceScope,
      kIndexUploadedImagesUnique,
      kCreateDescriptionOverrides,
      kIndexDescriptionOverridesSourcePath,
      kCreateTrackerRuleFailures,
      kIndexTrackerRuleFailuresSourcePath,
      kIndexTrackerRuleFailuresTracker,
      kCreatePlaylistSelections,
      "CREATE INDEX IF NOT EXISTS idx_playlist_selections_updated ON playlist_selections(updated_at)",
  };
  return statements;
}

}  // namespace pomex::db::schema
