#include "trackers/impl/ar/home.h"

#include "config/tracker_client_rules.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/ar/dupe.h"
#include "trackers/impl/ar/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::ar {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) {
    trackerauth::TrackerSpec spec = trackerauth::CookiesLoginSpec("AR");
    spec.authStateKey = kAuthStateKey;
    spec.legacyAuthFile = kLegacyAuthFile;
    r.authSpecs->Register(std::move(spec));
  }
  if (r.accountLogins) r.accountLogins->Register("AR", ResolveSessionForTrackerAuthLogin);
  if (r.sites) r.sites->Register({"AR", "https://alpharatio.cc", true, ""});
  if (r.torrentSources) r.torrentSources->Register("AR", {"AlphaRatio"});
  if (r.dupeSearches) {
    r.dupeSearches->Register("AR", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("AR", DupeFilterRules());
  }
  if (r.metadataPolicies)
    r.metadataPolicies->Register(
        "AR", {true, {{"movie", {"tmdb", "imdb"}, ""}, {"tv", {"tmdb", "imdb", "tvdb"}, ""}, {"any", {"poster"}, ""}}});
  if (r.catalog) r.catalog->Set("AR", {});
  if (r.clientRules) r.clientRules->Register("AR", {.urlFragments = {"tracker.alpharatio"}});
}

}  // namespace pomex::trackers::impl::ar
