#include "trackers/impl/bt/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::bt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BT", "https://brasiltracker.org", true, ""});
}

}  // namespace pomex::trackers::impl::bt
