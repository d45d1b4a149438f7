#include "trackers/impl/ant/home.h"

namespace pomex::trackers::impl::ant {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::ant
