#include "trackers/impl/hdt/home.h"

namespace pomex::trackers::impl::hdt {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::hdt
