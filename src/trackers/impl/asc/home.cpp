#include "trackers/impl/asc/home.h"

namespace pomex::trackers::impl::asc {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::asc
