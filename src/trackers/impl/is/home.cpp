#include "trackers/impl/is/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::is {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"IS", "https://immortalseed.me", true, ""});
}

}  // namespace pomex::trackers::impl::is
