#include "trackers/impl/fl/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::fl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("FL", dupechecking::newFLHandler);
}

}  // namespace pomex::trackers::impl::fl
