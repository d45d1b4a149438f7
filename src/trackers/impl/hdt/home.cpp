#include "trackers/impl/hdt/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::hdt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("HDT", dupechecking::newHDTHandler);
}

}  // namespace pomex::trackers::impl::hdt
