#include "trackers/impl/czt/home.h"

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::czt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"CZT", "https://czteam.pro", true, ""});
  if (r.torrentSources) r.torrentSources->Register("CZT", {"CzT"});
}

}  // namespace pomex::trackers::impl::czt
