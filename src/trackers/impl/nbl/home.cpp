#include "trackers/impl/nbl/home.h"

namespace pomex::trackers::impl::nbl {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::nbl
