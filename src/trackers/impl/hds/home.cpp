#include "trackers/impl/hds/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::hds {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("HDS", dupechecking::newHDSHandler);
}

}  // namespace pomex::trackers::impl::hds
