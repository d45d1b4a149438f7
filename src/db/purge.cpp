// Removing everything stored about one release path.
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "db/migrate.h"
#include "db/repository.h"
#include "pathutil/pathutil.h"

namespace pomex::db {
namespace {

// Named, like the three below, because purgeContent picks out the statements it skips by comparing
// their text with these constants.
constexpr std::string_view kUploadRecordsDelete = "DELETE FROM upload_records WHERE source_path = ?";
// Said on the Description step until the user acts: a purge for new ids keeps them.
constexpr std::string_view kDroppedEditsDelete = "DELETE FROM dropped_description_edits WHERE source_path = ?";

// Kept by a purge for new ids: what each step was made from says why its result went.
constexpr std::string_view kStepResultsDelete = "DELETE FROM release_step_results WHERE source_path = ?";
// A link is of a picture's bytes, which no change of ids alters: the host still holds that
// picture, and a frame captured again with the same bytes goes out as that link.
constexpr std::string_view kUploadedImagesDelete = "DELETE FROM uploaded_images WHERE source_path = ?";

// Each statement takes one parameter, the path, and they run from top to bottom in one
// transaction. A new table that holds rows by release path needs an entry here, or its rows
// outlive the purge. Mind the column: file_metadata calls it path, the others source_path.
constexpr std::string_view kPurgeDeletes[] = {
    "DELETE FROM dvd_darodirar WHERE source_path = ?",
    "DELETE FROM external_metadata WHERE source_path = ?",
    "DELETE FROM external_ids WHERE source_path = ?",
    "DELETE FROM release_overrides WHERE source_path = ?",
    "DELETE FROM description_overrides WHERE source_path = ?",
    kDroppedEditsDelete,
    "DELETE FROM playlist_selections WHERE source_path = ?",
    "DELETE FROM tracker_metadata WHERE source_path = ?",
    "DELETE FROM tracker_rule_failures WHERE source_path = ?",
    "DELETE FROM screenshot_final_selections WHERE source_path = ?",
    "DELETE FROM screenshots WHERE source_path = ?",
    "DELETE FROM screenshot_slot_variants WHERE source_path = ?",
    "DELETE FROM screenshot_slots WHERE source_path = ?",
    kUploadedImagesDelete,
    kStepResultsDelete,
    kUploadRecordsDelete,
    "DELETE FROM file_metadata WHERE path = ?",
};

// What counts as the same path is left to pathutil::SamePath. SQL cannot ask that, so the
// functions below read all rows of ui_states and compare them here, rather than using a WHERE
// clause.
bool legacyUIStatePathMatches(std::string_view stored, std::string_view path) {
  return pathutil::SamePath(stored, path);
}

// Searches a JSON value to any depth for a path member that names the release. In {"tabs":
// [{"path": "/r"}]} the outer object has no such member, so the search goes through the array into
// the inner object and matches there. A bare string, as in ["/r"], does not count, since only a
// member under a known name says that the text is a path.
bool legacyUIStateValueMatchesPath(const json::Value& v, std::string_view path) {
  if (v.is_object()) {
    for (const char* key : {"sourcePath", "SourcePath", "source_path", "path", "Path"}) {
      const json::Value* member = json::FindExact(v, key);
      if (member != nullptr && member->is_string() && legacyUIStatePathMatches(member->get<std::string>(), path)) {
        return true;
      }
    }
    // Goes into all members, also those under the names tried above, because such a member may
    // itself be an object that holds the path deeper down.
    for (const auto& [key, member] : v.items()) {
      if (legacyUIStateValueMatchesPath(member, path)) return true;
    }
    return false;
  }
  if (v.is_array()) {
    for (const auto& element : v) {
      if (legacyUIStateValueMatchesPath(element, path)) return true;
    }
  }
  return false;
}

// Text that does not parse, or whose top level is not an object, is no match, so its row is kept
// unless the id matches. An array at the top is not searched, even if an element names the path.
bool legacyUIStateDataMatchesPath(std::string_view data, std::string_view path) {
  auto parsed = json::Parse(data);
  if (!parsed || !parsed->is_object()) return false;
  return legacyUIStateValueMatchesPath(*parsed, path);
}

// Deletes row by row and returns how many went. The first failure ends it with an error, which
// fails the whole purge.
Result<int64_t> deleteLegacyUIStateRowIDs(const Context& ctx, Tx& tx, const std::vector<int64_t>& ids) {
  int64_t removed = 0;
  for (int64_t id : ids) {
    auto r = tx.Exec(ctx, "DELETE FROM ui_states WHERE rowid = ?", {id});
    if (!r) return Unexpected(Errorf("db purge content: delete legacy ui_states rowid: %w", r.error()));
    removed += r->rows_affected;
  }
  return removed;
}

// Handles a ui_states table without a source_path column. With only an id, the id is compared as a
// path; with data as well, either one may match. With no id there is nothing to go by, and no row
// is touched.
Result<int64_t> purgeLegacyUIStateIDData(const Context& ctx, Tx& tx, const std::string& path) {
  auto has_id = tableColumnExists(ctx, tx, "ui_states", "id");
  if (!has_id) return Unexpected(Errorf("db purge content: inspect legacy ui_states id: %w", has_id.error()));
  if (!*has_id) return 0;
  auto has_data = tableColumnExists(ctx, tx, "ui_states", "data");
  if (!has_data) return Unexpected(Errorf("db purge content: inspect legacy ui_states data: %w", has_data.error()));
  if (!*has_data) {
    // Matches are collected first and deleted once the block has ended the query, so no row is
    // removed while the same table is still being read.
    std::vector<int64_t> ids;
    {
      auto rows = tx.Query(ctx, "SELECT rowid, id FROM ui_states");
      if (!rows) return Unexpected(Errorf("db purge content: read legacy ui_states id: %w", rows.error()));
      while (rows->Next()) {
        if (legacyUIStatePathMatches(rows->Text(1), path)) ids.push_back(rows->Int(0));
      }
      if (auto err = rows->Err(); !err) {
        return Unexpected(Errorf("db purge content: iterate legacy ui_states id: %w", err.error()));
      }
    }
    return deleteLegacyUIStateRowIDs(ctx, tx, ids);
  }
  std::vector<std::string> ids;
  {
    auto rows = tx.Query(ctx, "SELECT id, data FROM ui_states");
    if (!rows) return Unexpected(Errorf("db purge content: read legacy ui_states: %w", rows.error()));
    while (rows->Next()) {
      const std::string id = rows->Text(0);
      // The id is compared first, which spares parsing the data of a row that already matches.
      if (legacyUIStatePathMatches(id, path) || legacyUIStateDataMatchesPath(rows->Text(1), path)) ids.push_back(id);
    }
    if (auto err = rows->Err(); !err) {
      return Unexpected(Errorf("db purge content: iterate legacy ui_states: %w", err.error()));
    }
  }
  int64_t removed = 0;
  for (const auto& id : ids) {
    // Removes all rows with this id. Should an id be listed twice, the second delete finds nothing
    // and adds 0, so the count stays right.
    auto r = tx.Exec(ctx, "DELETE FROM ui_states WHERE id = ?", {id});
    if (!r) return Unexpected(Errorf("db purge content: delete legacy ui_states id: %w", r.error()));
    removed += r->rows_affected;
  }
  return removed;
}

// Picks the way to match by what the table looks like. A missing table counts as nothing to
// remove, and source_path is preferred over id and data when it is there.
Result<int64_t> purgeLegacyUIState(const Context& ctx, Tx& tx, const std::string& path) {
  auto exists = tableExists(ctx, tx, "ui_states");
  if (!exists) return Unexpected(Errorf("db purge content: check legacy ui_states: %w", exists.error()));
  if (!*exists) return 0;
  auto has_path = tableColumnExists(ctx, tx, "ui_states", "source_path");
  if (!has_path) {
    return Unexpected(Errorf("db purge content: inspect legacy ui_states source_path: %w", has_path.error()));
  }
  if (!*has_path) return purgeLegacyUIStateIDData(ctx, tx, path);
  std::vector<int64_t> ids;
  {
    auto rows = tx.Query(ctx, "SELECT rowid, source_path FROM ui_states");
    if (!rows) return Unexpected(Errorf("db purge content: read legacy ui_states source_path: %w", rows.error()));
    while (rows->Next()) {
      if (legacyUIStatePathMatches(rows->Text(1), path)) ids.push_back(rows->Int(0));
    }
    if (auto err = rows->Err(); !err) {
      return Unexpected(Errorf("db purge content: iterate legacy ui_states source_path: %w", err.error()));
    }
  }
  return deleteLegacyUIStateRowIDs(ctx, tx, ids);
}

}  // namespace

// Removes upload records, dropped edits, step results and image links too.
Status SQLiteRepository::PurgeContentData(const Context& ctx, const std::string& sourcePath) {
  return purgeContent(ctx, sourcePath, false);
}

// Keeps more than uploads: the four named statements are skipped, and the other thirteen run as in
// a full purge.
Status SQLiteRepository::PurgeContentDataKeepingUploads(const Context& ctx, const std::string& sourcePath) {
  return purgeContent(ctx, sourcePath, true);
}

// The path is trimmed first and a blank one refused. A context already done is turned away before
// a write transaction is opened.
Status SQLiteRepository::purgeContent(const Context& ctx, const std::string& sourcePath, bool keep_uploads) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(ErrInvalidInput);
  if (ctx.Done()) return Unexpected(Errorf("db purge content: context canceled: %w", ctx.Err()));
  logger_->Debugf("db: purge content data started path=%s", path);
  int64_t removed = 0;
  Status result = withWriteTx(ctx, "purge content", [&](Tx& tx) -> Status {
    // Set back at the start of the body, so a second run of it would not add to the count of the
    // first.
    removed = 0;
    for (std::string_view sql : kPurgeDeletes) {
      // The comparison is by text, not by address, so the list must hold these statements through
      // the same constants; a retyped copy that differs in one blank would be deleted in both
      // modes.
      if (keep_uploads && (sql == kUploadRecordsDelete || sql == kDroppedEditsDelete || sql == kStepResultsDelete ||
                           sql == kUploadedImagesDelete)) {
        continue;
      }
      auto r = tx.Exec(ctx, sql, {path});
      if (!r) return Unexpected(Errorf("db purge content: %w", r.error()));
      removed += r->rows_affected;
    }
    // Runs in both modes and in the same transaction, so a failure here also undoes the deletes
    // above.
    POMEX_ASSIGN_OR_RETURN(int64_t legacy, purgeLegacyUIState(ctx, tx, path));
    removed += legacy;
    return {};
  });
  // Passed on unchanged, because the errors made in the body already carry the "db purge content"
  // prefix.
  if (!result) return result;
  logger_->Debugf("db: purge content data completed path=%s rows_removed=%d", path, removed);
  return {};
}

}  // namespace pomex::db
