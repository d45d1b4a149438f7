#include "trackers/impl/hdt/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::hdt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"HDT", "https://hd-torrents.net", true, ""});
}

}  // namespace pomex::trackers::impl::hdt
