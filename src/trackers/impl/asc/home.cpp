/*
 * Enters ASC in the program's registries: cookie login, site address, torrent source, duplicate
 * search, audio and metadata rules, and client matching.
 */
#include "trackers/impl/asc/home.h"

#include "config/tracker_client_rules.h"
#include "languageutil/audio_policy.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/asc/dupe.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::asc {

// A null registry is passed over, so a caller can fill just the ones it has.
void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("ASC"));
  if (r.sites) r.sites->Register({"ASC", "https://cliente.amigos-share.club", true, ""});
  if (r.torrentSources) r.torrentSources->Register("ASC", {"ASC"});
  // Hands over the function itself; the search is built later, from the dependencies given to it
  // then.
  if (r.dupeSearches) r.dupeSearches->Register("ASC", NewDupeSearch);
  if (r.audioPolicies) r.audioPolicies->Register("ASC", {.anyLanguage = true});
  // Its uploads carry Brazilian-Portuguese provider texts.
  if (r.catalog) r.catalog->Set("ASC", {.ptbrMetadata = true});
  // Leaves out the scheme and the "cliente" label of the address above.
  if (r.clientRules) r.clientRules->Register("ASC", {.urlFragments = {"amigos-share.club"}});
}

}  // namespace pomex::trackers::impl::asc
