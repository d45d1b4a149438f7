#include "trackers/impl/hdt/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/hdt/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::hdt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"HDT", "https://hd-torrents.net", true, ""});
  if (r.torrentSources) r.torrentSources->Register("HDT", {"hd-torrents.net"});
  if (r.dupeSearches) r.dupeSearches->Register("HDT", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::hdt
