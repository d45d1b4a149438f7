#include "trackers/impl/ff/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::ff {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("FF", dupechecking::newFFHandler);
}

}  // namespace pomex::trackers::impl::ff
