#include "trackers/impl/avistaz/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::avistaz {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) {
    r.dupeSearches->Register("AZ", dupechecking::newAZHandler);
    r.dupeSearches->Register("CZ", dupechecking::newCZHandler);
    r.dupeSearches->Register("PHD", dupechecking::newPHDHandler);
  }
}

}  // namespace pomex::trackers::impl::avistaz
