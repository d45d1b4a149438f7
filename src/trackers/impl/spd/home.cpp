#include "trackers/impl/spd/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::spd {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"SPD", "https://speedapp.io", true, ""});
}

}  // namespace pomex::trackers::impl::spd
