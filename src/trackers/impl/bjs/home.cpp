#include "trackers/impl/bjs/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::bjs {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("BJS", dupechecking::newBJSHandler);
}

}  // namespace pomex::trackers::impl::bjs
