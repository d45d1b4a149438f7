#include "trackers/impl/ant/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::ant {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("ANT", dupechecking::newANTHandler);
}

}  // namespace pomex::trackers::impl::ant
