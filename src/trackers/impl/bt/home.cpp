#include "trackers/impl/bt/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/bt/dupe.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BT", "https://brasiltracker.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BT", {"BT"});
  if (r.dupeSearches) r.dupeSearches->Register("BT", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::bt
