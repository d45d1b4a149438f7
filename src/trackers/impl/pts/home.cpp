#include "trackers/impl/pts/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::pts {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("PTS", dupechecking::newPTSHandler);
}

}  // namespace pomex::trackers::impl::pts
