#include "trackers/impl/gpw/home.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::gpw {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"GPW", "https://greatposterwall.com", true, ""});
  if (r.torrentSources) r.torrentSources->Register("GPW", {"GreatPosterWall"});
  if (r.imageHosts)
    r.imageHosts->Register("GPW", {.accepted = {"kshare", "pixhost", "pterclub", "ilikeshots", "imgbox"}});
  if (r.dupeSearches) r.dupeSearches->Register("GPW", dupechecking::newGPWHandler);
}

}  // namespace pomex::trackers::impl::gpw
