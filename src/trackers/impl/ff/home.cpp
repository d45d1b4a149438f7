#include "trackers/impl/ff/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::ff {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"FF", "https://funfile.org", true, ""});
}

}  // namespace pomex::trackers::impl::ff
