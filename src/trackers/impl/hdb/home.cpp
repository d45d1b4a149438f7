#include "trackers/impl/hdb/home.h"

namespace pomex::trackers::impl::hdb {

void RegisterHome(const trackers::HomeRegistrars& r) { (void)r; }

}  // namespace pomex::trackers::impl::hdb
