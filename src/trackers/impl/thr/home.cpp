#include "trackers/impl/thr/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::thr {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("THR", dupechecking::newTHRHandler);
}

}  // namespace pomex::trackers::impl::thr
