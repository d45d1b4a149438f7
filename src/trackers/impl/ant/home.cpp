#include "trackers/impl/ant/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::ant {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"ANT", "https://anthelion.me", true, ""});
}

}  // namespace pomex::trackers::impl::ant
