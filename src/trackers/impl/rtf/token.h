// What every RTF request shares: the site's base address, API paths joined below it, and the
// API token: the stored one when the site takes it, else a new one from a login with the
// user's name and password, written back to the stored settings.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/adapter.h"

namespace pomex::trackers::impl::rtf {

inline constexpr std::string_view kTrackerID = "RTF";
// The site when no url is set, from the endpoint table.
inline constexpr std::string_view kDefaultSiteEndpoint = "rtf_site";
inline constexpr std::chrono::seconds kRequestTimeout{40};
// Replies of the token API are small; anything longer is not one of them.
inline constexpr int64_t kTokenReplyLimit = int64_t{1} << 20;

std::string trimmed(std::string_view s);
// The `url` setting trimmed without trailing "/", or the default.
std::string resolveBaseURL(const config::TrackerConfig& tc);
// path (leading "/" dropped) resolved below base.
Result<std::string> joinURL(std::string_view base, std::string_view path);

Result<bool> testAPIKey(const Context& ctx, std::string_view base, std::string_view token);
Result<std::string> refreshAPIKey(const Context& ctx, std::string_view base, const config::TrackerConfig& tc);
Status persistRefreshedAPIKey(const Context& ctx, std::string_view dbPath, std::string_view token);
// The token for an upload; a failed write of a new token is logged, not returned.
Result<std::string> resolveAPIKey(const Context& ctx, const UploadRequest& req);

// The tracker accounts' session check: nothing when a working token exists (a new one stored).
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& login);

}  // namespace pomex::trackers::impl::rtf
