#include "trackerauth/specs.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"

namespace pomex::trackerauth {

namespace {
TrackerSpec row(std::string id, std::string kind, std::string_view flags, std::vector<std::string> notes = {}) {
  // Flags in table order: c(ookies) l(ogin) a(utoLogin) t(otp) m(anual2FA) k(apiKey) p(asskey) n(eedsCredentials).
  TrackerSpec s;
  s.id = std::move(id);
  s.authKind = std::move(kind);
  s.cookies = flags.find('c') != std::string_view::npos;
  s.login = flags.find('l') != std::string_view::npos;
  s.autoLogin = flags.find('a') != std::string_view::npos;
  s.totp = flags.find('t') != std::string_view::npos;
  s.manual2FA = flags.find('m') != std::string_view::npos;
  s.apiKey = flags.find('k') != std::string_view::npos;
  s.passkey = flags.find('p') != std::string_view::npos;
  s.needsCredentials = flags.find('n') != std::string_view::npos;
  s.notes = std::move(notes);
  return s;
}

// Trackers whose credential login may also run by itself.
constexpr std::string_view kAutoLoginIDs[] = {"AR", "BTN", "FF", "FL", "MTV", "PTP", "RTF", "THR"};
}  // namespace

std::vector<TrackerSpec> BuiltInSpecs() {
  return {
      row("AR", "cookies_login", "clan"),
      row("BTN", "api_key_cookies_login_manual_2fa", "clatmkn",
          {"API key is required for torrent resolution; cookies/login cover upload auth."}),
      row("FF", "cookies_login", "clan"),
      row("FL", "cookies_login", "clan"),
      row("MTV", "api_key_cookies_login_manual_2fa", "clatmkn",
          {"API key covers Torznab/search; cookies/login cover upload authkey."}),
      row("PTP", "cookies_login_manual_2fa", "clatmn"),
      row("THR", "credential_login", "lan"),
      row("RTF", "api_key_credential_refresh", "lak"),
      row("ASC", "cookies", "c"),
      row("AZ", "cookies", "c"),
      row("BJS", "cookies", "c"),
      row("BT", "cookies", "c"),
      row("CZ", "cookies", "c"),
      row("HDB", "passkey_cookies", "cp"),
      row("HDS", "cookies", "c"),
      row("HDT", "cookies", "c"),
      row("IS", "cookies", "c"),
      row("PHD", "cookies", "c"),
      row("PTS", "cookies", "c"),
      row("TL", "cookies", "c"),
  };
}

std::string ConfigAPIKey(const config::TrackerConfig& tc) {
  std::string_view key = strings::TrimSpace(tc.APIKey);
  if (!key.empty()) return std::string(key);
  return std::string(strings::TrimSpace(tc.PTPAPIKey));
}

bool HasLoginCredentials(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Password).empty();
}

bool HasUsableLoginConfig(const TrackerSpec& spec, const config::TrackerConfig& tc) {
  if (!HasLoginCredentials(tc)) return false;
  if (strings::EqualFold(spec.id, "PTP") && strings::TrimSpace(tc.AnnounceURL).empty()) return false;
  return true;
}

bool UploadAuthNeedsCookiesOrLogin(std::string_view id) {
  return strings::EqualFold(id, "MTV") || strings::EqualFold(id, "BTN");
}

std::vector<TrackerSpec> EffectiveSpecs(const config::Config& cfg) {
  std::map<std::string, TrackerSpec> byID;
  for (TrackerSpec& s : BuiltInSpecs()) byID[s.id] = std::move(s);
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
    if (!ConfigAPIKey(tc).empty()) {
      spec.apiKey = true;
      if (spec.authKind == "config") spec.authKind = "api_key";
    }
    if (!strings::TrimSpace(tc.Passkey).empty()) {
      spec.passkey = true;
      if (spec.authKind == "config") spec.authKind = "passkey";
    }
    bool anyCredential = !strings::TrimSpace(tc.Username).empty() || !strings::TrimSpace(tc.Password).empty();
    if (anyCredential && (isNew || spec.login)) {
      spec.login = true;
      bool listed = std::find(std::begin(kAutoLoginIDs), std::end(kAutoLoginIDs), id) != std::end(kAutoLoginIDs);
      spec.autoLogin = spec.autoLogin || listed;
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
    if (!inserted && it->second != trimmed) {
      return Unexpected(Errorf("tracker auth: duplicate tracker config id %q conflicts with %q", trimmed, it->second));
    }
  }
  return OkStatus();
}

const config::TrackerConfig* FindTrackerConfig(const config::Config& cfg, std::string_view id) {
  std::string want = NormalizeTrackerID(id);
  for (const auto& [key, tc] : cfg.Trackers.Trackers) {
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
