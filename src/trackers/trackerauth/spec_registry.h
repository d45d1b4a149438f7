// What a tracker's account takes: its auth spec, registered by the tracker's home, and the table
// of registered specs the account service reads.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::config {
struct Config;
}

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

  // The session is checked against the site: until the tracker's login is registered, a
  // stand-in answers "not implemented".
  bool accountCheck = false;
  // Credentials are a usable login only together with an announce address.
  bool loginNeedsAnnounceURL = false;
  // Uploads need cookies or a login even when the API key is set; without them the status says
  // apiKeyOnlyMessage.
  bool uploadNeedsSession = false;
  std::string apiKeyOnlyMessage;
  // The API key and stored cookies configure the tracker without a login.
  bool apiKeyWithCookiesConfigures = false;
  // Where the API key comes from when not the tracker's own entry.
  std::function<std::string(const config::Config&)> apiKeyFromSettings;
  // A session without the API key is not enough: the status says this instead.
  std::string missingAPIKeyMessage;
  // The passkey alone never configures: with a username, the stored cookies decide.
  bool passkeyNeedsSession = false;
  // A key in the auth-state store, and an older file in the cookies folder holding it, deleted
  // (and put back when the deletion fails) with the tracker's auth.
  std::string authStateKey;
  std::string legacyAuthFile;
};

// The common kinds of account. Imported cookies alone:
inline TrackerSpec CookiesSpec(std::string id) {
  TrackerSpec s;
  s.id = std::move(id);
  s.authKind = "cookies";
  s.cookies = true;
  return s;
}

// Imported cookies or the site's login, which also runs by itself; the session is checked
// against the site.
inline TrackerSpec CookiesLoginSpec(std::string id) {
  TrackerSpec s = CookiesSpec(std::move(id));
  s.authKind = "cookies_login";
  s.login = s.autoLogin = s.needsCredentials = true;
  s.accountCheck = true;
  return s;
}

// An API key beside cookies or a login with a one-time or typed code; uploads need the session.
inline TrackerSpec APIKeyCookiesLoginSpec(std::string id) {
  TrackerSpec s = CookiesLoginSpec(std::move(id));
  s.authKind = "api_key_cookies_login_manual_2fa";
  s.totp = s.manual2FA = s.apiKey = true;
  s.uploadNeedsSession = true;
  return s;
}

// Specs by normalised id; a later registration of an id replaces the earlier one.
class SpecRegistry {
 public:
  void Register(TrackerSpec spec);
  // Every registered spec, sorted by id.
  std::vector<TrackerSpec> Specs() const;
  std::optional<TrackerSpec> Find(std::string_view id) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, TrackerSpec, std::less<>> specs_;
};

// The registry the trackers' homes fill and every account service reads.
SpecRegistry& AccountSpecs();

}  // namespace pomex::trackerauth
