#include "trackers/impl/fl/home.h"

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::fl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"FL", "https://filelist.io", true, ""});
  if (r.torrentSources) r.torrentSources->Register("FL", {"FL"});
}

}  // namespace pomex::trackers::impl::fl
