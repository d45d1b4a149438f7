#include "trackers/impl/hds/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/hds/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::hds {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"HDS", "https://hd-space.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("HDS", {"HD-Space"});
  if (r.dupeSearches) r.dupeSearches->Register("HDS", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::hds
