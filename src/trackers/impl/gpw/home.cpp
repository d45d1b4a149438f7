#include "trackers/impl/gpw/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::gpw {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("GPW", dupechecking::newGPWHandler);
}

}  // namespace pomex::trackers::impl::gpw
