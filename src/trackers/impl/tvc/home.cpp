#include "trackers/impl/tvc/home.h"

namespace pomex::trackers::impl::tvc {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::tvc
