#include "trackers/home_registrars.h"

#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers {

HomeRegistrars ProcessRegistrars() {
  HomeRegistrars r;
  r.sites = &impl::commonhttp::Sites();
  return r;
}

}  // namespace pomex::trackers
