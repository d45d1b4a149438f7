#include "trackers/impl/tl/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::tl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("TL", dupechecking::newTLHandler);
}

}  // namespace pomex::trackers::impl::tl
