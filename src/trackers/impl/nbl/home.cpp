#include "trackers/impl/nbl/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::nbl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"NBL", "https://nebulance.io", true, ""});
}

}  // namespace pomex::trackers::impl::nbl
