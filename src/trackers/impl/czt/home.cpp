#include "trackers/impl/czt/home.h"

namespace pomex::trackers::impl::czt {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::czt
