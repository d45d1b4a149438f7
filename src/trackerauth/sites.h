// Session checks and web-form logins of the trackers whose sessions this service keeps itself:
// AR, FF and FL (stored cookies, renewed by a login), HDB (stored cookies only) and THR (a fresh
// login each time). Base addresses come from the tracker's `url` setting or the kit's table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/login_thr.h"

namespace pomex::trackerauth {

// Pages read whole are cut off here (one more byte fails); other replies are previewed.
inline constexpr int64_t kMaxAuthResponseBytes = 1048576;
inline constexpr int64_t kAuthResponsePreviewBytes = 65536;
inline constexpr int64_t kAuthRequestTimeoutSeconds = 30;

// Checks (and where allowed renews) one tracker's session; nil means a usable session exists and
// its cookies are stored.
using SessionResolver = std::function<Status(const Context& ctx, const config::TrackerConfig& cfg,
                                             const std::string& dbPath, const api::TrackerAuthLoginRequest& login)>;

Status ResolveARSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                        const api::TrackerAuthLoginRequest& login);
Status ResolveFFSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                        const api::TrackerAuthLoginRequest& login);
Status ResolveFLSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                        const api::TrackerAuthLoginRequest& login);
Status ResolveHDBStoredSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                               const api::TrackerAuthLoginRequest& login);
Status ResolveTHRSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                         const api::TrackerAuthLoginRequest& login);

// "trackers: THR login failed": the site refused the THR login (the kit's THR login).
using trackers::impl::commonhttp::ErrTHRLoginFailed;

// The base address joined with path, a sub-path of the base kept.
std::string JoinAuthURL(std::string_view base, std::string_view path);
// Whether an AR page carries a logout link with a non-blank auth value.
bool ARLooksLoggedIn(std::string_view body);
bool HDBLooksLikeUploadPage(std::string_view body);

}  // namespace pomex::trackerauth
