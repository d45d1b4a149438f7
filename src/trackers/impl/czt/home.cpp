#include "trackers/impl/czt/home.h"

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
  if (r.dupeSearches) r.dupeSearches->Register("CZT", NewDupeSearch);
  if (r.metadataPolicies) r.metadataPolicies->Register("CZT", {false, {{"any", {"imdb_id_only"}, ""}}});
  if (r.catalog) r.catalog->Set("CZT", {});
}

}  // namespace pomex::trackers::impl::czt
