// Tracker-name lists: normalising, comparing and resolving the trackers of a request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "config/config.h"
#include "core/package_functions.h"

namespace pomex::core {

// The first list then the second, normalised, blanks and repeats dropped, first kept.
std::vector<std::string> mergeTrackerRemovals(const std::vector<std::string>& a, const std::vector<std::string>& b);
// A comma-separated label as distinct normalised names.
std::vector<std::string> splitTrackerLabel(std::string_view label);
std::vector<api::RuleFailure> ruleFailuresForTracker(
    const std::map<std::string, std::vector<api::RuleFailure>>& failures, std::string_view tracker);
bool matchedTrackerForUpload(const std::vector<std::string>& labels, std::string_view tracker);
std::string normalizeDescriptionBuilderGroupKey(std::string_view groupKey, const std::vector<std::string>& trackers);

std::pair<std::map<std::string, int64_t>, int64_t> trackerNameCounts(const std::vector<std::string>& names);
bool sameTrackerSet(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool requestedTrackersRemoveApplied(const std::vector<std::string>& metaRemove,
                                    const std::vector<std::string>& reqRemove);
bool requestedTrackerIDsApplied(const std::map<std::string, std::string>& metaIDs,
                                const std::map<std::string, std::string>& reqIDs);

// The requested names (or the configured defaults when none), normalised, less the removed ones
// and the names that are no catalog tracker.
std::vector<std::string> ResolveTrackers(const std::vector<std::string>& requested,
                                         const std::vector<std::string>& removed, const config::Config& cfg,
                                         api::Logger& logger, const PackageFunctions& fn);
// The configured defaults followed by the requested names not already present, then as above.
std::vector<std::string> ResolveTrackersWithDefaults(const std::vector<std::string>& requested,
                                                     const std::vector<std::string>& removed,
                                                     const config::Config& cfg, api::Logger& logger,
                                                     const PackageFunctions& fn);

struct TrackerResolution {
  std::vector<std::string> trackers;
  // The request named trackers and none survived.
  bool explicitlyEmpty = false;
};
TrackerResolution resolveTrackersPreservingExplicitEmpty(const std::vector<std::string>& requested,
                                                         const std::vector<std::string>& removed,
                                                         const config::Config& cfg, api::Logger& logger,
                                                         bool merge, bool fallback, const PackageFunctions& fn);

}  // namespace pomex::core
