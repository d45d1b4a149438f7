#include "trackers/impl/btn/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::btn {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BTN", "https://broadcasthe.net", true, ""});
}

}  // namespace pomex::trackers::impl::btn
