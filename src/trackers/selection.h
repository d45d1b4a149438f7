// Which trackers a request goes to, and each tracker's settings with the request's overrides.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/request.h"
#include "config/config.h"

namespace pomex::trackers {

// Each entry trimmed, blanks dropped, upper-cased, repeats dropped keeping the first.
std::vector<std::string> normalizeTrackers(const std::vector<std::string>& ids);
// The requested ids (the defaults when nothing is requested), minus the removed ids.
std::vector<std::string> resolveTrackers(const std::vector<std::string>& requested,
                                         const std::vector<std::string>& removed, const config::Config& cfg);
// The defaults followed by the requested ids not already among them, minus the removed ids.
std::vector<std::string> resolveTrackersWithDefaults(const std::vector<std::string>& requested,
                                                     const std::vector<std::string>& removed,
                                                     const config::Config& cfg);
std::vector<std::string> mergeTrackers(const std::vector<std::string>& first, const std::vector<std::string>& second);
// Drops blank ids silently and ids outside the catalog with an INFO line (logger may be null).
std::vector<std::string> filterKnownTrackers(const std::vector<std::string>& ids, api::Logger* logger);
// Drops trackers with a failure whose severity is not exactly "warning", unless ignore is set.
std::vector<std::string> filterTrackersByRuleFailures(
    const std::vector<std::string>& ids, const std::map<std::string, std::vector<api::RuleFailure>>& failures,
    bool ignore, api::Logger* logger);
// The tracker's failed rules as "rule: reason" joined by "; ", unless the record ignores rule
// failures; "" when no rule stops it.
std::string trackerRuleRefusal(std::string_view id, const api::PreparedMetadata& meta);
// Why the tracker is turned away before any upload: its failed rules ("rule: reason", unless the
// record ignores rule failures) and its block reasons, joined by "; "; "" when nothing stops it.
std::string trackerTurnedAwayReason(std::string_view id, const api::PreparedMetadata& meta);
// "ID: reason" for every tracker of ids that is turned away, joined by "; ".
std::string trackersTurnedAwayReasons(const std::vector<std::string>& ids, const api::PreparedMetadata& meta);
// Drops trackers that carry block reasons.
std::vector<std::string> filterTrackersByBlocks(
    const std::vector<std::string>& ids, const std::map<std::string, std::vector<api::TrackerBlockReason>>& blocks,
    api::Logger* logger);
// The distinct non-blank reasons joined with ", ", or "blocked".
std::string formatTrackerBlockReasons(const std::vector<api::TrackerBlockReason>& reasons);

// resolveTrackers / resolveTrackersWithDefaults followed by filterKnownTrackers.
std::vector<std::string> ResolveTrackers(const std::vector<std::string>& requested,
                                         const std::vector<std::string>& removed, const config::Config& cfg,
                                         api::Logger* logger);
std::vector<std::string> ResolveTrackersWithDefaults(const std::vector<std::string>& requested,
                                                     const std::vector<std::string>& removed,
                                                     const config::Config& cfg, api::Logger* logger);

// The tracker's settings: the key as given (trimmed), then lower, then upper case, then any key
// equal ignoring case; empty settings when none.
config::TrackerConfig trackerConfigFor(std::string_view id, const config::Config& cfg);
// A copy with each given override in place (the channel trimmed).
config::TrackerConfig applyTrackerConfigOverrides(config::TrackerConfig tc, const api::TrackerConfigOverrides& o);

}  // namespace pomex::trackers
