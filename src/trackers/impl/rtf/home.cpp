#include "trackers/impl/rtf/home.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::rtf {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"RTF", "https://retroflix.club", true, ""});
}

}  // namespace pomex::trackers::impl::rtf
