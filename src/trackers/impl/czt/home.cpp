#include "trackers/impl/czt/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::czt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"CZT", "https://czteam.pro", true, ""});
  if (r.torrentSources) r.torrentSources->Register("CZT", {"CzT"});
  if (r.metadataPolicies) r.metadataPolicies->Register("CZT", {false, {{"any", {"imdb_id_only"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("CZT", dupechecking::newCZTHandler);
}

}  // namespace pomex::trackers::impl::czt
