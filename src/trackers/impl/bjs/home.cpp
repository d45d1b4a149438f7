#include "trackers/impl/bjs/home.h"

namespace pomex::trackers::impl::bjs {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::bjs
