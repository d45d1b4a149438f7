#include "trackers/impl/ptp/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::ptp {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("PTP", dupechecking::newPTPHandler);
}

}  // namespace pomex::trackers::impl::ptp
