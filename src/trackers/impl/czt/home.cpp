#include "trackers/impl/czt/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::czt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"CZT", "https://czteam.pro", true, ""});
}

}  // namespace pomex::trackers::impl::czt
