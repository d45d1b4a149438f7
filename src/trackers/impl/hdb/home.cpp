#include "trackers/impl/hdb/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::hdb {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"HDB", "https://hdbits.org", true, ""});
}

}  // namespace pomex::trackers::impl::hdb
