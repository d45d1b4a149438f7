#include "trackers/impl/spd/home.h"

namespace pomex::trackers::impl::spd {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::spd
