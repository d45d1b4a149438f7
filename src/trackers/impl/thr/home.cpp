#include "trackers/impl/thr/home.h"

namespace pomex::trackers::impl::thr {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::thr
