#include "trackers/impl/gpw/home.h"

namespace pomex::trackers::impl::gpw {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::gpw
