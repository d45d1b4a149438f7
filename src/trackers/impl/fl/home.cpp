#include "trackers/impl/fl/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::fl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"FL", "https://filelist.io", true, ""});
}

}  // namespace pomex::trackers::impl::fl
