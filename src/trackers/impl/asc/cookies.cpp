/*
 * Loads the ASC session cookies and turns the outcome into a message for the caller. authProblem
 * goes through LoadCookies, so a failed load and a set without a usable cookie end in the same
 * text.
 */
#include "trackers/impl/asc/cookies.h"

#include "base/format.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::asc {

std::string CookieDomain() { return commonhttp::HostOf(commonhttp::BaseURL("ASC", "")); }

Result<std::vector<web::Cookie>> LoadCookies(const Context& ctx, std::string_view dbPath) {
  auto cookies = cookies::LoadTrackerHTTPCookies(&ctx, dbPath, "ASC", CookieDomain());
  if (!cookies) return Unexpected(Errorf("trackers: %w", cookies.error()));
  return cookies;
}

std::string authProblem(const Context& ctx, std::string_view dbPath) {
  auto cookies = LoadCookies(ctx, dbPath);
  // One cookie with both a name and a value is enough.
  if (cookies)
    for (const auto& c : *cookies)
      if (!c.name.empty() && !c.value.empty()) return "";
  return std::string(kMissingCookies);
}

}  // namespace pomex::trackers::impl::asc
