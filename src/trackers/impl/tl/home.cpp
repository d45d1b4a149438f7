#include "trackers/impl/tl/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/tl/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::tl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"TL", "https://www.torrentleech.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("TL", {"torrentleech.org"});
  if (r.dupeSearches) r.dupeSearches->Register("TL", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::tl
