// The stored session cookies of the ASC site.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::asc {

// The host the ASC cookies are kept for: the site's address in the kit's table.
std::string CookieDomain();

// The ASC cookies of the cookie store under dbPath, for the site's cookie domain; failures are
// wrapped "trackers: %w".
Result<std::vector<web::Cookie>> LoadCookies(const Context& ctx, std::string_view dbPath);

inline constexpr std::string_view kMissingCookies = "missing valid ASC cookies";
// kMissingCookies when no usable ASC cookie (a name and a value) can be loaded, else "".
std::string authProblem(const Context& ctx, std::string_view dbPath);

}  // namespace pomex::trackers::impl::asc
