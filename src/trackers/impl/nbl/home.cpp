#include "trackers/impl/nbl/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::nbl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("NBL", dupechecking::newNBLHandler);
}

}  // namespace pomex::trackers::impl::nbl
