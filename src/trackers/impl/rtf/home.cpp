#include "trackers/impl/rtf/home.h"

namespace pomex::trackers::impl::rtf {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::rtf
