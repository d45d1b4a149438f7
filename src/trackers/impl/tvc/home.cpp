#include "trackers/impl/tvc/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::tvc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"TVC", "https://tvchaosuk.com", true, ""});
}

}  // namespace pomex::trackers::impl::tvc
