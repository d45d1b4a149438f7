/*
 * Resolves a tracker id and its configured address into the base URL, cookie host and announce
 * address. BaseURL looks up the row and leaves the choice between setting and default to
 * ConfiguredBaseURL; CookieHost then takes the host of that result, so cookies follow an accepted
 * override.
 */
#include "trackers/impl/commonhttp/sites.h"

#include <string>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

// 8 and 7 are the prefix lengths, so something must follow the scheme.
bool isHTTPURL(std::string_view url) {
  return (strings::HasPrefix(url, "https://") && url.size() > 8) ||
         (strings::HasPrefix(url, "http://") && url.size() > 7);
}

}  // namespace

SiteRegistry& Sites() {
  // Built on the first call, so rows can be registered even during static initialization.
  static SiteRegistry registry;
  return registry;
}

const SiteAddress* Site(std::string_view tracker) { return Sites().Find(tracker); }

std::string BaseURL(std::string_view tracker, std::string_view configuredURL) {
  const SiteAddress* site = Site(tracker);
  std::string_view fallback = site ? site->defaultBase : std::string_view();
  // A row that forbids overrides returns before the setting is looked at.
  if (site && !site->urlOverride) return std::string(fallback);
  return ConfiguredBaseURL(configuredURL, fallback);
}

std::string ConfiguredBaseURL(std::string_view configuredURL, std::string_view fallback) {
  std::string_view configured = strings::TrimRight(strings::TrimSpace(configuredURL), "/");
  if (isHTTPURL(configured)) return std::string(configured);
  return std::string(strings::TrimRight(strings::TrimSpace(fallback), "/"));
}

std::string HostOf(std::string_view url) {
  auto u = web::ParseURL(strings::TrimSpace(url));
  return u ? strings::ToLower(u->host) : std::string();
}

std::string CookieHost(std::string_view tracker, std::string_view configuredURL) {
  return HostOf(BaseURL(tracker, configuredURL));
}

std::string HostOr(std::string_view url, std::string_view fallback) {
  std::string host = HostOf(url);
  return host.empty() ? HostOf(fallback) : host;
}

std::string JoinURL(std::string_view base, std::string_view path) {
  std::string out(strings::TrimRight(base, "/"));
  if (path.empty()) return out;
  if (path.front() != '/') out += '/';
  out += path;
  return out;
}

std::string_view DefaultAnnounceURL(std::string_view tracker) {
  const SiteAddress* site = Site(tracker);
  return site ? site->announce : std::string_view();
}

}  // namespace pomex::trackers::impl::commonhttp
