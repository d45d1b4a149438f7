/*
 * Enters CZT under one key into the registries for sites, torrent sources, duplicate searches,
 * metadata policies, the catalog, settings rules and client rules, skipping each registry whose
 * pointer is null.
 */
#include "trackers/impl/czt/home.h"

#include "config/tracker_client_rules.h"
#include "config/tracker_settings_rules.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/czt/dupe.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::czt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"CZT", "https://czteam.pro", true, ""});
  if (r.torrentSources) r.torrentSources->Register("CZT", {"CzT"});
  // Passes the function itself; the handler is built only when it is called with its dependencies.
  if (r.dupeSearches) r.dupeSearches->Register("CZT", NewDupeSearch);
  if (r.metadataPolicies) r.metadataPolicies->Register("CZT", {false, {{"any", {"imdb_id_only"}, ""}}});
  if (r.catalog) r.catalog->Set("CZT", {});
  // The settings keep no site address, key or announce address for it.
  if (r.settingsRules) r.settingsRules->Register("CZT", {.keepsNoAddressOrKey = true});
  if (r.clientRules) r.clientRules->Register("CZT", {.urlFragments = {"tracker.czteam.club"}});
}

}  // namespace pomex::trackers::impl::czt
