#include "trackers/impl/bhd/home.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhd {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BHD", "https://beyond-hd.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BHD", {"BHD"});
  if (r.imageHosts) r.imageHosts->Register("BHD", {.accepted = {"imgbox", "imgbb", "pixhost", "bhd", "bam"}});
  if (r.metadataPolicies) r.metadataPolicies->Register("BHD", {true, {{"movie", {"imdb"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("BHD", dupechecking::newBHDHandler);
}

}  // namespace pomex::trackers::impl::bhd
