#include "trackers/impl/asc/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::asc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"ASC", "https://cliente.amigos-share.club", true, ""});
}

}  // namespace pomex::trackers::impl::asc
