// The AvistaZ-family sites and the session one upload works in: the site record in effect for
// a call, and a client carrying the user's stored cookies for the site's host only, with the
// CSRF token read from the site's page.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/site_client.h"

namespace pomex::trackers::impl::avistaz {

inline constexpr std::chrono::seconds kSiteTimeout{40};
// The session page is read only this far; the token must lie within it.
inline constexpr int64_t kSessionPageBytes = 4096;

// What the family's sites differ in beyond their addresses (their SiteAddress rows): the source
// flag of their torrents and their tag ids.
struct familySite {
  std::string_view name;  // the tracker id
  std::string_view sourceFlag;
  std::string_view internalTagID;       // the tag of internal releases
  std::string_view personalReleaseTag;  // the tag of personal releases
};
// The row of CZ or PHD (id trimmed, any case); every other id, the empty one included, gives AZ.
const familySite& familySiteFor(std::string_view tracker);

struct siteDefinition {
  std::string Name;
  std::string BaseURL;
  std::string RequestsURL;
  std::string DefaultAnnounceURL;
  std::string SourceFlag;
  std::string InternalTagID;
  std::string PersonalReleaseTag;
};

// The row of CZ or PHD (id trimmed, any case); every other id gives AZ.
siteDefinition siteFor(std::string_view tracker);
// The record with the `url` setting (trimmed, trailing "/" removed) as its base when set.
siteDefinition applyTrackerConfig(siteDefinition site, const config::TrackerConfig& tc);

struct session {
  httpclient::Client client;
  std::shared_ptr<web::CookieJar> jar;
  std::string token;
};

// Loads the site's cookies into a jar bound to its host and checks them on the torrents page,
// which also gives the CSRF token.
Result<session> newSession(const Context& ctx, std::string_view dbPath, const std::shared_ptr<api::Logger>& logger,
                           const siteDefinition& site);

// A request to the site: the User-Agent and the session's time-out.
// A page of the site read through the session (its User-Agent and time-out), at most maxBytes.
commonhttp::PageFetch sitePage(std::string url, int64_t maxBytes);
httpclient::Request siteRequest(std::string method, std::string url);

}  // namespace pomex::trackers::impl::avistaz
