#include "trackers/impl/bhdtv/home.h"

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhdtv {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BHDTV", "https://www.bit-hdtv.com", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BHDTV", {"BIT-HDTV", "", true});
}

}  // namespace pomex::trackers::impl::bhdtv
