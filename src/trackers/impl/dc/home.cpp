#include "trackers/impl/dc/home.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::dc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"DC", "https://digitalcore.club", true, ""});
  if (r.torrentSources) r.torrentSources->Register("DC", {"DigitalCore.club"});
  if (r.imageHosts)
    r.imageHosts->Register("DC", {.accepted = {"imgbox", "imgbb", "bhd", "imgur", "postimg", "sharex"}});
  if (r.dupeSearches) r.dupeSearches->Register("DC", dupechecking::newDCHandler);
}

}  // namespace pomex::trackers::impl::dc
