#include "trackers/impl/fl/home.h"

namespace pomex::trackers::impl::fl {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::fl
