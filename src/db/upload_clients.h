// The clients' answers kept with an upload record: what each client was handed (its name, the
// torrent's hash, the save path) and what it said, so that a later program asks it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/results.h"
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
  std::string Reason;
  std::vector<api::ClientInjection> Clients;
};

// Replaces the answers kept with the record; none stored reads as no answers.
Status SaveUploadRecordClients(const Context& ctx, SQLiteRepository& repo, int64_t recordID,
                               const std::vector<api::ClientInjection>& answers);

// The latest record of each tracker of the release at sourcePath (of every release when it is
// empty) that the site took ("uploaded" or "uploaded-with-warnings") and that keeps answers. A
// record whose answers do not decode, or a later attempt of the tracker that did not upload,
// is left out.
Result<std::vector<StoredClientAnswers>> ListUploadClientAnswers(const Context& ctx, SQLiteRepository& repo,
                                                                 const std::string& sourcePath);

}  // namespace pomex::db
