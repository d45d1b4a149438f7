#include "trackers/impl/ptp/home.h"

namespace pomex::trackers::impl::ptp {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::ptp
