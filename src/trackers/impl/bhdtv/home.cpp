/*
 * Enters BHDTV in the registries the caller supplies, which covers its site, torrent source,
 * duplicate search and catalog entry.
 */
#include "trackers/impl/bhdtv/home.h"

#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/bhdtv/dupe.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhdtv {

void RegisterHome(const trackers::HomeRegistrars& r) {
  // A registrar may be null; it is then skipped and the others are still filled.
  if (r.sites) r.sites->Register({"BHDTV", "https://www.bit-hdtv.com", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BHDTV", {"BIT-HDTV", "", true});
  if (r.dupeSearches) r.dupeSearches->Register("BHDTV", NewDupeSearch);
  if (r.catalog) r.catalog->Set("BHDTV", {});
}

}  // namespace pomex::trackers::impl::bhdtv
