// Per-release external ids, provider records and DVD media facts.
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/time_text.h"

namespace pomex::db {
namespace {

// Saves and loads three records kept one row per source path: provider ids, provider metadata and
// DVD facts. The public methods first check that the repository is open and refuse a blank path.
// Getters then run one SELECT and map its columns by position, and savers run one upsert through
// execWrite. Metadata takes an extra step: each provider record is stored as JSON text, with
// "null" for an absent one, and read back through DecodeColumn and decodeOptionalJSON. A path
// without a row gives ErrNotFound, while a database failure is wrapped with a prefix naming the
// operation.
template <class T>
std::string encodeOptionalJSON(const std::optional<T>& record) {
  if (!record) return "null";
  auto text = json::MarshalChecked(record->ToJSON());
  return text ? *text : std::string();
}

// Keys this build does not know are skipped, so a record written by another version still reads.
template <class T>
Result<std::optional<T>> decodeOptionalJSON(std::string_view text) {
  // Trimming comes first so that a column holding only spaces counts as absent, just like the
  // "null" written for a missing record. Neither form reaches the parser, which would reject blank
  // text as a syntax error.
  const std::string_view trimmed = strings::TrimSpace(text);
  if (trimmed.empty() || trimmed == "null") return std::optional<T>();
  auto parsed = json::Parse(trimmed);
  if (!parsed) return Unexpected(Errorf("db: decode optional JSON: %w", parsed.error()));
  auto record = T::FromJSON(*parsed);
  // Text can be valid JSON and still not convert to T, so this second failure is checked apart
  // from the parse and carries the same prefix.
  if (!record) return Unexpected(Errorf("db: decode optional JSON: %w", record.error()));
  return std::optional<T>(std::move(*record));
}

// T is deduced from the target field, so a caller passes only the column text and the provider
// name used in the error. On failure out keeps its previous value; on success it is replaced, also
// by an empty optional when the column holds no record.
template <class T>
Status DecodeColumn(std::string_view text, std::string_view provider, std::optional<T>& out) {
  auto decoded = decodeOptionalJSON<T>(text);
  if (!decoded) return Unexpected(Errorf("db decode %s metadata: %w", provider, decoded.error()));
  out = std::move(*decoded);
  return {};
}

}  // namespace

// The blank check only decides whether to refuse the call. The path is bound exactly as passed, so
// a lookup has to use the same text the row was saved under.
Result<api::ExternalIDs> SQLiteRepository::GetExternalIDs(const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  auto rows = db_->Query(ctx,
                         "SELECT source_path, tmdb_id, imdb_id, tvdb_id, tvmaze_id, mal_id, category, source_tmdb, "
                         "source_imdb, source_tvdb, source_tvmaze, source_mal, updated_at FROM external_ids WHERE "
                         "source_path = ?",
                         {sourcePath});
  if (!rows) return Unexpected(Errorf("db get external ids: %w", rows.error()));
  // Next() returns false both when there is no row and when stepping fails. Err() has to be asked
  // before answering ErrNotFound, or a database failure would look like a release with no saved
  // ids.
  if (!rows->Next()) {
    if (auto err = rows->Err(); !err) return Unexpected(Errorf("db get external ids: %w", err.error()));
    return Unexpected(ErrNotFound);
  }
  api::ExternalIDs ids;
  // The numbers are positions in the SELECT list above, so adding or moving a column there means
  // renumbering these reads.
  ids.SourcePath = rows->Text(0);
  ids.TMDBID = rows->Int(1);
  ids.IMDBID = rows->Int(2);
  ids.TVDBID = rows->Int(3);
  ids.TVmazeID = rows->Int(4);
  ids.MALID = rows->Int(5);
  ids.Category = rows->Text(6);
  ids.SourceTMDB = rows->Text(7);
  ids.SourceIMDB = rows->Text(8);
  ids.SourceTVDB = rows->Text(9);
  ids.SourceTVmaze = rows->Text(10);
  ids.SourceMAL = rows->Text(11);
  ids.UpdatedAt = parseTimeText(rows->Text(12));
  return ids;
}

// Replaces the whole row rather than merging: every column but the key is taken from ids. A zero
// id therefore overwrites a stored one, for example 5 becomes 0, so a caller changing one field
// should load the record first.
Status SQLiteRepository::SaveExternalIDs(const Context& ctx, const api::ExternalIDs& ids) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(ids.SourcePath)) return Unexpected(ErrInvalidInput);
  // The thirteen values are bound by position and must stay in the order of the column list. In
  // the conflict branch, "excluded" is SQLite's name for the row that could not be inserted, which
  // lets the update reuse those values without binding them twice.
  if (auto r = execWrite(
          ctx, "save external ids",
          "INSERT INTO external_ids (source_path, tmdb_id, imdb_id, tvdb_id, tvmaze_id, mal_id, category, "
          "source_tmdb, source_imdb, source_tvdb, source_tvmaze, source_mal, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?, ?) ON CONFLICT(source_path) DO UPDATE SET tmdb_id = excluded.tmdb_id, imdb_id = "
          "excluded.imdb_id, tvdb_id = excluded.tvdb_id, tvmaze_id = excluded.tvmaze_id, mal_id = excluded.mal_id, "
          "category = excluded.category, source_tmdb = excluded.source_tmdb, source_imdb = excluded.source_imdb, "
          "source_tvdb = excluded.source_tvdb, source_tvmaze = excluded.source_tvmaze, source_mal = "
          "excluded.source_mal, updated_at = excluded.updated_at",
          {ids.SourcePath, ids.TMDBID, ids.IMDBID, ids.TVDBID, ids.TVmazeID, ids.MALID, ids.Category, ids.SourceTMDB,
           ids.SourceIMDB, ids.SourceTVDB, ids.SourceTVmaze, ids.SourceMAL, timeTextOrNow(ids.UpdatedAt)});
      !r) {
    return Unexpected(Errorf("db save external ids: %w", r.error()));
  }
  return {};
}

// Reads all provider records of a path or none: the first column that fails to decode ends the
// call with an error naming its provider, and the records decoded before it are dropped with m.
Result<api::ExternalMetadata> SQLiteRepository::GetExternalMetadata(const Context& ctx,
                                                                    const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  // The raw text is copied out inside its own block so that the query result is destroyed before
  // any JSON is decoded. The array size, the loop bound and the eight selected columns have to
  // change together.
  std::string cols[8];
  {
    auto rows = db_->Query(ctx,
                           "SELECT source_path, tmdb_json, imdb_json, tvdb_json, tvmaze_json, anilist_json, "
                           "bluray_json, updated_at FROM external_metadata WHERE source_path = ?",
                           {sourcePath});
    if (!rows) return Unexpected(Errorf("db get external metadata: %w", rows.error()));
    if (!rows->Next()) {
      if (auto err = rows->Err(); !err) return Unexpected(Errorf("db get external metadata: %w", err.error()));
      return Unexpected(ErrNotFound);
    }
    for (int i = 0; i < 8; ++i) cols[i] = rows->Text(i);
  }
  api::ExternalMetadata m;
  m.SourcePath = cols[0];
  // Column 0 is the path and column 7 the time, so the providers sit at 1 to 6. The name passed
  // here appears only in error messages, but it should match the column so a bad record can be
  // traced.
  POMEX_RETURN_IF_ERROR(DecodeColumn(cols[1], "tmdb", m.TMDB));
  POMEX_RETURN_IF_ERROR(DecodeColumn(cols[2], "imdb", m.IMDB));
  POMEX_RETURN_IF_ERROR(DecodeColumn(cols[3], "tvdb", m.TVDB));
  POMEX_RETURN_IF_ERROR(DecodeColumn(cols[4], "tvmaze", m.TVmaze));
  POMEX_RETURN_IF_ERROR(DecodeColumn(cols[5], "anilist", m.AniList));
  POMEX_RETURN_IF_ERROR(DecodeColumn(cols[6], "bluray", m.Bluray));
  m.UpdatedAt = parseTimeText(cols[7]);
  return m;
}

// An empty optional in m is written as "null" over whatever was stored, so saving a record with
// only TVmaze set clears the other five providers for that path.
Status SQLiteRepository::SaveExternalMetadata(const Context& ctx, const api::ExternalMetadata& m) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(m.SourcePath)) return Unexpected(ErrInvalidInput);
  if (auto r = execWrite(
          ctx, "save external metadata",
          "INSERT INTO external_metadata (source_path, tmdb_json, imdb_json, tvdb_json, tvmaze_json, anilist_json, "
          "bluray_json, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(source_path) DO UPDATE SET tmdb_json "
          "= excluded.tmdb_json, imdb_json = excluded.imdb_json, tvdb_json = excluded.tvdb_json, tvmaze_json = "
          "excluded.tvmaze_json, anilist_json = excluded.anilist_json, bluray_json = excluded.bluray_json, "
          "updated_at = excluded.updated_at",
          {m.SourcePath, encodeOptionalJSON(m.TMDB), encodeOptionalJSON(m.IMDB), encodeOptionalJSON(m.TVDB),
           encodeOptionalJSON(m.TVmaze), encodeOptionalJSON(m.AniList), encodeOptionalJSON(m.Bluray),
           timeTextOrNow(m.UpdatedAt)});
      !r) {
    return Unexpected(Errorf("db save external metadata: %w", r.error()));
  }
  return {};
}

// Same lookup pattern as the ids: one row by exact path, ErrNotFound when there is none. The JSON
// and raw text columns are handed back as plain strings and not parsed here, so malformed content
// does not fail the read.
Result<api::DVDDarodIrar> SQLiteRepository::GetDVDDarodIrar(const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  auto rows = db_->Query(ctx,
                         "SELECT source_path, ifo_path, vob_path, vob_set, width, height, frame_rate, scan_type, "
                         "resolution, high_frame_rate, darodirar_json, darodirar_text, vob_darodirar_raw, updated_at "
                         "FROM dvd_darodirar WHERE source_path = ?",
                         {sourcePath});
  if (!rows) return Unexpected(Errorf("db get dvd darodirar: %w", rows.error()));
  if (!rows->Next()) {
    if (auto err = rows->Err(); !err) return Unexpected(Errorf("db get dvd darodirar: %w", err.error()));
    return Unexpected(ErrNotFound);
  }
  api::DVDDarodIrar d;
  d.SourcePath = rows->Text(0);
  d.IFOPath = rows->Text(1);
  d.VOBPath = rows->Text(2);
  d.VOBSet = rows->Text(3);
  d.Width = rows->Int(4);
  d.Height = rows->Int(5);
  d.FrameRate = rows->Text(6);
  d.ScanType = rows->Text(7);
  d.Resolution = rows->Text(8);
  // The flag is kept as an integer column; any nonzero value reads as true, while the saver writes
  // just 1 or 0.
  d.HighFrameRate = rows->Int(9) != 0;
  d.DarodIrarJSON = rows->Text(10);
  d.DarodIrarText = rows->Text(11);
  d.VOBDarodIrarRaw = rows->Text(12);
  d.UpdatedAt = parseTimeText(rows->Text(13));
  return d;
}

// Overwrites every fact stored for the path, so fields left at their defaults in d replace earlier
// values.
Status SQLiteRepository::SaveDVDDarodIrar(const Context& ctx, const api::DVDDarodIrar& d) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(d.SourcePath)) return Unexpected(ErrInvalidInput);
  // A new column has to be added in four places here: the column list, the placeholders, the
  // conflict update and the bound values. Leaving it out of the update would store it on first
  // save but keep the old value on later ones.
  if (auto r = execWrite(
          ctx, "save dvd darodirar",
          "INSERT INTO dvd_darodirar (source_path, ifo_path, vob_path, vob_set, width, height, frame_rate, scan_type, "
          "resolution, high_frame_rate, darodirar_json, darodirar_text, vob_darodirar_raw, updated_at) VALUES (?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(source_path) DO UPDATE SET ifo_path = excluded.ifo_path, "
          "vob_path = excluded.vob_path, vob_set = excluded.vob_set, width = excluded.width, height = "
          "excluded.height, frame_rate = excluded.frame_rate, scan_type = excluded.scan_type, resolution = "
          "excluded.resolution, high_frame_rate = excluded.high_frame_rate, darodirar_json = excluded.darodirar_json, "
          "darodirar_text = excluded.darodirar_text, vob_darodirar_raw = excluded.vob_darodirar_raw, updated_at = "
          "excluded.updated_at",
          {d.SourcePath, d.IFOPath, d.VOBPath, d.VOBSet, d.Width, d.Height, d.FrameRate, d.ScanType, d.Resolution,
           d.HighFrameRate ? 1 : 0, d.DarodIrarJSON, d.DarodIrarText, d.VOBDarodIrarRaw, timeTextOrNow(d.UpdatedAt)});
      !r) {
    return Unexpected(Errorf("db save dvd darodirar: %w", r.error()));
  }
  return {};
}

}  // namespace pomex::db
