#include "trackers/impl/unit3d/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::impl::unit3d {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.dupeSearches) r.dupeSearches->RegisterUnit3D(dupechecking::newUnit3DHandler);
}

}  // namespace pomex::trackers::impl::unit3d
