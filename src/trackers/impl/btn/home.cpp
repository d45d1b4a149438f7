#include "trackers/impl/btn/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::btn {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("BTN", dupechecking::newBTNHandler);
}

}  // namespace pomex::trackers::impl::btn
