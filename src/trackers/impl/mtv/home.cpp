#include "trackers/impl/mtv/home.h"

namespace pomex::trackers::impl::mtv {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::mtv
