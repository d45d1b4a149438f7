#include "trackers/impl/tvc/home.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::tvc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"TVC", "https://tvchaosuk.com", true, ""});
  if (r.torrentSources) r.torrentSources->Register("TVC", {"TVCHAOS"});
  if (r.imageHosts) r.imageHosts->Register("TVC", {.accepted = {"imgbb", "imgbox", "pixhost", "bam", "onlyimage"}});
  if (r.metadataPolicies) r.metadataPolicies->Register("TVC", {true, {{"any", {"tmdb", "imdb"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("TVC", dupechecking::newTVCHandler);
}

}  // namespace pomex::trackers::impl::tvc
