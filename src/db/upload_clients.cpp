/*
 * Stores and reads back what torrent clients answered about an upload, in columns of its
 * upload_records row. Saving turns the answers into JSON text. Listing first lets the standings
 * rule pick the record that counts for each tracker, then loads and decodes those rows, and the
 * single-record lookup searches that same list. A follow-up write takes a row as it was listed and
 * compares its raw texts with the stored ones, so a reading has to be passed on unaltered from
 * list to write.
 */
#include "db/upload_clients.h"

#include <algorithm>

#include "api/upload_standings.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/time_text.h"

namespace pomex::db {

namespace {

// No answers become "" and not "[]": the list query skips rows by testing clients <> '', so both
// writers share this form.
std::string answersText(const std::vector<api::ClientInjection>& answers) {
  if (answers.empty()) return "";
  json::Value list = json::Value::array();
  for (const api::ClientInjection& a : answers) list.push_back(a.ToJSON());
  return list.dump();
}

}  // namespace

Status SaveUploadRecordClients(const Context& ctx, SQLiteRepository& repo, int64_t recordID,
                               const std::vector<api::ClientInjection>& answers, const std::string& torrentPath,
                               const std::string& torrentURL) {
  if (recordID <= 0) return Unexpected(ErrInvalidInput);
  const std::string text = answersText(answers);
  // Trimmed before binding, so a path of nothing but blanks counts as none given and leaves the
  // stored one.
  const std::string torrent(strings::TrimSpace(torrentPath));
  const std::string url(strings::TrimSpace(torrentURL));
  auto r = repo.execWrite(ctx, "save upload clients",
                          "UPDATE upload_records SET clients = ?, "
                          "torrent_path = CASE WHEN ? <> '' THEN ? ELSE torrent_path END, "
                          "torrent_url = CASE WHEN ? <> '' THEN ? ELSE torrent_url END WHERE id = ?",
                          {text, torrent, torrent, url, url, recordID});
  if (!r) return Unexpected(Errorf("db save upload clients: %w", r.error()));
  // An UPDATE that matches no row succeeds in SQL, so the row count is what reveals an unknown id.
  if (r->rows_affected == 0) return Unexpected(ErrNotFound);
  return {};
}

namespace {

// One item that fails to convert fails the whole list, so a caller gets all of a record's answers
// or none.
Result<std::vector<api::ClientInjection>> decodeAnswers(const std::string& text) {
  Result<json::Value> v = json::Parse(text);
  if (!v) return Unexpected(v.error());
  if (!v->is_array()) return Unexpected(errors::New("upload clients: not a list"));
  std::vector<api::ClientInjection> out;
  for (const json::Value& item : *v) {
    POMEX_ASSIGN_OR_RETURN(api::ClientInjection a, api::ClientInjection::FromJSON(item));
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

Result<std::vector<StoredClientAnswers>> ListUploadClientAnswers(const Context& ctx, SQLiteRepository& repo,
                                                                 const std::string& sourcePath) {
  std::shared_ptr<Handle> db = repo.RawDB();
  if (!db) return Unexpected(errors::New("db: repository not initialized"));
  // The records that stand for what each tracker's site holds, as the standings rule reads them:
  // a later record that sent nothing (a tracker left out) leaves the upload it followed standing.
  auto byRelease = repo.ListUploadHistoryByRelease(ctx, sourcePath);
  if (!byRelease) return Unexpected(Errorf("db list upload clients: %w", byRelease.error()));
  std::vector<int64_t> standing;
  for (const auto& [_, records] : *byRelease) {
    for (const api::TrackerUploadStanding& s : api::TrackerUploadStandings(records))
      if (s.Standing.ID > 0 && api::UploadStatusSiteTook(s.Standing.Status)) standing.push_back(s.Standing.ID);
  }
  std::vector<StoredClientAnswers> out;
  if (standing.empty()) return out;
  // Sorting fixes the order of the id list in the SQL text; the order of the result comes from
  // ORDER BY.
  std::ranges::sort(standing);
  std::string ids;
  // Ids 3, 7 and 12 become "3,7,12": the comma is put before each id but the first.
  for (int64_t id : standing) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  // Ids are the repository's own integers, never outside text.
  const std::string sql = Sprintf(
      "SELECT id, source_path, tracker, status, reason, clients, client_reason, torrent_path, torrent_url "
      "FROM upload_records "
      "WHERE clients <> '' AND status IN (?, ?) AND id IN (%s) ORDER BY id ASC",
      ids);
  // The statement tests the status itself, so a row that moved to another status after the
  // standings were read drops out although its id is listed.
  auto rows = db->Query(ctx, sql,
                        {std::string(api::kUploadStatusUploaded), std::string(api::kUploadStatusUploadedWithWarnings)});
  if (!rows) return Unexpected(Errorf("db list upload clients: %w", rows.error()));
  while (rows->Next()) {
    Result<std::vector<api::ClientInjection>> answers = decodeAnswers(rows->Text(5));
    // A record that cannot be decoded is passed over without an error, so one bad row does not
    // hide the others.
    if (!answers || answers->empty()) continue;
    // The values follow the field order of StoredClientAnswers, not the column order: column 6
    // comes before the decoded answers and column 5, the raw text, after them. A change to the
    // SELECT or the struct must be matched here.
    out.push_back({rows->Int(0), rows->Text(1), rows->Text(2), rows->Text(3), rows->Text(4), rows->Text(6),
                   std::move(*answers), rows->Text(5), rows->Text(7), rows->Text(8)});
  }
  // Next() also ends the loop when a step fails; without this check a partial list would pass for
  // a complete one.
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list upload clients: %w", err.error()));
  return out;
}

Result<StoredClientAnswers> StandingUploadClientAnswers(const Context& ctx, SQLiteRepository& repo, int64_t recordID) {
  if (recordID <= 0) return Unexpected(ErrInvalidInput);
  std::shared_ptr<Handle> db = repo.RawDB();
  if (!db) return Unexpected(errors::New("db: repository not initialized"));
  // Optional, so that a missing row differs from a row whose source_path is empty. An empty path
  // lists every release, and the search by id below still finds the record.
  std::optional<std::string> source;
  {
    // The rows hold the connection until they go: read and gone before the list below.
    auto rows = db->Query(ctx, "SELECT source_path FROM upload_records WHERE id = ?", {recordID});
    if (!rows) return Unexpected(Errorf("db read upload clients: %w", rows.error()));
    if (rows->Next()) source = rows->Text(0);
    if (auto err = rows->Err(); !err) return Unexpected(Errorf("db read upload clients: %w", err.error()));
  }
  if (!source) return Unexpected(ErrNotFound);
  // Read as every other reader of the standings reads it, so that what stands is decided once.
  POMEX_ASSIGN_OR_RETURN(std::vector<StoredClientAnswers> kept, ListUploadClientAnswers(ctx, repo, *source));
  for (StoredClientAnswers& k : kept)
    if (k.RecordID == recordID) return std::move(k);
  return Unexpected(ErrNotFound);
}

// Works as a compare-and-swap: the WHERE clause holds the values from `read`, the SET clause the
// new ones, so no transaction has to span the reading and the write.
Result<bool> FollowUploadRecordClients(const Context& ctx, SQLiteRepository& repo, const StoredClientAnswers& read,
                                       const std::vector<api::ClientInjection>& now,
                                       const std::optional<FollowedClientsOutcome>& outcome) {
  if (read.RecordID <= 0) return Unexpected(ErrInvalidInput);
  const std::string status = outcome ? std::string(strings::TrimSpace(outcome->Status)) : read.Status;
  // A blank status is refused, whether it comes from the outcome or from the reading.
  if (status.empty()) return Unexpected(ErrInvalidInput);
  // Only new words pass through diagnosticText; those kept from the reading go back exactly as
  // they were stored.
  const std::string reason = outcome ? diagnosticText(outcome->Reason) : read.Reason;
  const std::string clientReason = outcome ? diagnosticText(outcome->ClientReason) : read.ClientReason;
  auto r = repo.execWrite(ctx, "follow upload clients",
                          "UPDATE upload_records SET clients = ?, status = ?, reason = ?, client_reason = ? "
                          "WHERE id = ? AND clients = ? AND status = ? AND reason = ? AND client_reason = ?",
                          {answersText(now), status, reason, clientReason, read.RecordID, read.ClientsText,
                           read.Status, read.Reason, read.ClientReason});
  if (!r) return Unexpected(Errorf("db follow upload clients: %w", r.error()));
  // No matching row is an ordinary false, also when the record was deleted meanwhile; an error
  // means the statement itself failed.
  return r->rows_affected > 0;
}

}  // namespace pomex::db
