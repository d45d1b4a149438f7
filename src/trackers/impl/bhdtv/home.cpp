#include "trackers/impl/bhdtv/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::bhdtv {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BHDTV", "https://www.bit-hdtv.com", true, ""});
}

}  // namespace pomex::trackers::impl::bhdtv
