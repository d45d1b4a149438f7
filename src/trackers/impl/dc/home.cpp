#include "trackers/impl/dc/home.h"

namespace pomex::trackers::impl::dc {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::dc
