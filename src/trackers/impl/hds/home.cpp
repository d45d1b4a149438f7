#include "trackers/impl/hds/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::hds {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"HDS", "https://hd-space.org", true, ""});
}

}  // namespace pomex::trackers::impl::hds
