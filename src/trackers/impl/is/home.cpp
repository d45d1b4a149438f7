#include "trackers/impl/is/home.h"

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::is {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"IS", "https://immortalseed.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("IS", {"https://immortalseed.me"});
}

}  // namespace pomex::trackers::impl::is
