#include "trackers/impl/bhd/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::bhd {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BHD", "https://beyond-hd.me", true, ""});
}

}  // namespace pomex::trackers::impl::bhd
