// The per-tracker state of a prepared record: block reasons, cross-seed torrents and the lists of
// removed and matched trackers.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"

namespace pomex::core {

using BlockMap = std::map<std::string, std::vector<api::TrackerBlockReason>>;

void applyDupeSummaryToPreparedMeta(api::PreparedMetadata* meta, const api::DupeCheckSummary& summary);
bool dupeResultBlocksTracker(const api::DupeCheckResult& result);
BlockMap cloneBlockedTrackers(const BlockMap& blocked);
// Changes the map in place and returns it.
BlockMap& addTrackerBlockReason(BlockMap& blocked, std::string_view tracker, std::string_view reason);
BlockMap removeTrackerDupeBlockReason(const BlockMap& blocked);
BlockMap removeTrackerBlockReasonForTrackers(const BlockMap& blocked, std::string_view reason,
                                             const std::vector<std::string>& trackers);
std::vector<api::UploadedTorrent> removeCrossSeedTorrentsForTrackers(const std::vector<api::UploadedTorrent>& torrents,
                                                                     const std::vector<std::string>& trackers);
std::vector<std::string> removeReviewedTrackerNames(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& remove);
bool containsTrackerName(const std::vector<std::string>& names, std::string_view name);

// The summary without the pathed-match results, followed by one result for every tracker that
// already holds the release.
api::DupeCheckSummary appendPathedDupeResults(api::DupeCheckSummary summary, const std::vector<std::string>& pathed);
inline constexpr std::string_view kPathedDupeNote = "pathed torrent match found; skipping dupe search";

}  // namespace pomex::core
