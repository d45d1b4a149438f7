// AR's session and per-user auth key: stored cookies checked against the torrents page, a
// credential login only when its results can be kept encrypted, the key read from the links of
// the site's pages and kept sealed in the tracker auth-state store (an older plain key file is
// read and removed once the key is sealed), and every multi-step write undone when a later step
// fails, also after the caller's context was cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/auth_state.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::ar {

inline constexpr std::string_view kTrackerID = "AR";
inline constexpr std::string_view kUserAgent = "pomex";
inline constexpr std::chrono::seconds kSessionTimeout{30};
inline constexpr std::string_view kAuthStateKey = "auth_key";
inline constexpr std::string_view kLegacyAuthFile = "AR_auth.txt";
// The session check page and the login reply are read this far (one byte more fails).
inline constexpr int64_t kPageReadLimit = int64_t{8} << 20;
inline constexpr std::string_view kNoAuthReason =
    "missing valid AR cookies/auth and username/password are not configured";

using KeyStore = std::shared_ptr<commonhttp::AuthStateStore>;
// A store that has no sealed storage: every call fails as the cookie store does without login
// material (what AR meets when no store was given to it).
KeyStore UnavailableKeyStore();

struct SessionClient {
  httpclient::Client client;
  std::shared_ptr<web::CookieJar> jar;
};

struct Session {
  SessionClient client;
  std::string authKey;
};

// The site's base address with a trailing "/".
std::string siteBaseURL(const config::TrackerConfig& tc);
// The cookie domain of the base address (its host).
std::string cookieDomain(std::string_view base);
SessionClient newSessionClient();

std::string extractAuthKey(std::string_view page);
// The legacy key file's path; "" without a database path.
std::string authPath(std::string_view dbPath);
std::string readAuthKey(const Context& ctx, const KeyStore& keys, std::string_view dbPath);
Status writeAuthKey(const Context& ctx, const KeyStore& keys, std::string_view dbPath, std::string_view key);
using KeyWriter = std::function<Status(const Context&, std::string_view dbPath, std::string_view key)>;

struct Validation {
  std::string key;
  bool valid = false;
};
Result<Validation> validateSessionWithAuthKeyPersistence(const Context& ctx, const KeyStore& keys,
                                                         const SessionClient& client, std::string_view base,
                                                         std::string_view dbPath, bool persist);
// AR's web login, run by the adapter and by the tracker accounts.
const commonhttp::LoginRecipe& LoginRecipe();
Result<std::string> login(const Context& ctx, const KeyStore& keys, const SessionClient& client, std::string_view base,
                          std::string_view dbPath, const config::TrackerConfig& tc);
Status ensureLoginPersistenceAvailable(std::string_view dbPath);
Status persistLoginAuthWithWriter(const Context& ctx, std::string_view dbPath, std::string_view domain,
                                  const std::vector<web::Cookie>& cookies, std::string_view key,
                                  const KeyWriter& writer);

Result<Session> resolveSession(const Context& ctx, const KeyStore& keys, std::string_view dbPath,
                               const config::TrackerConfig& tc);
// The tracker accounts' check: the stored cookies against the index page, renewed by AR's login;
// nil when a live session's cookies are stored.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req);
// Whether an AR page carries a logout link on AR's host with a non-blank auth value.
bool LooksLoggedIn(std::string_view body);

// The reason a dry run sees no way to authenticate; "" when there is one. Sends nothing.
std::string dryRunAuthProblem(const Context& ctx, std::string_view dbPath, const config::TrackerConfig& tc);

}  // namespace pomex::trackers::impl::ar
