#include "trackers/impl/ar/home.h"

namespace pomex::trackers::impl::ar {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::ar
