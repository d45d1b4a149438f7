// Which kinds of credentials each tracker takes: the built-in table and the settings overlay.
#pragma once

#include <string>
#include <vector>

#include "api/results.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::trackerauth {

struct TrackerSpec {
  std::string id;
  std::string authKind;
  bool cookies = false;
  bool login = false;
  bool autoLogin = false;
  bool totp = false;
  bool manual2FA = false;
  bool apiKey = false;
  bool passkey = false;
  bool needsCredentials = false;
  std::vector<std::string> notes;
};

// A fresh copy of the 20 built-in rows, in table order.
std::vector<TrackerSpec> BuiltInSpecs();
// The built-in rows overlaid with the configured trackers, sorted by id.
std::vector<TrackerSpec> EffectiveSpecs(const config::Config& cfg);
// "tracker auth: duplicate tracker config id %q conflicts with %q" when two keys normalise alike.
Status ValidateTrackerConfigIDs(const config::Config& cfg);
// The tracker's settings (first key that normalises to id), or nullptr.
const config::TrackerConfig* FindTrackerConfig(const config::Config& cfg, std::string_view id);

std::string ConfigAPIKey(const config::TrackerConfig& tc);
bool HasLoginCredentials(const config::TrackerConfig& tc);
bool HasUsableLoginConfig(const TrackerSpec& spec, const config::TrackerConfig& tc);
bool UploadAuthNeedsCookiesOrLogin(std::string_view id);
api::TrackerAuthCapability CapabilityFromSpec(const TrackerSpec& spec, bool withLoginFlags);

}  // namespace pomex::trackerauth
