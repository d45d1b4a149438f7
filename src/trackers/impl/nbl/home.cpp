#include "trackers/impl/nbl/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/nbl/dupe.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::nbl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"NBL", "https://nebulance.io", true, ""});
  if (r.torrentSources) r.torrentSources->Register("NBL", {"NBL"});
  if (r.dupeSearches) r.dupeSearches->Register("NBL", NewDupeSearch);
  if (r.metadataPolicies) r.metadataPolicies->Register("NBL", {true, {{"tv", {"tvmaze"}, ""}}});
}

}  // namespace pomex::trackers::impl::nbl
