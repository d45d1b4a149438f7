#include "trackers/impl/bt/home.h"

namespace pomex::trackers::impl::bt {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::bt
