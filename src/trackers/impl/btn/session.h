// BTN's web session: the stored cookies, the check of a session against the upload page, the
// login with name, password and a one-time code, the saving of a new session's cookies, and the
// three callers of all this (an upload's session step, a dry run's check that never logs in,
// and the tracker accounts' session resolver). Every call builds its own clients and jars; only
// the stored cookies outlive it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "trackers/impl/commonhttp/totp.h"

namespace pomex::trackers::impl::btn {

inline constexpr std::string_view kTrackerID = "BTN";
inline constexpr std::string_view kUserAgent = "pomex";
inline constexpr std::chrono::seconds kSiteTimeout{45};
// Login replies and session pages are judged on this much of their body.
inline constexpr int64_t kPageReadLimit = 1048576;

// Compared by identity (the accounts service sorts the resolver's failures by them).
extern const Error ErrCookiesNotConfigured;  // "trackers: BTN cookies not configured"
extern const Error ErrStoredSessionInvalid;  // "trackers: BTN stored session confirmed invalid"
extern const Error ErrSubmitted2FARejected;  // "trackers: BTN submitted 2FA rejected"

// Seams for tests; the defaults are the program's.
struct SessionOptions {
  commonhttp::TOTPClock clock;                     // nil: the system clock
  std::shared_ptr<commonhttp::CookieStore> store;  // nil: the database's cookie store
};

// The site's base address: `url` without trailing "/", else the built-in one.
std::string siteBaseURL(const config::TrackerConfig& tc);

// A client for the site's pages with its own jar, the session's cookies in it.
struct SiteClient {
  httpclient::Client client;
  commonhttp::CookieSession cookies;
};

// Page tests, on the page text (compared in lower case).
bool btnLoggedOutPage(std::string_view page);
bool btnLooksLikeUploadPage(std::string_view page);
bool btnLoginNeeds2FA(std::string_view page);
bool btnLoginFailed(std::string_view page);

// The login as the kit runs it; the per-call fields and judgement are added by loginBTNSession.
const commonhttp::LoginRecipe& btnLoginRecipe();

SiteClient newBTNClient(commonhttp::CookieSession cookies);
Status validateBTNClientSession(const Context& ctx, const SiteClient* client, std::string_view base);
// The submitted code, else one made from `otp_uri` ("otp_uri not configured" without one).
Result<std::string> resolveBTN2FACode(std::string_view submitted, const config::TrackerConfig& tc,
                                      const commonhttp::TOTPClock& clock);
Result<SiteClient> loginBTNSession(const Context& ctx, std::string_view base, std::string_view submitted,
                                   const config::TrackerConfig& tc, const SessionOptions& options);
// The stored cookies for the base address's host; ErrCookiesNotConfigured when none are stored.
Result<SiteClient> loadBTNSession(const Context& ctx, const std::string& dbPath, std::string_view base,
                                  const SessionOptions& options);
Status persistBTNCookies(const Context& ctx, SiteClient& client);

// The session of an upload: stored cookies when the site takes them, else a login whose
// cookies are saved.
Result<SiteClient> ensureBTNUploadSession(const Context& ctx, const std::string& dbPath,
                                          const config::TrackerConfig& tc, const SessionOptions& options = {});
// Whether an upload could get a session; never logs in.
Status validateBTNDryRunUploadAuth(const Context& ctx, const std::string& dbPath, const config::TrackerConfig& tc,
                                   const SessionOptions& options = {});
// The accounts screen's session resolver: nil when a valid session's cookies are stored.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req, const SessionOptions& options = {});

}  // namespace pomex::trackers::impl::btn
