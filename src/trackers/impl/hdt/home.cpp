#include "trackers/impl/hdt/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::hdt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("HDT"));
  if (r.sites) r.sites->Register({"HDT", "https://hd-torrents.net", true, ""});
  if (r.torrentSources) r.torrentSources->Register("HDT", {"hd-torrents.net"});
  if (r.dupeSearches) r.dupeSearches->Register("HDT", dupechecking::newHDTHandler);
}

}  // namespace pomex::trackers::impl::hdt
