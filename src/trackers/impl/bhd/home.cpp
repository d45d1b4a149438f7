#include "trackers/impl/bhd/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::bhd {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("BHD", dupechecking::newBHDHandler);
}

}  // namespace pomex::trackers::impl::bhd
