#include "trackers/impl/bjs/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::bjs {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BJS", "https://bj-share.info", true, ""});
}

}  // namespace pomex::trackers::impl::bjs
