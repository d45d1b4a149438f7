#include "trackers/impl/is/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/is/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::is {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"IS", "https://immortalseed.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("IS", {"https://immortalseed.me"});
  if (r.dupeSearches) r.dupeSearches->Register("IS", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::is
