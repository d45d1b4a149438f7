#include "trackers/impl/bjs/home.h"

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bjs {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BJS", "https://bj-share.info", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BJS", {"BJ"});
}

}  // namespace pomex::trackers::impl::bjs
