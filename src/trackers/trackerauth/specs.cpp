/*
 * Keeps the table of tracker specs under normalised ids and lays the user's settings over it to
 * tell which credentials each tracker takes. The registry hands out copies made under its mutex,
 * so EffectiveSpecs reworks its own map and leaves the registered specs unchanged. Ids from
 * callers and from settings keys are normalised before they are compared. Credential fields are
 * trimmed first, so one made of spaces counts as unset.
 */
#include "trackers/trackerauth/specs.h"

#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"

namespace pomex::trackerauth {

void SpecRegistry::Register(TrackerSpec spec) {
  spec.id = NormalizeTrackerID(spec.id);
  if (spec.id.empty()) return;
  std::lock_guard lock(mu_);
  // std::move is only a cast here. The spec is emptied by the assignment, after operator[] has
  // read its id.
  specs_[spec.id] = std::move(spec);
}

std::vector<TrackerSpec> SpecRegistry::Specs() const {
  std::lock_guard lock(mu_);
  std::vector<TrackerSpec> out;
  out.reserve(specs_.size());
  for (const auto& [_, s] : specs_) out.push_back(s);
  return out;
}

std::optional<TrackerSpec> SpecRegistry::Find(std::string_view id) const {
  std::string key = NormalizeTrackerID(id);
  std::lock_guard lock(mu_);
  auto it = specs_.find(key);
  if (it == specs_.end()) return std::nullopt;
  // The copy is made before the lock is released, so a later Register cannot change what the
  // caller holds.
  return it->second;
}

SpecRegistry& AccountSpecs() {
  // Built on the first call, so code that registers specs during static initialisation finds it
  // ready.
  static SpecRegistry registry;
  return registry;
}

std::string ConfigAPIKey(const config::TrackerConfig& tc) {
  std::string_view key = strings::TrimSpace(tc.APIKey);
  // PTPAPIKey is read only when APIKey is blank.
  if (!key.empty()) return std::string(key);
  return std::string(strings::TrimSpace(tc.PTPAPIKey));
}

bool HasLoginCredentials(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Password).empty();
}

bool HasUsableLoginConfig(const TrackerSpec& spec, const config::TrackerConfig& tc) {
  if (!HasLoginCredentials(tc)) return false;
  if (spec.loginNeedsAnnounceURL && strings::TrimSpace(tc.AnnounceURL).empty()) return false;
  return true;
}

std::vector<TrackerSpec> EffectiveSpecs(const config::Config& cfg, const SpecRegistry& specs) {
  std::map<std::string, TrackerSpec> byID;
  for (TrackerSpec& s : specs.Specs()) byID[s.id] = std::move(s);
  for (const auto& [key, tc] : cfg.Trackers.Trackers) {
    if (strings::TrimSpace(key).empty()) continue;
    std::string id = NormalizeTrackerID(key);
    auto it = byID.find(id);
    bool isNew = it == byID.end();
    TrackerSpec spec;
    if (isNew) {
      spec.id = id;
      spec.authKind = "config";
    } else {
      spec = it->second;
    }
    // Only the kind "config" is ever replaced, so the first match in the order API key, passkey,
    // credentials names it. A new tracker with both an API key and a passkey becomes "api_key",
    // yet has both flags set.
    if (!ConfigAPIKey(tc).empty()) {
      spec.apiKey = true;
      if (spec.authKind == "config") spec.authKind = "api_key";
    }
    if (!strings::TrimSpace(tc.Passkey).empty()) {
      spec.passkey = true;
      if (spec.authKind == "config") spec.authKind = "passkey";
    }
    bool anyCredential = !strings::TrimSpace(tc.Username).empty() || !strings::TrimSpace(tc.Password).empty();
    // Either field alone is enough. A registered tracker whose spec has no login does not gain one
    // from stray credentials.
    if (anyCredential && (isNew || spec.login)) {
      // A tracker's own login runs by itself only where its spec says so.
      spec.login = true;
      if (spec.authKind == "config") spec.authKind = "credential_login";
    }
    byID[id] = std::move(spec);
  }
  std::vector<TrackerSpec> out;
  out.reserve(byID.size());
  for (auto& [_, s] : byID) out.push_back(std::move(s));
  return out;
}

Status ValidateTrackerConfigIDs(const config::Config& cfg) {
  std::map<std::string, std::string> seen;
  for (const auto& [key, _] : cfg.Trackers.Trackers) {
    std::string trimmed(strings::TrimSpace(key));
    if (trimmed.empty()) continue;
    auto [it, inserted] = seen.emplace(NormalizeTrackerID(trimmed), trimmed);
    // Keys that differ only in outer spaces are equal once trimmed and pass.
    if (!inserted && it->second != trimmed) {
      return Unexpected(Errorf("tracker auth: duplicate tracker config id %q conflicts with %q", trimmed, it->second));
    }
  }
  return OkStatus();
}

const config::TrackerConfig* FindTrackerConfig(const config::Config& cfg, std::string_view id) {
  std::string want = NormalizeTrackerID(id);
  for (const auto& [key, tc] : cfg.Trackers.Trackers) {
    // The pointer refers into cfg and is valid only as long as that entry is.
    if (NormalizeTrackerID(key) == want) return &tc;
  }
  return nullptr;
}

api::TrackerAuthCapability CapabilityFromSpec(const TrackerSpec& spec, bool withLoginFlags) {
  api::TrackerAuthCapability c;
  c.TrackerID = spec.id;
  c.DisplayName = spec.id;
  c.AuthKind = spec.authKind;
  c.SupportsCookieFile = spec.cookies;
  // When the flags are not wanted, these four fields keep their defaults.
  if (withLoginFlags) {
    c.SupportsLogin = spec.login;
    c.SupportsAutoLogin = spec.autoLogin;
    c.SupportsTOTP = spec.totp;
    c.SupportsManual2FA = spec.manual2FA;
  }
  c.RequiresAPIKey = spec.apiKey;
  c.RequiresPasskey = spec.passkey;
  c.Notes = spec.notes;
  return c;
}

}  // namespace pomex::trackerauth
