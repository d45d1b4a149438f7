// Which kinds of credentials each tracker takes: the registered specs and the settings overlay.
#pragma once

#include <string>
#include <vector>

#include "api/results.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackerauth {

// The registered specs overlaid with the configured trackers, sorted by id.
std::vector<TrackerSpec> EffectiveSpecs(const config::Config& cfg, const SpecRegistry& specs = AccountSpecs());
// "tracker auth: duplicate tracker config id %q conflicts with %q" when two keys normalise alike.
Status ValidateTrackerConfigIDs(const config::Config& cfg);
// The tracker's settings (first key that normalises to id), or nullptr.
const config::TrackerConfig* FindTrackerConfig(const config::Config& cfg, std::string_view id);

std::string ConfigAPIKey(const config::TrackerConfig& tc);
bool HasLoginCredentials(const config::TrackerConfig& tc);
bool HasUsableLoginConfig(const TrackerSpec& spec, const config::TrackerConfig& tc);
api::TrackerAuthCapability CapabilityFromSpec(const TrackerSpec& spec, bool withLoginFlags);

}  // namespace pomex::trackerauth
