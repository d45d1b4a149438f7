#include "trackers/impl/rtf/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::rtf {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->Register("RTF", dupechecking::newRTFHandler);
}

}  // namespace pomex::trackers::impl::rtf
