#include "trackers/impl/asc/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/asc/dupe.h"

namespace pomex::trackers::impl::asc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("ASC", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::asc
