#include "trackers/impl/dc/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::dc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("DC", dupechecking::newDCHandler);
}

}  // namespace pomex::trackers::impl::dc
