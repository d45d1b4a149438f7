/*
 * Enters RTF into the registries it is given: authentication, account login, site address, torrent
 * source, duplicate search, catalog and torrent client rules. Each registrar is optional, and a
 * missing one is skipped without affecting the others.
 */
#include "trackers/impl/rtf/home.h"

#include "config/tracker_client_rules.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/rtf/dupe.h"
#include "trackers/impl/rtf/token.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::rtf {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) {
    // The login refreshes the API token; no cookies are kept.
    trackerauth::TrackerSpec spec = trackerauth::CookiesLoginSpec("RTF");
    spec.authKind = "api_key_credential_refresh";
    // The cookie login spec serves as the starting point, so its cookie and credential demands
    // have to be switched off before the API key is asked for.
    spec.cookies = spec.needsCredentials = false;
    spec.apiKey = true;
    r.authSpecs->Register(std::move(spec));
  }
  if (r.accountLogins) r.accountLogins->Register("RTF", ResolveSessionForTrackerAuthLogin);
  if (r.sites) r.sites->Register({"RTF", "https://retroflix.club", true, ""});
  if (r.torrentSources) r.torrentSources->Register("RTF", {"sunshine"});
  if (r.dupeSearches) {
    // The search is passed as a factory for the registry to call, whereas the filter rules are
    // built right here.
    r.dupeSearches->Register("RTF", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("RTF", DupeFilterRules());
  }
  if (r.catalog) r.catalog->Set("RTF", {});
  // Its torrents announce to a peer host; their comments name the site.
  if (r.clientRules)
    r.clientRules->Register("RTF", {.urlFragments = {"peer.retroflix"},
                                    .commentID = config::ClientCommentID{"https://retroflix.club",
                                                                         R"((?i)retroflix\.club/browse/t/(\d+))"}});
}

}  // namespace pomex::trackers::impl::rtf
