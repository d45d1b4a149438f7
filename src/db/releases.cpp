// Release snapshots (file_metadata), upload records and the history list.
#include <functional>

#include "api/upload_standings.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/time_text.h"

namespace pomex::db {
namespace {

// The order is a contract: GetByPath reads these columns by position and Save binds its values in
// the same sequence, so a new column needs the same place in all three. Path stays first because
// Save treats the first name as the conflict key. Save also splits this text at ", ", so each
// separator must be exactly a comma and one space.
constexpr std::string_view kFileMetadataColumns =
    "path, info_hash, updated_at, disc_type, video_path, file_list, scene, scene_name, scene_imdb, "
    "release_category, release_type, release_artist, release_title, release_subtitle, release_alt, release_year, "
    "release_month, release_day, release_source, release_resolution, release_codec, release_audio, release_hdr, "
    "release_ext, release_language, release_site, release_genre, release_channels, release_collection, "
    "release_region, release_size, release_group, release_disc, release_edition, release_other, release_cut, "
    "source_size";
constexpr int kFileMetadataColumnCount = 37;

// Goes by the type of the value stored in this row, since SQLite lets one column hold values of
// different types. A blob becomes a byte vector and so stays distinct from text with the same
// content; text leaves the switch for the final return.
api::DBValue ColumnValue(const Rows& rows, int col) {
  switch (rows.Type(col)) {
    case ColumnType::kNull:
      return std::monostate{};
    case ColumnType::kInteger:
      return rows.Int(col);
    case ColumnType::kFloat:
      return rows.Double(col);
    case ColumnType::kBlob: {
      const std::string bytes = rows.Text(col);
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    case ColumnType::kText:
      break;
  }
  return rows.Text(col);
}

// Drops the decode error, so a caller cannot tell a broken list from an empty one. It suits reads
// where one bad list must not cost the whole row.
std::vector<std::string> ListOrEmpty(const Result<std::vector<std::string>>& decoded) {
  return decoded ? *decoded : std::vector<std::string>{};
}

// request_sent: the request went out; answered: the site's answer to it was stored. A request
// that went out stays marked whatever came of it. reason is the record's own (the site's), and
// client_reason what the torrent clients said of its torrent: kept apart, joined when read.
constexpr std::string_view kUploadRecordColumns =
    "tracker, status, created_at, source_path, request_sent, reason, id, answered, client_reason";

// The match is exact: "Pending" with a capital is not pending. This test decides which records
// enter and leave liveUploads_, and which statuses readUploadStatus may replace.
bool isPendingUploadStatus(std::string_view status) {
  return status == api::kUploadStatusPending || status == api::kUploadStatusPendingInternal;
}

// A pending record of no attempt of this program was left by a program that stopped (killed, or
// crashed) while it ran: before anything reached the site when its request never went out, and
// with its request sent and unanswered otherwise, as a shut-down that stopped it would say.
std::string readUploadStatus(std::string status, bool requestSent, bool answered, bool live) {
  // Settled statuses and attempts running here pass through unchanged. For the rest, sent 0 reads
  // as not sent, sent 1 with answered 0 reads as stopped, and a pending record with both set keeps
  // its stored status. Only the value read changes; the row is not rewritten.
  if (!isPendingUploadStatus(status) || live) return status;
  if (!requestSent) return std::string(api::kUploadStatusNotSent);
  if (!answered) return std::string(api::kUploadStatusStopped);
  return status;
}

// A row of kUploadRecordColumns; live tells whether a record's attempt runs in this program,
// or is empty to read the status as stored.
api::UploadRecord ReadUploadRecord(const Rows& rows, const std::function<bool(int64_t)>& live) {
  api::UploadRecord r;
  r.Tracker = rows.Text(0);
  r.Status = rows.Text(1);
  r.CreatedAt = parseTimeText(rows.Text(2));
  r.SourcePath = rows.Text(3);
  // The positions follow kUploadRecordColumns: 4 is request_sent, 7 is answered and 8 is
  // client_reason. Reordering that list means changing the numbers here.
  const bool sent = rows.Int(4) != 0;
  const bool answered = rows.Int(7) != 0;
  // The field is narrower than the column of the same name: it is true only while an answer is
  // outstanding. With request_sent 1 and answered 1 it reads false, though the column still says
  // 1.
  r.RequestSent = sent && !answered;
  r.Reason = rows.Text(5);
  // A reason "dupe" with the clients' text "disk full" reads as "dupe; disk full"; without a
  // reason of its own the record shows the clients' text alone, with no leading separator.
  if (std::string clients = rows.Text(8); !clients.empty())
    r.Reason = r.Reason.empty() ? std::move(clients) : r.Reason + "; " + clients;
  r.ID = rows.Int(6);
  // Uses the raw sent and answered flags, because r.RequestSent has already merged them and could
  // not tell an unsent request from an answered one. The test of live comes first because calling
  // an empty std::function throws.
  if (live) r.Status = readUploadStatus(std::move(r.Status), sent, answered, live(rows.Int(6)));
  return r;
}

// The id of the latest record of one release and tracker: by the instant its time names, then by
// insertion order.
std::string latestUploadRecordID() {
  // The caller must bind the source path and then the tracker. Times are compared through
  // instantKey because the stored texts may carry different offsets: 10:00+02:00 is 08:00Z,
  // earlier than 09:00Z, though as text it sorts after it.
  return Sprintf("SELECT id FROM upload_records WHERE source_path = ? AND tracker = ? ORDER BY %s DESC, id DESC "
                 "LIMIT 1",
                 instantKey("created_at"));
}

}  // namespace

Result<api::FileMetadata> SQLiteRepository::GetByPath(const Context& ctx, const std::string& path) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  // Only a blank path is refused. Otherwise the path is used untrimmed, as in Save, so "/rel/A "
  // and "/rel/A" are two different releases.
  if (isBlankText(path)) return Unexpected(ErrInvalidInput);
  auto rows = db_->Query(ctx, Sprintf("SELECT %s FROM file_metadata WHERE path = ?", kFileMetadataColumns), {path});
  if (!rows) return Unexpected(Errorf("db get: %w", rows.error()));
  if (!rows->Next()) {
    // Next returns false both at the end of the rows and on a failure. Err has to be asked first,
    // or a failed read would be reported as a release that does not exist.
    if (auto err = rows->Err(); !err) return Unexpected(Errorf("db get: %w", err.error()));
    return Unexpected(ErrNotFound);
  }
  api::FileMetadata m;
  // The counter walks the columns in the order of kFileMetadataColumns, one statement per column.
  // Leaving one out or swapping two shifts values into the wrong fields, often without an error,
  // as most of them are text.
  int c = 0;
  m.Path = rows->Text(c++);
  m.InfoHash = rows->Text(c++);
  const std::string updated = rows->Text(c++);
  m.DiscType = rows->Text(c++);
  m.VideoPath = rows->Text(c++);
  const std::string file_list = rows->Text(c++);
  m.Scene = rows->Int(c++) != 0;
  m.SceneName = rows->Text(c++);
  m.SceneIMDB = rows->Int(c++);
  // Unlike the lists below, a category that Scan rejects fails the whole read.
  if (auto scanned = m.Category.Scan(ColumnValue(*rows, c++)); !scanned) {
    return Unexpected(Errorf("db get: %w", scanned.error()));
  }
  m.Type = rows->Text(c++);
  m.Artist = rows->Text(c++);
  m.Title = rows->Text(c++);
  m.Subtitle = rows->Text(c++);
  m.Alt = rows->Text(c++);
  m.Year = rows->Int(c++);
  m.Month = rows->Int(c++);
  m.Day = rows->Int(c++);
  m.Source = rows->Text(c++);
  m.Resolution = rows->Text(c++);
  const std::string codec = rows->Text(c++);
  const std::string audio = rows->Text(c++);
  const std::string hdr = rows->Text(c++);
  m.Ext = rows->Text(c++);
  const std::string language = rows->Text(c++);
  m.Site = rows->Text(c++);
  m.Genre = rows->Text(c++);
  m.Channels = rows->Text(c++);
  m.Collection = rows->Text(c++);
  m.Region = rows->Text(c++);
  m.Size = rows->Text(c++);
  m.Group = rows->Text(c++);
  m.Disc = rows->Text(c++);
  const std::string edition = rows->Text(c++);
  const std::string other = rows->Text(c++);
  const std::string cut = rows->Text(c++);
  m.SourceSize = rows->Int(c++);

  // A list that does not decode reads as empty; the snapshot itself is still good.
  if (!file_list.empty()) m.FileList = ListOrEmpty(decodeFileList(file_list));
  if (!edition.empty()) m.Edition = ListOrEmpty(decodeStringList(edition));
  if (!other.empty()) m.Other = ListOrEmpty(decodeStringList(other));
  if (!cut.empty()) m.Cut = ListOrEmpty(decodeStringList(cut));
  if (!codec.empty()) m.Codec = ListOrEmpty(decodeStringList(codec));
  if (!audio.empty()) m.Audio = ListOrEmpty(decodeStringList(audio));
  if (!hdr.empty()) m.HDR = ListOrEmpty(decodeStringList(hdr));
  if (!language.empty()) m.Language = ListOrEmpty(decodeStringList(language));
  m.UpdatedAt = parseTimeText(updated);
  return m;
}

Status SQLiteRepository::Save(const Context& ctx, const api::FileMetadata& m) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(m.Path)) return Unexpected(ErrInvalidInput);
  // A category that is not valid is stored as empty text instead of failing the save.
  const std::string category = m.Category.IsValid() ? m.Category.Value() : std::string();
  std::string placeholders = "?";
  std::string updates;
  const auto columns = strings::Split(kFileMetadataColumns, ", ");
  // Starts at 1 because path, the conflict key, needs a placeholder but no assignment. The 37
  // columns give 37 placeholders and 36 assignments, the first being "info_hash =
  // excluded.info_hash".
  for (size_t i = 1; i < columns.size(); ++i) {
    placeholders += ", ?";
    if (!updates.empty()) updates += ", ";
    updates += columns[i] + " = excluded." + columns[i];
  }
  static_assert(kFileMetadataColumnCount == 37);
  // In SQLite, excluded stands for the row the INSERT tried to add. An existing row therefore
  // takes every new value, empty ones included: saving a snapshot with a cleared title clears the
  // stored title. The conflict clause depends on path being unique in the table.
  const std::string sql = Sprintf("INSERT INTO file_metadata (%s) VALUES (%s) ON CONFLICT(path) DO UPDATE SET %s",
                                  kFileMetadataColumns, placeholders, updates);
  // One value per column, in the order of kFileMetadataColumns. SQLite binds by position and does
  // not notice two swapped text values.
  const Args args = {m.Path,
                     m.InfoHash,
                     timeTextOrNow(m.UpdatedAt),
                     m.DiscType,
                     m.VideoPath,
                     encodeFileList(m.FileList),
                     m.Scene ? 1 : 0,
                     m.SceneName,
                     m.SceneIMDB,
                     category,
                     m.Type,
                     m.Artist,
                     m.Title,
                     m.Subtitle,
                     m.Alt,
                     m.Year,
                     m.Month,
                     m.Day,
                     m.Source,
                     m.Resolution,
                     encodeStringList(m.Codec),
                     encodeStringList(m.Audio),
                     encodeStringList(m.HDR),
                     m.Ext,
                     encodeStringList(m.Language),
                     m.Site,
                     m.Genre,
                     m.Channels,
                     m.Collection,
                     m.Region,
                     m.Size,
                     m.Group,
                     m.Disc,
                     encodeStringList(m.Edition),
                     encodeStringList(m.Other),
                     encodeStringList(m.Cut),
                     m.SourceSize};
  if (auto r = execWrite(ctx, "save file metadata", sql, args); !r) {
    return Unexpected(Errorf("db save: %w", r.error()));
  }
  return {};
}

// Returns the new row's id, by which the attempt is later marked as sent and settled, so that two
// attempts for one release and tracker do not touch each other's record. Tracker and path are
// checked for blankness but stored as given, while the status is trimmed and defaults to pending.
Result<int64_t> SQLiteRepository::CreateUploadRecord(const Context& ctx, const api::UploadRecord& record) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(record.Tracker) || isBlankText(record.SourcePath)) return Unexpected(ErrInvalidInput);
  std::string status(strings::TrimSpace(record.Status));
  if (status.empty()) status = api::kUploadStatusPending;
  auto r = execWrite(ctx, "create upload record",
                     "INSERT INTO upload_records (tracker, status, created_at, source_path, request_sent, reason) "
                     "VALUES (?, ?, ?, ?, ?, ?)",
                     {record.Tracker, status, timeTextOrNow(record.CreatedAt), record.SourcePath, record.RequestSent,
                      diagnosticText(record.Reason)});
  if (!r) return Unexpected(Errorf("db create upload record: %w", r.error()));
  // Registered only after the insert, since the id does not exist before it. While the id is in
  // the set, this repository reads the record as pending; another repository opened on the same
  // file does not have it and reads the record as not sent or stopped.
  if (isPendingUploadStatus(status)) {
    std::lock_guard lock(liveMu_);
    liveUploads_.insert(r->last_insert_id);
  }
  return r->last_insert_id;
}

Status SQLiteRepository::UpdateLatestUploadRecordStatus(const Context& ctx, const std::string& sourcePath,
                                                        const std::string& tracker, const std::string& status) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path(strings::TrimSpace(sourcePath));
  const std::string id(strings::TrimSpace(tracker));
  const std::string st(strings::TrimSpace(status));
  if (path.empty() || id.empty() || st.empty()) return Unexpected(ErrInvalidInput);
  // When the release and tracker have no record, the subquery yields NULL. "id = NULL" matches no
  // row, so the update affects 0 rows and the method returns ErrNotFound.
  const std::string sql = "UPDATE upload_records SET status = ? WHERE id = (" + latestUploadRecordID() + ")";
  // The new status is bound first because its placeholder stands before the subquery's two. The id
  // here is the trimmed tracker, not a record's id.
  auto r = execWrite(ctx, "update upload status", sql, {st, path, id});
  if (!r) return Unexpected(Errorf("db update upload status: %w", r.error()));
  if (r->rows_affected == 0) return Unexpected(ErrNotFound);
  return {};
}

Status SQLiteRepository::UpdateUploadRecordStatus(const Context& ctx, int64_t recordID, const std::string& status) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string st(strings::TrimSpace(status));
  if (recordID <= 0 || st.empty()) return Unexpected(ErrInvalidInput);
  auto r = execWrite(ctx, "update upload status", "UPDATE upload_records SET status = ? WHERE id = ?", {st, recordID});
  if (!r) return Unexpected(Errorf("db update upload status: %w", r.error()));
  // SQLite counts matched rows even when the value stays the same, so writing a status twice
  // succeeds and 0 means that no record has this id.
  if (r->rows_affected == 0) return Unexpected(ErrNotFound);
  // Comes after the write has succeeded: a failed update returns earlier and leaves the attempt
  // live, in step with the stored status.
  endLiveUploadRecord(recordID, st);
  return {};
}

Status SQLiteRepository::MarkUploadRecordRequestSent(const Context& ctx, int64_t recordID) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (recordID <= 0) return Unexpected(ErrInvalidInput);
  // Touches request_sent alone, so the status stays pending. If the program stops after this, the
  // record reads as stopped; without the mark it would read as not sent, although the site may
  // have the upload.
  auto r = execWrite(ctx, "mark upload request sent", "UPDATE upload_records SET request_sent = 1 WHERE id = ?",
                     {recordID});
  if (!r) return Unexpected(Errorf("db mark upload request sent: %w", r.error()));
  if (r->rows_affected == 0) return Unexpected(ErrNotFound);
  return {};
}

// Settles one attempt in a single UPDATE, so no reader sees the new status with the old flags or
// reason. The clients' part writes client_reason and leaves reason alone; any other outcome does
// the reverse.
Status SQLiteRepository::UpdateUploadRecordOutcome(const Context& ctx, int64_t recordID,
                                                   const api::UploadRecordOutcome& outcome) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string st(strings::TrimSpace(outcome.Status));
  if (recordID <= 0 || st.empty()) return Unexpected(ErrInvalidInput);
  // An outcome without an unanswered request, over a request that went out, is the site's answer.
  // The clients' part leaves the record's own warning standing, and a plain upload with it warned.
  const std::string sql = Sprintf(
      "UPDATE upload_records SET status = %s, request_sent = CASE WHEN ? THEN 1 ELSE request_sent END, "
      "answered = CASE WHEN ? THEN 0 ELSE request_sent <> 0 END, %s = ? WHERE id = ?",
      outcome.ClientsPart ? "CASE WHEN ? = ? AND reason <> '' THEN ? ELSE ? END" : "?",
      outcome.ClientsPart ? "client_reason" : "reason");
  // The values must follow the placeholders in the SQL: four for the status when it is the
  // clients' part and one otherwise, then RequestSent twice, the reason and the id.
  Args args;
  if (outcome.ClientsPart) {
    // The first two values are compared with each other in the SQL. If st is "uploaded" and the
    // record already has a reason, the third value, uploaded with warnings, is stored; if st is
    // anything else, or the reason is empty, the fourth stores st itself.
    args = {st, std::string(api::kUploadStatusUploaded), std::string(api::kUploadStatusUploadedWithWarnings), st};
  } else {
    args = {st};
  }
  // With RequestSent true the row ends with request_sent 1 and answered 0. With false,
  // request_sent keeps its value and answered follows it: 1 gives answered 1, while 0, a request
  // that never went out, gives 0. SQLite computes every right-hand side from the old row, so the
  // order of the assignments does not matter.
  args.insert(args.end(), {outcome.RequestSent, outcome.RequestSent, diagnosticText(outcome.Reason), recordID});
  auto r = execWrite(ctx, "update upload outcome", sql, args);
  if (!r) return Unexpected(Errorf("db update upload outcome: %w", r.error()));
  if (r->rows_affected == 0) return Unexpected(ErrNotFound);
  endLiveUploadRecord(recordID, st);
  return {};
}

// Locks for this one lookup only. The list methods call it per row, so an attempt may end between
// two rows of the same list.
bool SQLiteRepository::liveUploadRecord(int64_t id) const {
  std::lock_guard lock(liveMu_);
  return liveUploads_.contains(id);
}

void SQLiteRepository::endLiveUploadRecord(int64_t id, std::string_view status) {
  // Moving from one pending status to the other does not end an attempt, so the id stays. Erasing
  // an id that is not in the set does nothing, so settling a record twice needs no special case.
  if (isPendingUploadStatus(status)) return;
  std::lock_guard lock(liveMu_);
  liveUploads_.erase(id);
}

Result<std::vector<api::UploadRecord>> SQLiteRepository::ListUploadHistoryByPath(const Context& ctx,
                                                                                 const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(ErrInvalidInput);
  // Newest first, with the higher id winning between equal instants. A release without records
  // gives an empty list, not ErrNotFound.
  auto rows = db_->Query(ctx,
                         Sprintf("SELECT %s FROM upload_records WHERE source_path = ? ORDER BY %s DESC, id DESC",
                                 kUploadRecordColumns, instantKey("created_at")),
                         {path});
  if (!rows) return Unexpected(Errorf("db list upload history: %w", rows.error()));
  std::vector<api::UploadRecord> out;
  auto live = [this](int64_t id) { return liveUploadRecord(id); };
  while (rows->Next()) out.push_back(ReadUploadRecord(*rows, live));
  // The loop also ends when reading fails; without this check a cut-off history would pass for a
  // complete one.
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list upload history: %w", err.error()));
  return out;
}

Result<std::map<std::string, std::vector<api::UploadRecord>>> SQLiteRepository::ListUploadHistoryByRelease(
    const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path(strings::TrimSpace(sourcePath));
  Args args;
  // An empty path here means every release, where ListUploadHistoryByPath refuses it. The argument
  // and the WHERE clause depend on the same test and must keep agreeing, or the number of bound
  // values would not fit the SQL.
  if (!path.empty()) args.push_back(path);
  auto rows = db_->Query(ctx,
                         Sprintf("SELECT %s FROM upload_records %s ORDER BY source_path ASC, %s DESC, id DESC",
                                 kUploadRecordColumns, path.empty() ? "" : "WHERE source_path = ?",
                                 instantKey("created_at")),
                         args);
  if (!rows) return Unexpected(Errorf("db list upload history: %w", rows.error()));
  std::map<std::string, std::vector<api::UploadRecord>> out;
  auto live = [this](int64_t id) { return liveUploadRecord(id); };
  while (rows->Next()) {
    api::UploadRecord r = ReadUploadRecord(*rows, live);
    // The key is read before the record is emptied, as std::move is only a cast and the move
    // itself happens inside push_back. Appending keeps the query's order, so each release's list
    // runs newest first.
    out[r.SourcePath].push_back(std::move(r));
  }
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list upload history: %w", err.error()));
  return out;
}

Result<std::vector<api::UploadRecord>> SQLiteRepository::ListPendingUploads(const Context& ctx) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  // Oldest insertion first. The rows are read with an empty live function, so statuses come back
  // as stored: a record left by a stopped program is still listed as pending here, while the
  // history methods show it as not sent or stopped.
  auto rows = db_->Query(ctx,
                         Sprintf("SELECT %s FROM upload_records WHERE status IN (?, ?) ORDER BY id ASC",
                                 kUploadRecordColumns),
                         {api::kUploadStatusPending, api::kUploadStatusPendingInternal});
  if (!rows) return Unexpected(Errorf("db list pending: %w", rows.error()));
  std::vector<api::UploadRecord> out;
  while (rows->Next()) out.push_back(ReadUploadRecord(*rows, nullptr));
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list pending: %w", err.error()));
  return out;
}

Result<std::vector<api::HistoryEntry>> SQLiteRepository::ListHistoryEntries(const Context& ctx) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  // The join picks at most one record per release, so each release stays a single row, and one
  // without uploads gets the COALESCE defaults. The WHERE clause drops snapshots that hold nothing
  // descriptive, such as just a path and an info hash. Severity is compared exactly: 'blocking',
  // 'Warning' and 'warning' count as 2 failures and 1 warning.
  const std::string sql = Sprintf(
      "SELECT f.path, f.release_title, f.release_source, f.release_resolution, f.updated_at, "
      "COALESCE(u.status, ''), COALESCE(u.created_at, ''), "
      "(SELECT COUNT(*) FROM tracker_rule_failures r WHERE r.source_path = f.path AND r.severity <> 'warning'), "
      "(SELECT COUNT(*) FROM tracker_rule_failures r WHERE r.source_path = f.path AND r.severity = 'warning'), "
      "'', "
      "COALESCE(u.id, 0), COALESCE(u.request_sent, 0), COALESCE(u.answered, 0), "
      "f.release_group, f.release_edition, f.release_other, f.release_cut "
      "FROM file_metadata f "
      "LEFT JOIN upload_records u ON u.id = (SELECT u2.id FROM upload_records u2 WHERE u2.source_path = f.path "
      "ORDER BY %s DESC, u2.id DESC LIMIT 1) "
      "WHERE NOT (f.source_size = 0 AND TRIM(f.disc_type) = '' AND TRIM(f.video_path) = '' "
      "AND (TRIM(f.file_list) = '' OR TRIM(f.file_list) = '[]') "
      "AND TRIM(f.release_type) = '' AND TRIM(f.release_artist) = '' AND TRIM(f.release_title) = '' "
      "AND TRIM(f.release_subtitle) = '' AND TRIM(f.release_alt) = '' "
      "AND f.release_year = 0 AND f.release_month = 0 AND f.release_day = 0 "
      "AND TRIM(f.release_source) = '' AND TRIM(f.release_resolution) = '' AND TRIM(f.release_ext) = '' "
      "AND TRIM(f.release_site) = '' AND TRIM(f.release_genre) = '' AND TRIM(f.release_channels) = '' "
      "AND TRIM(f.release_collection) = '' AND TRIM(f.release_region) = '' AND TRIM(f.release_size) = '' "
      "AND TRIM(f.release_group) = '' AND TRIM(f.release_disc) = '') "
      "ORDER BY %s DESC, f.path ASC",
      instantKey("u2.created_at"), instantKey("f.updated_at"));
  // Read before the entries' query: one open reading holds the connection.
  auto uploads = ListUploadHistoryByRelease(ctx, "");
  if (!uploads) return Unexpected(Errorf("db list history entries: %w", uploads.error()));
  auto rows = db_->Query(ctx, sql);
  if (!rows) return Unexpected(Errorf("db list history entries: %w", rows.error()));
  std::vector<api::HistoryEntry> out;
  while (rows->Next()) {
    // The positions follow the SELECT above. Position 9 is the literal '', so the record's id is
    // at 10, its two flags at 11 and 12, and the release's group at 13.
    api::HistoryEntry e;
    e.SourcePath = rows->Text(0);
    e.ReleaseTitle = rows->Text(1);
    e.ReleaseSource = rows->Text(2);
    e.ReleaseResolution = rows->Text(3);
    e.MetadataUpdatedAt = parseTimeText(rows->Text(4));
    // This is provisional: the loop at the end replaces it for each release that has records in
    // uploads. It stands for a release without any, where the status is '' and the id 0, and for
    // one whose first record was written between the two queries.
    e.LatestUploadStatus =
        readUploadStatus(rows->Text(5), rows->Int(11) != 0, rows->Int(12) != 0, liveUploadRecord(rows->Int(10)));
    // Stays the time of the newest record even when the status is replaced below. After "uploaded"
    // and then "left-out", the entry shows the status uploaded with the time of the left-out
    // record.
    e.LatestUploadAt = parseTimeText(rows->Text(6));
    e.RuleFailureCount = rows->Int(7);
    e.RuleWarningCount = rows->Int(8);
    e.ReleaseGroup = rows->Text(13);
    if (std::string edition = rows->Text(14); !edition.empty()) e.ReleaseEdition = ListOrEmpty(decodeStringList(edition));
    if (std::string other = rows->Text(15); !other.empty()) e.ReleaseOther = ListOrEmpty(decodeStringList(other));
    if (std::string cut = rows->Text(16); !cut.empty()) e.ReleaseCut = ListOrEmpty(decodeStringList(cut));
    out.push_back(std::move(e));
  }
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list history entries: %w", err.error()));
  // What each release's sites may hold, as the standings rule reads its records: a later record
  // that sent nothing (a tracker left out, a refusal before sending) hides no upload.
  for (api::HistoryEntry& e : out) {
    auto it = uploads->find(e.SourcePath);
    // No records means no standings, so the entry keeps its status from the query and an empty
    // UnansweredTrackers.
    if (it == uploads->end()) continue;
    std::vector<api::TrackerUploadStanding> standings = api::TrackerUploadStandings(it->second);
    e.LatestUploadStatus = api::ReleaseUploadStatus(standings);
    e.UnansweredTrackers = api::UnansweredUploadTrackers(standings);
  }
  return out;
}

}  // namespace pomex::db
