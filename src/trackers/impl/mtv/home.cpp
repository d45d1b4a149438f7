#include "trackers/impl/mtv/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::mtv {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("MTV", dupechecking::newMTVHandler);
}

}  // namespace pomex::trackers::impl::mtv
