#include "trackers/impl/hdb/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::hdb {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("HDB", dupechecking::newHDBHandler);
}

}  // namespace pomex::trackers::impl::hdb
