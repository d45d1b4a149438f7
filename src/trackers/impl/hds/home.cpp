#include "trackers/impl/hds/home.h"

namespace pomex::trackers::impl::hds {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::hds
