// What the service and the searches share: tracker ids, the rule-failure skip reason, trimming
// of found entries, skip notes, the lookup of a tracker's settings, and the patterns compiled once.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/regex.h"
#include "config/config.h"

namespace pomex::trackers::impl::commonhttp {}

namespace pomex::trackers::dupechecking {

// The adapter kit, whose requests and page walks the searches use.
namespace commonhttp = trackers::impl::commonhttp;

inline constexpr std::string_view kSkipNotePrefix = "skip: ";
inline constexpr std::string_view kSkipCodeMarker = "pomex-skip-code:";

// The id trimmed and upper-cased.
std::string normalizeTracker(std::string_view tracker);
// "skip: " and the trimmed reason: the one note of a search that cannot run.
std::string noteSkip(std::string_view reason);

struct ruleSkip {
  std::string reason;              // empty: nothing blocks
  std::vector<std::string> rules;  // sorted, without repeats
};
// From the record's rule failures under tracker (as given); severity "warning" never blocks.
ruleSkip skipReason(std::string_view tracker, const api::PreparedMetadata& meta);

// Entries with their text fields trimmed; entries without a name dropped.
std::vector<api::DupeEntry> trimEntries(std::vector<api::DupeEntry> entries);
// The reason of the first "skip: " note (any letter case) with a non-empty rest.
std::pair<std::string, bool> parseSkipReason(const std::vector<std::string>& notes);
// One entry per non-blank name, only Name set (trimmed).
std::vector<api::DupeEntry> stringsToDupeEntries(const std::vector<std::string>& names);

// The tracker's settings: under the upper-case id, else a key equal but for letter case.
std::pair<config::TrackerConfig, bool> trackerCfg(std::string_view tracker, const config::Config& cfg);
struct trackerCfgKey {
  config::TrackerConfig cfg;
  std::string key;  // trimmed
  bool found = false;
};
// Found only when the entry's api_key (passkey) is not blank.
trackerCfgKey trackerCfgWithAPIKey(std::string_view tracker, const config::Config& cfg);
trackerCfgKey trackerCfgWithPasskey(std::string_view tracker, const config::Config& cfg);

// Patterns of the namespace, compiled once.
const Regexp& seasonPattern();      // (?i)[s](\d{1,2})
const Regexp& episodePattern();     // (?i)[e](\d{1,3})
const Regexp& dailyDatePattern();   // year, month, day of a daily episode
const Regexp& episodeTagPattern();  // (?i)e\d{2}
const Regexp& sizePattern();        // (?i)(\d+(?:\.\d+)?)\s*([kmgt]?i?b)

}  // namespace pomex::trackers::dupechecking
