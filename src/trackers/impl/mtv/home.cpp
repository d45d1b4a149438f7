#include "trackers/impl/mtv/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::mtv {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"MTV", "https://www.morethantv.me", true, ""});
}

}  // namespace pomex::trackers::impl::mtv
