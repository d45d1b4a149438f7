#include "trackers/impl/bhd/home.h"

namespace pomex::trackers::impl::bhd {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::bhd
