#include "trackers/impl/tl/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::tl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"TL", "https://www.torrentleech.org", true, ""});
}

}  // namespace pomex::trackers::impl::tl
