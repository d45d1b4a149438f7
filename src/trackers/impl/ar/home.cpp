#include "trackers/impl/ar/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::ar {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("AR", dupechecking::newARHandler);
}

}  // namespace pomex::trackers::impl::ar
