#include "trackers/impl/ff/home.h"

namespace pomex::trackers::impl::ff {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::ff
