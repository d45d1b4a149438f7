// Functions the settings code shares between its files; not for other areas.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/fields.h"
#include "config/tracker_defaults.h"
#include "config/tree.h"

namespace pomex::config {

using KeySet = std::set<std::string>;

// Tracker name tables over the entry's fields.
const KeySet& trackerYAMLNames();
const KeySet& trackerJSONNames();
const std::map<std::string, std::string>& trackerYAMLToJSON();

// The YAML keys the embedded default entry of the id lists, plus "favicon_url" and "image_host";
// nullopt for an id the defaults do not have (compared exactly).
std::optional<KeySet> trackerAllowedYAMLKeys(std::string_view id);
std::optional<KeySet> trackerAllowedJSONKeys(std::string_view id);

// Every field of the entry (zero values too), without Unknown.
Tree trackerConfigToMap(const TrackerConfig& entry, fields::Form form);
Result<TrackerConfig> decodeTrackerConfig(const Tree& map, fields::Form form, const fields::Where& at = {});
Tree extractTrackerUnknown(const Tree& map);
Tree filterMapByAllowedKeys(const Tree& map, const std::optional<KeySet>& allowed);
Tree mergeUnknownKeys(Tree map, const Tree& unknown);
std::vector<std::string> parseDefaultTrackersValue(const Tree& value);

// The section's forms.
Result<Tree> TrackersToTree(const TrackersConfig& t, fields::Form form);
Status TrackersFromYAML(const Tree& node, TrackersConfig* t, const fields::Where& at = {});
Status TrackersFromJSON(const Tree& node, TrackersConfig* t);
// One torrent client's written form.
Tree TorrentClientToTree(const TorrentClientConfig& c, fields::Form form);

// Config as a tree in either form.
Result<Tree> ConfigToTree(const Config& cfg, fields::Form form);
// With places (those of the document the tree was read from or merged over), a refusal of a
// value names where it stands.
Status ConfigFromTree(const Tree& tree, fields::Form form, Config& cfg, const TreePlaces* places = nullptr);

std::string asciiLower(std::string_view s);

}  // namespace pomex::config
