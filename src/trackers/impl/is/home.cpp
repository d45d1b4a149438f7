#include "trackers/impl/is/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::is {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("IS", dupechecking::newISHandler);
}

}  // namespace pomex::trackers::impl::is
