#include "trackers/impl/gpw/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/gpw/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::gpw {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"GPW", "https://greatposterwall.com", true, ""});
  if (r.torrentSources) r.torrentSources->Register("GPW", {"GreatPosterWall"});
  if (r.dupeSearches) r.dupeSearches->Register("GPW", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::gpw
