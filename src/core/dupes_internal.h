// Helpers of the duplicate check that write tracker presence into a prepared record.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/request.h"
#include "api/results.h"

namespace pomex::core {

std::string guiTrackerAuthSkipReason(const api::TrackerAuthStatus& status);
std::vector<std::string> orderedReadyTrackers(const std::vector<std::string>& trackers,
                                              const std::set<std::string>& ready);
std::string cachedInfoHash(const api::PreparedMetadata& meta);
// These take the prepared record by pointer and write into it in place, so a caller that still
// needs the earlier values must copy the record first; the request, the labels and the search
// result come in by const reference and are only read.
void resetPreparedClientData(api::PreparedMetadata* meta, const api::Request& req);
void markTrackerDataMatches(api::PreparedMetadata* meta, const std::vector<std::string>& labels);
bool hasPathedTorrentData(const api::ClientSearchResult& result);
bool applyPathedTorrentData(api::PreparedMetadata* meta, const api::ClientSearchResult& result);

}  // namespace pomex::core
