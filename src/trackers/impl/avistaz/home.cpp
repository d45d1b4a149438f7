#include "trackers/impl/avistaz/home.h"

namespace pomex::trackers::impl::avistaz {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::avistaz
