#include "trackers/impl/bt/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::bt {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("BT", dupechecking::newBTHandler);
}

}  // namespace pomex::trackers::impl::bt
