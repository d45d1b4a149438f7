#include "trackers/impl/czt/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::czt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("CZT", dupechecking::newCZTHandler);
}

}  // namespace pomex::trackers::impl::czt
