#include "trackers/impl/is/home.h"

namespace pomex::trackers::impl::is {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::is
