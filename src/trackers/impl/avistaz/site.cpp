/*
 * Turns a tracker id into a site record and then into a logged-in session. siteFor fills the
 * record from the family table and the shared address list, applyTrackerConfig puts the user's
 * base URL in its place, and newSession loads the cookies for that base's host and reads the CSRF
 * token from the torrents page. The setting has to be applied before newSession, because both the
 * cookie host and the page address come from BaseURL. sitePage and siteRequest give reads and
 * other requests the same User-Agent and time-out.
 */
#include "trackers/impl/avistaz/site.h"

#include <array>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::trackers::impl::avistaz {

namespace kit = commonhttp;

namespace {
// AZ must stay first, because familySiteFor falls back to row 0. Names are upper case to match the
// upper-cased id. The rows last for the whole run, so references to them can be handed out.
constexpr std::array kFamilySites = {
    familySite{"AZ", "AvistaZ", "943", "3773"},
    familySite{"CZ", "CinemaZ", "938", "1594"},
    familySite{"PHD", "PrivateHD", "415", "1448"},
};
}  // namespace

const familySite& familySiteFor(std::string_view tracker) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  for (const auto& row : kFamilySites)
    if (row.name == id) return row;
  return kFamilySites[0];
}

siteDefinition siteFor(std::string_view tracker) {
  const familySite& row = familySiteFor(tracker);
  siteDefinition site;
  site.Name = std::string(row.name);
  // Without an address row BaseURL stays empty, and newSession later fails with an invalid base
  // URL error.
  if (const kit::SiteAddress* addr = kit::Site(row.name)) {
    site.BaseURL = std::string(addr->defaultBase);
    site.DefaultAnnounceURL = std::string(addr->announce);
  }
  site.RequestsURL = site.BaseURL + "/requests";
  site.SourceFlag = std::string(row.sourceFlag);
  site.InternalTagID = std::string(row.internalTagID);
  site.PersonalReleaseTag = std::string(row.personalReleaseTag);
  return site;
}

siteDefinition applyTrackerConfig(siteDefinition site, const config::TrackerConfig& tc) {
  std::string_view url = strings::TrimSpace(tc.URL);
  if (url.empty()) return site;
  site.BaseURL = std::string(strings::TrimRight(url, "/"));
  // RequestsURL was built from the old base, so it has to be rebuilt here. The announce URL keeps
  // its value from the address list.
  site.RequestsURL = site.BaseURL + "/requests";
  return site;
}

httpclient::Request siteRequest(std::string method, std::string url) {
  httpclient::Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.headers.Set("User-Agent", std::string(kit::kDefaultUserAgent));
  req.total_timeout = kSiteTimeout;
  return req;
}

kit::PageFetch sitePage(std::string url, int64_t maxBytes) {
  kit::PageFetch page;
  page.url = std::move(url);
  page.headers.Set("User-Agent", std::string(kit::kDefaultUserAgent));
  page.timeout = kSiteTimeout;
  page.max_bytes = maxBytes;
  return page;
}

Result<session> newSession(const Context& ctx, std::string_view dbPath, const std::shared_ptr<api::Logger>& logger,
                           const siteDefinition& site) {
  const std::string& name = site.Name;
  auto base = web::ParseURL(site.BaseURL);
  if (!base) return Unexpected(Errorf("trackers: %s invalid base URL %q: %w", name, site.BaseURL, base.error()));
  // The cookies are loaded for this host, so a base without one can't give a session.
  std::string host(strings::TrimSpace(base->host));
  if (host.empty())
    return Unexpected(errors::New(Sprintf("trackers: %s invalid base URL %q: missing hostname", name, site.BaseURL)));
  auto cookies =
      kit::CookieSession::Load(ctx, std::make_shared<kit::DatabaseCookieStore>(std::string(dbPath)), name, host);
  if (!cookies) return Unexpected(Errorf("trackers: %s cookies unavailable: %w", name, cookies.error()));

  // The client and the session are given the same jar. The token stays empty until the page below
  // has been read.
  session s{kit::NewSiteClient({.jar = cookies->Jar(), .timeout = kSiteTimeout}), cookies->Jar(), ""};

  auto resp = kit::FetchPage(ctx, sitePage(site.BaseURL + "/torrents", kSessionPageBytes), &s.client);
  if (!resp) return Unexpected(Errorf("trackers: %s cookie validation request: %w", name, resp.error()));
  std::string_view page = resp->body;
  // Caps the text again in case the body is longer than asked for. page is only a view into resp,
  // which must outlive it.
  if (page.size() > static_cast<size_t>(kSessionPageBytes)) page = page.substr(0, kSessionPageBytes);
  // A "page not found" text counts as missing cookies even when the status is 2xx.
  if (resp->status < 200 || resp->status > 299 || strings::Contains(strings::ToLower(page), "page not found"))
    return Unexpected(errors::New(Sprintf("trackers: %s missing valid cookies", name)));
  // Expects name before content, as in name="_token" content="abc", which gives abc.
  static const Regexp tokenPattern = Regexp::MustCompile(R"re(name="_token"\s+content="([^"]+)")re");
  auto m = tokenPattern.FindStringSubmatch(page);
  std::string token = m.size() > 1 ? std::string(strings::TrimSpace(m[1])) : "";
  if (token.empty()) return Unexpected(errors::New(Sprintf("trackers: %s csrf token not found", name)));
  s.token = std::move(token);
  if (logger) logger->Infof("trackers: %s session ready", name);
  return s;
}

}  // namespace pomex::trackers::impl::avistaz
