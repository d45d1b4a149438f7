// What the trackers said about a release: rule failures, lookup times and tracker metadata.
#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/time_text.h"

namespace pomex::db {
// Replaces the whole set of failures for one path and tracker. The path is trimmed and the tracker
// trimmed and upper-cased before use, so " /r " with "ptp" and "/r" with "PTP" address the same
// rows.
Status SQLiteRepository::SaveTrackerRuleFailures(const Context& ctx, const std::string& sourcePath,
                                                 const std::string& tracker,
                                                 const std::vector<api::TrackerRuleFailure>& failures) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  const std::string id = strings::ToUpper(trimmedText(tracker));
  if (path.empty() || id.empty()) return Unexpected(ErrInvalidInput);
  return withWriteTx(ctx, "save tracker rule failures", [&](Tx& tx) -> Status {
    // The old rows go first, in the same transaction as the inserts, so a failing insert brings
    // them back with the rollback.
    if (auto r = tx.Exec(ctx, "DELETE FROM tracker_rule_failures WHERE source_path = ? AND tracker = ?", {path, id});
        !r) {
      return Unexpected(Errorf("db save tracker rule failures: delete: %w", r.error()));
    }
    // An empty list is a valid request: it clears the tracker's failures and commits just the
    // delete.
    if (failures.empty()) return {};
    // Prepared once and run for each failure with fresh arguments. It comes from tx, which already
    // holds the connection.
    auto stmt = tx.Prepare(ctx,
                           "INSERT INTO tracker_rule_failures (source_path, tracker, rule, reason, severity, "
                           "created_at) VALUES (?, ?, ?, ?, ?, ?)");
    if (!stmt) return Unexpected(Errorf("db save tracker rule failures: prepare: %w", stmt.error()));
    for (const auto& f : failures) {
      const std::string rule = trimmedText(f.Rule);
      // A failure without a rule name is dropped silently; the others are still saved.
      if (rule.empty()) continue;
      // The path and tracker come from the arguments, and the SourcePath and Tracker fields of f
      // are not looked at. The reason is masked and escaped before it is stored, so reading it
      // back does not give the raw text.
      auto r = stmt->Exec(ctx, {path, id, rule, diagnosticText(f.Reason), api::NormalizeRuleFailureSeverity(f.Severity),
                                timeTextOrNow(f.CreatedAt)});
      if (!r) return Unexpected(Errorf("db save tracker rule failures: insert: %w", r.error()));
    }
    return {};
  });
}

Result<std::vector<api::TrackerRuleFailure>> SQLiteRepository::ListTrackerRuleFailuresByPath(
    const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  // Ordering by id lists the failures in the order they were inserted, across all trackers of the
  // path.
  auto rows = db_->Query(ctx,
                         "SELECT source_path, tracker, rule, reason, severity, created_at FROM tracker_rule_failures "
                         "WHERE source_path = ? ORDER BY id ASC",
                         {path});
  if (!rows) return Unexpected(Errorf("db list tracker rule failures: %w", rows.error()));
  std::vector<api::TrackerRuleFailure> out;
  while (rows->Next()) {
    api::TrackerRuleFailure f;
    f.SourcePath = rows->Text(0);
    f.Tracker = rows->Text(1);
    f.Rule = rows->Text(2);
    f.Reason = rows->Text(3);
    f.Severity = rows->Text(4);
    // A damaged time becomes the zero time here and does not fail the list, unlike in
    // GetTrackerTimestamp.
    f.CreatedAt = parseTimeText(rows->Text(5));
    out.push_back(std::move(f));
  }
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list tracker rule failures: %w", err.error()));
  return out;
}

// A tracker without a row gives ErrNotFound, an empty stored text gives the zero time, and text
// that does not parse is an error. The caller can thus tell "never saved" from "saved but
// unreadable".
Result<Time> SQLiteRepository::GetTrackerTimestamp(const Context& ctx, const std::string& tracker) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string id = trimmedText(tracker);
  if (id.empty()) return Unexpected(ErrInvalidInput);
  std::string text;
  {
    auto rows = db_->Query(ctx, "SELECT updated_at FROM tracker_timestamps WHERE tracker = ?", {id});
    if (!rows) return Unexpected(Errorf("db tracker timestamp: %w", rows.error()));
    if (!rows->Next()) {
      // No row may also mean that the step failed, so the error is checked before ErrNotFound is
      // reported.
      if (auto err = rows->Err(); !err) return Unexpected(Errorf("db tracker timestamp: %w", err.error()));
      return Unexpected(ErrNotFound);
    }
    text = rows->Text(0);
  }
  if (text.empty()) return Time();
  auto parsed = Time::ParseRFC3339(text);
  if (!parsed) return Unexpected(Errorf("db tracker timestamp parse: %w", parsed.error()));
  return *parsed;
}

// The tracker is trimmed but keeps its case, unlike in SaveTrackerRuleFailures, so "PTP" and "ptp"
// are separate rows. A zero UpdatedAt is stored as the current time, which makes an empty
// timestamp a way to say "now".
Status SQLiteRepository::SaveTrackerTimestamp(const Context& ctx, const api::TrackerTimestamp& timestamp) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string id = trimmedText(timestamp.Tracker);
  if (id.empty()) return Unexpected(ErrInvalidInput);
  if (auto r = execWrite(ctx, "save tracker timestamp",
                         "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES (?, ?) "
                         "ON CONFLICT(tracker) DO UPDATE SET updated_at = excluded.updated_at",
                         {id, timeTextOrNow(timestamp.UpdatedAt)});
      !r) {
    return Unexpected(Errorf("db save tracker timestamp: %w", r.error()));
  }
  return {};
}

// One row is kept per path and tracker, and a later save replaces all its other columns. Fields
// left empty in m therefore overwrite stored values; nothing is merged, so a caller changing one
// field must pass the complete record.
Status SQLiteRepository::SaveTrackerMetadata(const Context& ctx, const api::TrackerMetadata& m) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (trimmedText(m.SourcePath).empty() || trimmedText(m.Tracker).empty()) return Unexpected(ErrInvalidInput);
  // A category that is not valid is stored as empty text and does not fail the save.
  const std::string category = m.Category.IsValid() ? m.Category.Value() : std::string();
  if (auto r = execWrite(
          ctx, "save tracker metadata",
          "INSERT INTO tracker_metadata (source_path, tracker, tracker_id, info_hash, tmdb_id, imdb_id, tvdb_id, "
          "mal_id, category, description, image_urls, filename, matched, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?, ?) ON CONFLICT(source_path, tracker) DO UPDATE SET tracker_id = excluded.tracker_id, "
          "info_hash = excluded.info_hash, tmdb_id = excluded.tmdb_id, imdb_id = excluded.imdb_id, tvdb_id = "
          "excluded.tvdb_id, mal_id = excluded.mal_id, category = excluded.category, description = "
          "excluded.description, image_urls = excluded.image_urls, filename = excluded.filename, matched = "
          "excluded.matched, updated_at = excluded.updated_at",
          {m.SourcePath, m.Tracker, m.TrackerID, m.InfoHash, m.TMDBID, m.IMDBID, m.TVDBID, m.MALID, category,
           m.Description, encodeStringList(m.ImageURLs), m.Filename, m.Matched ? 1 : 0, timeTextOrNow(m.UpdatedAt)});
      !r) {
    return Unexpected(Errorf("db save tracker metadata: %w", r.error()));
  }
  return {};
}

Result<std::vector<api::TrackerMetadata>> SQLiteRepository::ListTrackerMetadataByPath(const Context& ctx,
                                                                                     const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  auto rows = db_->Query(ctx,
                         "SELECT tracker, tracker_id, info_hash, tmdb_id, imdb_id, tvdb_id, mal_id, category, "
                         "description, image_urls, filename, matched, updated_at FROM tracker_metadata WHERE "
                         "source_path = ? ORDER BY tracker",
                         {path});
  if (!rows) return Unexpected(Errorf("db list tracker metadata: %w", rows.error()));
  std::vector<api::TrackerMetadata> out;
  while (rows->Next()) {
    api::TrackerMetadata m;
    // The path is not selected, since every row matches the trimmed one that was asked for.
    m.SourcePath = path;
    m.Tracker = rows->Text(0);
    m.TrackerID = rows->Text(1);
    m.InfoHash = rows->Text(2);
    m.TMDBID = rows->Int(3);
    m.IMDBID = rows->Int(4);
    m.TVDBID = rows->Int(5);
    m.MALID = rows->Int(6);
    // NULL, text and blob can all be read as text, with NULL giving "". A number in this column
    // fails the whole call, including rows already read.
    if (rows->Type(7) != ColumnType::kNull && rows->Type(7) != ColumnType::kText &&
        rows->Type(7) != ColumnType::kBlob) {
      return Unexpected(Errorf("db list tracker metadata: %w", errors::New("api: scan category: unsupported type")));
    }
    m.Category = std::string(strings::TrimSpace(rows->Text(7)));
    m.Description = rows->Text(8);
    const std::string images = rows->Text(9);
    if (!images.empty()) {
      auto decoded = decodeStringList(images);
      // An image list that does not decode leaves ImageURLs empty; the rest of the row is still
      // returned.
      if (decoded) m.ImageURLs = *decoded;
    }
    m.Filename = rows->Text(10);
    m.Matched = rows->Int(11) != 0;
    m.UpdatedAt = parseTimeText(rows->Text(12));
    out.push_back(std::move(m));
  }
  // Checked after the loop because a failed step also ends it, and the rows gathered so far would
  // look like the complete list.
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list tracker metadata: %w", err.error()));
  return out;
}

}  // namespace pomex::db
