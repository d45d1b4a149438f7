// PTP's session: the stored cookies tried against the upload page for the form token, else the
// site's JSON login with the passkey of the announce address and a one-time code, whose cookies
// are then stored. Also the tracker accounts' session resolver. Every call builds its own
// client and jar; only the stored cookies outlive it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "api/logger.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "trackers/impl/commonhttp/totp.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::ptp {

inline constexpr std::chrono::seconds kSessionTimeout{30};
inline constexpr std::string_view kUserAgent = "pomex";
// The upload page is read this far for its token (one byte more fails).
inline constexpr int64_t kUploadPageReadLimit = 1048576;
// Announce addresses of the site's own tracker given in plain HTTP are sent in HTTPS.
inline constexpr std::string_view kAnnounceHost = "please.passthepopcorn.me";

// Compared by identity: "trackers: PTP submitted 2FA rejected", the site refused the code given.
extern const Error ErrSubmitted2FARejected;

// Seams for tests; the defaults are the program's.
struct SessionOptions {
  commonhttp::TOTPClock clock;                     // nil: the system clock
  std::shared_ptr<commonhttp::CookieStore> store;  // nil: the database's cookie store
};

struct Session {
  httpclient::Client client;
  std::shared_ptr<web::CookieJar> jar;
  std::string token;  // AntiCsrfToken
};

// `url` trimmed without trailing "/", else the site's public address.
std::string siteBaseURL(const config::TrackerConfig& tc);
std::string normalizedAnnounceURL(std::string_view announce);
Result<std::string> passkeyFromAnnounce(std::string_view announce);
// A decoded JSON value (its JSON text) as text: "" for absent or null, a string trimmed, a
// number's integer part, anything else as printed.
std::string stringFromAny(std::string_view jsonValue);

Result<std::string> resolvePTP2FACode(std::string_view code, const config::TrackerConfig& tc,
                                      const commonhttp::TOTPClock& clock);
Result<std::string> requestAntiCsrfToken(const Context& ctx, const httpclient::Client& client, std::string_view base);
Result<Session> fetchAntiCsrfToken(const Context& ctx, std::string_view base, const std::vector<web::Cookie>& stored);
Result<Session> loginAndFetchAntiCsrfToken(const Context& ctx, const std::string& dbPath, std::string_view base,
                                           const config::TrackerConfig& tc, std::string_view code,
                                           const SessionOptions& options);
Result<Session> resolveSessionLogin(const Context& ctx, const std::string& dbPath, std::string_view base,
                                    const std::shared_ptr<api::Logger>& logger, const config::TrackerConfig& tc,
                                    std::string_view code, const SessionOptions& options = {});

// The accounts screen's session resolver: nil when a working session exists (stored cookies
// reach the token, or a fresh login stored its cookies).
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req, const SessionOptions& options = {});

}  // namespace pomex::trackers::impl::ptp
