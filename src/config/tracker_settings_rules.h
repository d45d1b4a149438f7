// What the settings treat particularly for some trackers, registered by each tracker's own code
// before any settings are read: a key that older settings kept in the metadata section, a site
// address that carries the user's key, and a tracker whose entries keep no address or key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/tracker_table.h"
#include "config/config.h"

namespace pomex::config {

struct TrackerSettingsRules {
  // The metadata field that may hold the tracker's API key instead of its entry: merging the
  // defaults moves it into the entry (under the tracker's id, else its first alias) when no entry
  // has a key, and clears it once one has; the key is looked up there last.
  std::string MetadataConfig::*metadataAPIKey = nullptr;
  // The entry's site address carries the user's key, so it is sealed as a secret.
  bool urlIsSecret = false;
  // The settings keep no site address, API key or announce address for the tracker: merging the
  // defaults clears them from every entry whose name matches the id in ASCII case.
  bool keepsNoAddressOrKey = false;
};

class TrackerSettingsRuleRegistry {
 public:
  void Register(std::string_view tracker, TrackerSettingsRules rules) { rows_.Set(tracker, rules); }
  std::optional<TrackerSettingsRules> Find(std::string_view tracker) const { return rows_.Find(tracker); }
  // Every tracker's rules, ascending by id.
  std::vector<std::pair<std::string, TrackerSettingsRules>> Rows() const { return rows_.Rows(); }

 private:
  TrackerTable<TrackerSettingsRules> rows_;
};

// The process-wide table the settings read.
TrackerSettingsRuleRegistry& TrackerSettingsRuleTable();

}  // namespace pomex::config
