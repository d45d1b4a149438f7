#include "trackers/impl/thr/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::thr {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"THR", "https://www.torrenthr.org", true, ""});
}

}  // namespace pomex::trackers::impl::thr
