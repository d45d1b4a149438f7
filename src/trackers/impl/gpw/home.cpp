#include "trackers/impl/gpw/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::gpw {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"GPW", "https://greatposterwall.com", true, ""});
}

}  // namespace pomex::trackers::impl::gpw
