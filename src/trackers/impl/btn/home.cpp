#include "trackers/impl/btn/home.h"

namespace pomex::trackers::impl::btn {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::btn
