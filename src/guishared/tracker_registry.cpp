#include "guishared/tracker_registry.h"

#include "base/format.h"
#include "trackers/impl/ff/adapter.h"
#include "trackers/impl/fl/adapter.h"
#include "trackers/impl/hds/adapter.h"
#include "trackers/impl/hdt/adapter.h"
#include "trackers/impl/is/adapter.h"
#include "trackers/impl/pts/adapter.h"
#include "trackers/impl/thr/adapter.h"
#include "trackers/impl/tvc/adapter.h"
#include "trackers/impl/unit3d/adapter.h"

namespace pomex::guishared {

Result<std::shared_ptr<trackers::Registry>> NewTrackerRegistry() {
  auto registry = trackers::NewRegistry();
  // Each adapter family registers here as it lands, in this order, a failure wrapped as
  // "trackers: %w": unit3d::Register for unit3d::DefaultTrackers(); the single adapters HDB,
  // MTV, ANT, AR, ASC, BHD, BHDTV, BJS, BTN, BT, CZT, DC, FF, FL, GPW, HDS, HDT, IS, NBL, PTP,
  // PTS, RTF, SPD, THR, TL, TVC; azfamily::New for AZ, CZ and PHD.
  POMEX_RETURN_IF_ERROR(trackers::impl::unit3d::Register(registry.get(), trackers::impl::unit3d::DefaultTrackers()));
  if (auto st = registry->Register(trackers::impl::ff::New()); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::fl::New()); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::hds::New()); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::hdt::New()); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::is::New()); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::pts::New()); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::thr::New()); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::tvc::New()); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  return registry;
}

}  // namespace pomex::guishared
