#include "trackers/impl/bhdtv/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::bhdtv {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("BHDTV", dupechecking::newBHDTVHandler);
}

}  // namespace pomex::trackers::impl::bhdtv
