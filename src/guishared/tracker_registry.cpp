#include "guishared/tracker_registry.h"

#include "base/format.h"
#include "metadata/internal.h"
#include "trackers/impl/btn/adapter.h"
#include "trackers/impl/mtv/adapter.h"
#include "trackerauth/state_store_kit.h"
#include "trackers/impl/ar/adapter.h"
#include "trackers/impl/ptp/adapter.h"
#include "trackers/impl/ant/adapter.h"
#include "trackers/impl/bjs/adapter.h"
#include "trackers/impl/bt/adapter.h"
#include "trackers/impl/gpw/adapter.h"
#include "trackers/impl/nbl/adapter.h"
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
  if (auto st = registry->Register(trackers::impl::mtv::New()); !st)
    return Unexpected(Errorf("trackers: %w", st.error()));
  // AR seals its per-user key in the tracker accounts' auth-state store.
  if (auto st = registry->Register(trackers::impl::ar::New(trackerauth::NewKitAuthStateStore())); !st)
    return Unexpected(Errorf("trackers: %w", st.error()));
  trackers::impl::btn::AdapterOptions btn;
  btn.mixedGroupTags = [](const api::PreparedMetadata& meta) {
    return metadata::DetectSeasonPackGroupTags(meta).Mixed;
  };
  if (auto st = registry->Register(trackers::impl::btn::New(std::move(btn))); !st)
    return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::ptp::New()); !st)
    return Unexpected(Errorf("trackers: %w", st.error()));
  if (auto st = registry->Register(trackers::impl::tvc::New()); !st)
    return Unexpected(Errorf("trackers: %w", st.error()));
  // The form and API-key trackers.
  for (auto def : {trackers::impl::ant::New(), trackers::impl::bjs::New(), trackers::impl::bt::New(),
                   trackers::impl::gpw::New(), trackers::impl::nbl::New()})
    if (auto st = registry->Register(def); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  return registry;
}

}  // namespace pomex::guishared
