#include "trackers/impl/dc/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::dc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"DC", "https://digitalcore.club", true, ""});
}

}  // namespace pomex::trackers::impl::dc
