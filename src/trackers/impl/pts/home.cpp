#include "trackers/impl/pts/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::pts {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"PTS", "https://www.ptskit.org", true, ""});
}

}  // namespace pomex::trackers::impl::pts
