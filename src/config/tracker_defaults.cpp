/*
 * Fills a loaded configuration from the embedded defaults and answers lookups by tracker name. The
 * merge edits the caller's Config in place in three passes: entries and site addresses, then keys
 * held in the metadata section, then the clearing of trackers that keep no address or key. It
 * follows the rules in TrackerSettingsRuleTable, so registration has to be finished before a
 * merge. Key lookups try the exact name before its case variants and treat a blank value as
 * missing.
 */
#include "config/tracker_defaults.h"

#include <algorithm>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "config/internal.h"
#include "config/tracker_settings_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "web/url.h"

namespace pomex::config {
namespace {

using TrackerMap = std::map<std::string, TrackerConfig>;

std::string TrimmedDefault(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// The entry under id, else under its first alias; the name found, or nullopt.
std::optional<std::string> MergeEntryName(const TrackerMap& trackers, const std::string& id) {
  // The exact spelling wins even when a variant such as "Abc" for "abc" holds more settings; among
  // variants the first in byte order is taken.
  if (trackers.contains(id)) return id;
  auto aliases = sortedASCIITrackerAliases(trackers, id);
  if (!aliases.empty()) return aliases.front();
  return std::nullopt;
}

// The trackers whose entries keep no address or key, as their homes registered them.
std::vector<std::string> trackersKeepingNoAddress() {
  std::vector<std::string> out;
  for (const auto& [tracker, rules] : TrackerSettingsRuleTable().Rows())
    if (rules.keepsNoAddressOrKey) out.push_back(tracker);
  return out;
}

bool keepsNoAddress(const std::vector<std::string>& trackers, std::string_view name) {
  return std::any_of(trackers.begin(), trackers.end(), [&](const std::string& t) { return asciiEqualFold(name, t); });
}

bool ClearAddressAndKey(TrackerConfig& entry) {
  // Returns true only when some field held more than whitespace, so a repeated merge reports no
  // change for an entry already cleared.
  if (TrimmedDefault(entry.URL).empty() && TrimmedDefault(entry.APIKey).empty() &&
      TrimmedDefault(entry.AnnounceURL).empty())
    return false;
  entry.URL.clear();
  entry.APIKey.clear();
  entry.AnnounceURL.clear();
  return true;
}

}  // namespace

std::vector<std::string> sortedASCIITrackerAliases(const TrackerMap& trackers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [key, _] : trackers) {
    if (key != name && asciiEqualFold(key, name)) out.push_back(key);
  }
  return out;  // std::map iterates in byte order
}

std::string trackerAPIKeyForExactName(const TrackerMap& trackers, std::string_view name) {
  auto it = trackers.find(std::string(name));
  return it == trackers.end() ? "" : TrimmedDefault(it->second.APIKey);
}

std::string trackerAPIKeyByName(const TrackerMap& trackers, std::string_view name) {
  // A blank key under the exact name doesn't end the search: with "abc" blank and "ABC" holding a
  // key, the key of "ABC" is returned.
  if (std::string key = trackerAPIKeyForExactName(trackers, name); !key.empty()) return key;
  for (const auto& alias : sortedASCIITrackerAliases(trackers, name)) {
    if (std::string key = TrimmedDefault(trackers.at(alias).APIKey); !key.empty()) return key;
  }
  return "";
}

Result<TrackerDefaultsMergeReport> MergeMissingTrackerDefaultsWithReport(Config* cfg) {
  TrackerDefaultsMergeReport report;
  if (cfg == nullptr) return report;
  auto defaults = loadEmbeddedDefaultConfigRaw();
  if (!defaults) return Unexpected(Errorf("load embedded tracker defaults: %w", defaults.error()));
  if (defaults->Trackers.Trackers.empty()) {
    return Unexpected(errors::New("load embedded tracker defaults: embedded default trackers missing"));
  }
  std::set<std::string> marked;
  TrackerMap& trackers = cfg->Trackers.Trackers;
  const std::vector<std::string> noAddress = trackersKeepingNoAddress();
  for (const auto& [id, def] : defaults->Trackers.Trackers) {
    auto found = MergeEntryName(trackers, id);
    if (!found) {
      // The default entry is copied whole, even for a tracker that keeps no address; the last pass
      // clears what such a copy brought in.
      trackers[id] = def;
      marked.insert("Trackers");
      continue;
    }
    TrackerConfig& entry = trackers[*found];
    if (keepsNoAddress(noAddress, id)) {
      if (ClearAddressAndKey(entry)) marked.insert("Trackers");
      continue;
    }
    // An existing entry gains nothing but a missing site address. Its other fields stay as they
    // are, so a blank key or a switch turned off isn't overwritten by the default.
    if (TrimmedDefault(entry.URL).empty() && !TrimmedDefault(def.URL).empty()) {
      entry.URL = def.URL;
      marked.insert("Trackers");
    }
  }
  // Keys that older settings kept in the metadata section move into the tracker's entry.
  for (const auto& [tracker, rules] : TrackerSettingsRuleTable().Rows()) {
    if (rules.metadataAPIKey == nullptr) continue;
    std::string& held = cfg->Metadata.*rules.metadataAPIKey;
    const std::string key = TrimmedDefault(held);
    if (key.empty()) continue;
    // The key moves only when no spelling of the tracker has one. Without any entry, the subscript
    // below creates one under the registered id.
    if (trackerAPIKeyByName(trackers, tracker).empty()) {
      TrackerConfig& entry = trackers[MergeEntryName(trackers, tracker).value_or(tracker)];
      if (TrimmedDefault(entry.APIKey).empty()) {
        entry.APIKey = key;
        marked.insert("Trackers");
      }
    }
    // Asked again because the block above may just have filled the entry. An entry that had its
    // own key before the merge keeps it, and the metadata copy is dropped even when the two
    // differ.
    if (!trackerAPIKeyByName(trackers, tracker).empty()) {
      held.clear();
      marked.insert("Metadata");
    }
  }
  // The first pass touches one entry per default id, so this one goes over the whole map and
  // reaches further case variants, entries just added and keys just moved.
  for (auto& [key, entry] : trackers) {
    if (keepsNoAddress(noAddress, key) && ClearAddressAndKey(entry)) marked.insert("Trackers");
  }
  report.Changed = !marked.empty();
  // The set yields each section once and in sorted order, as the report promises.
  report.ChangedSections.assign(marked.begin(), marked.end());
  return report;
}

Status MergeMissingTrackerDefaults(Config* cfg) {
  auto report = MergeMissingTrackerDefaultsWithReport(cfg);
  if (!report) return Unexpected(report.error());
  return {};
}

Result<Config> LoadEmbeddedDefaultConfig() {
  POMEX_ASSIGN_OR_RETURN(Config cfg, loadEmbeddedDefaultConfigRaw());
  // Merging the defaults into themselves adds no entry, but it still applies the metadata key move
  // and the clearing.
  POMEX_RETURN_IF_ERROR(MergeMissingTrackerDefaults(&cfg));
  return cfg;
}

std::string ResolveTrackerAPIToken(const Config& cfg, std::string_view tracker) {
  std::string key = trackerAPIKeyByName(cfg.Trackers.Trackers, tracker);
  if (!key.empty()) return key;
  std::optional<TrackerSettingsRules> rules = TrackerSettingsRuleTable().Find(tracker);
  return rules && rules->metadataAPIKey ? TrimmedDefault(cfg.Metadata.*rules->metadataAPIKey) : "";
}

std::pair<std::string, std::string> ResolveTrackerDomain(const Config& cfg, std::string_view tracker) {
  const std::string name = TrimmedDefault(tracker);
  if (name.empty()) return {"", ""};
  for (const auto& [key, entry] : cfg.Trackers.Trackers) {
    if (!strings::EqualFold(key, name)) continue;
    const std::string url = TrimmedDefault(entry.URL);
    // A matching entry without an address is passed over, so a later case variant that has one can
    // still answer.
    if (url.empty()) continue;
    // The scheme is added for parsing alone, because a bare host wouldn't be read as one; the pair
    // returned carries the address as it was stored.
    const std::string full = strings::Contains(url, "://") ? url : "http://" + url;
    auto parsed = web::ParseURL(full);
    if (!parsed || parsed->host.empty()) return {"", url};
    return {parsed->host, url};
  }
  return {name, ""};
}

std::vector<std::string> DisableUnsupportedTrackerImageRehosts(Config* cfg) {
  std::vector<std::string> out;
  if (cfg == nullptr) return out;
  for (auto& [id, entry] : cfg->Trackers.Trackers) {
    if (!entry.ImgRehost) continue;
    // An entry with re-hosting already off is skipped above, so the returned ids are those this
    // call changed.
    if (imagehostpolicy::ForTracker(id, true, entry.ImgAPI).allowed.empty()) {
      entry.ImgRehost = false;
      out.push_back(id);
    }
  }
  return out;
}

}  // namespace pomex::config
