#include "trackers/impl/bhdtv/home.h"

namespace pomex::trackers::impl::bhdtv {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::bhdtv
