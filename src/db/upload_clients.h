// The clients' answers kept with an upload record: what each client was handed (its name, the
// torrent's hash, the save path) and what it said, so that a later program asks it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/results.h"
#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::db {

class SQLiteRepository;

// A tracker's latest upload record of a release whose site took it, with the answers stored.
struct StoredClientAnswers {
  int64_t RecordID = 0;
  std::string SourcePath;
  std::string Tracker;
  std::string Status;
  // The record's own reason (the site's warning) and the clients' words, as stored apart.
  std::string Reason;
  std::string ClientReason;
  std::vector<api::ClientInjection> Clients;
  // The answers as the row holds them, byte for byte: what a write over this reading compares.
  std::string ClientsText;
  // The torrent the clients were handed, which can be handed to them again: its file, and the
  // site's address of it (which may carry a passkey: it goes in no answer, text or log, and is
  // stored as its writer gives it, sealed; a row of an older build holds it in the clear); ""
  // when there was none, or the record is older.
  std::string TorrentPath{};
  std::string TorrentURL{};
};

// Replaces the answers kept with the record; none stored reads as no answers. A torrent file or
// address given is kept as the one handed over; "" leaves the one kept.
Status SaveUploadRecordClients(const Context& ctx, SQLiteRepository& repo, int64_t recordID,
                               const std::vector<api::ClientInjection>& answers, const std::string& torrentPath = "",
                               const std::string& torrentURL = "");

// The record standing for each tracker's site of the release at sourcePath (of every release when
// it is empty), as the upload standings rule decides it, when the site took it ("uploaded" or
// "uploaded-with-warnings") and it keeps answers. A record whose answers do not decode is left out.
Result<std::vector<StoredClientAnswers>> ListUploadClientAnswers(const Context& ctx, SQLiteRepository& repo,
                                                                 const std::string& sourcePath);

// The record's answers as ListUploadClientAnswers reads them, when it is the record standing for
// its tracker's site; ErrNotFound when it is not (a later upload stands, the site did not take
// it) or it keeps no answers.
Result<StoredClientAnswers> StandingUploadClientAnswers(const Context& ctx, SQLiteRepository& repo, int64_t recordID);

// What a record comes to once its clients said something new: its status, its own reason and the
// clients' words, each written as a whole.
struct FollowedClientsOutcome {
  std::string Status;
  std::string Reason;
  std::string ClientReason;
};

// Writes what the clients say now over the record as `read` found it, with the outcome that
// follows (nullopt keeps its status and reasons), in one statement that changes the record only
// while its answers, status and reasons are still those read. False when the record changed
// meanwhile (a hand-over again, an upload's end): that newer write stands.
Result<bool> FollowUploadRecordClients(const Context& ctx, SQLiteRepository& repo, const StoredClientAnswers& read,
                                       const std::vector<api::ClientInjection>& now,
                                       const std::optional<FollowedClientsOutcome>& outcome);

}  // namespace pomex::db
