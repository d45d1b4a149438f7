#include "trackers/impl/ptp/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::ptp {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"PTP", "https://passthepopcorn.me", true, ""});
}

}  // namespace pomex::trackers::impl::ptp
