#include "trackers/impl/pts/home.h"

namespace pomex::trackers::impl::pts {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::pts
