#include "trackers/impl/ar/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::ar {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"AR", "https://alpharatio.cc", true, ""});
}

}  // namespace pomex::trackers::impl::ar
