#include "trackers/impl/tvc/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::tvc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("TVC", dupechecking::newTVCHandler);
}

}  // namespace pomex::trackers::impl::tvc
