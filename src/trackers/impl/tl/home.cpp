#include "trackers/impl/tl/home.h"

namespace pomex::trackers::impl::tl {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::tl
