// Tracker defaults and lookups by tracker name: the merge that adds the entries and site addresses
// a configuration lacks from the embedded defaults, a tracker's API key lookup, a tracker's domain,
// and the switch-off of image re-hosting for trackers without an image-host policy.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace pomex::config {

struct TrackerDefaultsMergeReport {
  bool Changed = false;
  std::vector<std::string> ChangedSections;  // "Metadata", "Trackers"; each once, sorted
};

// Equal once A-Z fold to a-z; no other byte folds.
bool asciiEqualFold(std::string_view a, std::string_view b);
// Keys other than name that equal it under asciiEqualFold, in byte order.
std::vector<std::string> sortedASCIITrackerAliases(const std::map<std::string, TrackerConfig>& trackers,
                                                    std::string_view name);
std::string trackerAPIKeyForExactName(const std::map<std::string, TrackerConfig>& trackers, std::string_view name);
std::string trackerAPIKeyByName(const std::map<std::string, TrackerConfig>& trackers, std::string_view name);

Result<TrackerDefaultsMergeReport> MergeMissingTrackerDefaultsWithReport(Config* cfg);
Status MergeMissingTrackerDefaults(Config* cfg);

// The tracker's API key: its entry's (or an alias's), else the metadata field its settings rules
// name for it.
std::string ResolveTrackerAPIToken(const Config& cfg, std::string_view tracker);
// (host name, base URL) of the tracker; (trimmed name, "") without an entry that has a URL.
std::pair<std::string, std::string> ResolveTrackerDomain(const Config& cfg, std::string_view tracker);
// Switches img_rehost off where the tracker accepts no image host; returns those ids.
std::vector<std::string> DisableUnsupportedTrackerImageRehosts(Config* cfg);

}  // namespace pomex::config
