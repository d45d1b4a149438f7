#include "trackers/impl/unit3d/home.h"

namespace pomex::trackers::impl::unit3d {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::unit3d
