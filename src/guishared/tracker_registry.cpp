#include "guishared/tracker_registry.h"

#include <initializer_list>
#include <mutex>

#include "base/format.h"
#include "base/json.h"
#include "metadata/internal.h"
#include "metadata/metautil/metautil.h"
#include "metadata/tmdb/client.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/ant/adapter.h"
#include "trackers/impl/ant/home.h"
#include "trackers/impl/ar/adapter.h"
#include "trackers/impl/ar/home.h"
#include "trackers/impl/asc/adapter.h"
#include "trackers/impl/asc/home.h"
#include "trackers/impl/avistaz/adapter.h"
#include "trackers/impl/avistaz/home.h"
#include "trackers/impl/bhd/adapter.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/bhdtv/adapter.h"
#include "trackers/impl/bhdtv/home.h"
#include "trackers/impl/bjs/adapter.h"
#include "trackers/impl/bjs/home.h"
#include "trackers/impl/bt/adapter.h"
#include "trackers/impl/bt/home.h"
#include "trackers/impl/btn/adapter.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/czt/adapter.h"
#include "trackers/impl/czt/home.h"
#include "trackers/impl/dc/adapter.h"
#include "trackers/impl/dc/home.h"
#include "trackers/impl/ff/adapter.h"
#include "trackers/impl/ff/home.h"
#include "trackers/impl/fl/adapter.h"
#include "trackers/impl/fl/home.h"
#include "trackers/impl/gpw/adapter.h"
#include "trackers/impl/gpw/home.h"
#include "trackers/impl/hdb/adapter.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/hds/adapter.h"
#include "trackers/impl/hds/home.h"
#include "trackers/impl/hdt/adapter.h"
#include "trackers/impl/hdt/home.h"
#include "trackers/impl/is/adapter.h"
#include "trackers/impl/is/home.h"
#include "trackers/impl/mtv/adapter.h"
#include "trackers/impl/mtv/home.h"
#include "trackers/impl/nbl/adapter.h"
#include "trackers/impl/nbl/home.h"
#include "trackers/impl/ptp/adapter.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/impl/pts/adapter.h"
#include "trackers/impl/pts/home.h"
#include "trackers/impl/rtf/adapter.h"
#include "trackers/impl/rtf/home.h"
#include "trackers/impl/spd/adapter.h"
#include "trackers/impl/spd/home.h"
#include "trackers/impl/thr/adapter.h"
#include "trackers/impl/thr/home.h"
#include "trackers/impl/tl/adapter.h"
#include "trackers/impl/tl/home.h"
#include "trackers/impl/tvc/adapter.h"
#include "trackers/impl/tvc/home.h"
#include "trackers/impl/unit3d/adapter.h"
#include "trackers/impl/unit3d/home.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"
#include "trackers/trackerauth/state_store_kit.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::guishared {

Result<std::shared_ptr<trackers::Registry>> NewTrackerRegistry() {
  RegisterTrackerHomes();
  auto registry = trackers::NewRegistry();
  // Each adapter family registers here as it lands, in this order, a failure wrapped as
  // "trackers: %w": unit3d::Register for unit3d::DefaultTrackers(); the single adapters HDB,
  // MTV, ANT, AR, ASC, BHD, BHDTV, BJS, BTN, BT, CZT, DC, FF, FL, GPW, HDS, HDT, IS, NBL, PTP,
  // PTS, RTF, SPD, THR, TL, TVC; azfamily::New for AZ, CZ and PHD.
  POMEX_RETURN_IF_ERROR(trackers::impl::unit3d::Register(registry.get(), trackers::impl::unit3d::DefaultTrackers()));
  trackers::impl::btn::AdapterOptions btn;
  btn.mixedGroupTags = [](const api::PreparedMetadata& meta) {
    return metadata::DetectSeasonPackGroupTags(meta).Mixed;
  };
  trackers::impl::asc::AdapterOptions asc;
  asc.genres.translate = [](std::string_view g) { return metadata::metautil::TranslateGenreToPortugueseStrict(g); };
  asc.genres.capitalize = [](std::string_view g) { return metadata::metautil::CapitalizeGenre(g); };
  // A new TMDB client per request, with its default time-out and reply cap, and no logger.
  asc.tmdb = [](const Context& ctx, std::string_view key,
                const trackers::impl::asc::TMDBQuery& q) -> Result<std::string> {
    auto client = metadata::tmdb::NewClient(nullptr, nullptr, key);
    auto answer = client->GetLocalizedData(
        ctx, {q.dataType, q.category, q.id, q.season, q.episode, q.language, q.appendToResponse, q.cachePath});
    if (!answer) return Unexpected(answer.error());
    return json::Marshal(*answer);
  };
  const std::initializer_list<std::shared_ptr<trackers::Definition>> singles = {
      trackers::impl::hdb::New(),
      trackers::impl::mtv::New(),
      trackers::impl::ant::New(),
      // AR seals its per-user key in the tracker accounts' auth-state store.
      trackers::impl::ar::New(trackerauth::NewKitAuthStateStore()),
      trackers::impl::asc::New(std::move(asc)),
      trackers::impl::bhd::New(),
      trackers::impl::bhdtv::New(),
      trackers::impl::bjs::New(),
      trackers::impl::btn::New(std::move(btn)),
      trackers::impl::bt::New(),
      trackers::impl::czt::New(),
      trackers::impl::dc::New(),
      trackers::impl::ff::New(),
      trackers::impl::fl::New(),
      trackers::impl::gpw::New(),
      trackers::impl::hds::New(),
      trackers::impl::hdt::New(),
      trackers::impl::is::New(),
      trackers::impl::nbl::New(),
      trackers::impl::ptp::New(),
      trackers::impl::pts::New(),
      trackers::impl::rtf::New(),
      trackers::impl::spd::New(),
      trackers::impl::thr::New(),
      trackers::impl::tl::New(),
      trackers::impl::tvc::New(),
  };
  for (const auto& def : singles)
    if (auto st = registry->Register(def); !st) return Unexpected(Errorf("trackers: %w", st.error()));
  for (const char* id : {"AZ", "CZ", "PHD"})
    if (auto st = registry->Register(trackers::impl::avistaz::New(id)); !st)
      return Unexpected(Errorf("trackers: %w", st.error()));
  return registry;
}

void RegisterTrackerHomes() {
  static std::once_flag once;
  std::call_once(once, [] {
    trackers::HomeRegistrars r = trackers::ProcessRegistrars();
    r.dupeSearches = &trackers::dupechecking::Searches();
    r.authSpecs = &trackerauth::AccountSpecs();
    r.accountLogins = &trackerauth::AccountLogins();
    r.lookupSources = &trackers::trackerdata::LookupSources();
    trackers::impl::ant::RegisterHome(r);
    trackers::impl::ar::RegisterHome(r);
    trackers::impl::asc::RegisterHome(r);
    trackers::impl::avistaz::RegisterHome(r);
    trackers::impl::bhd::RegisterHome(r);
    trackers::impl::bhdtv::RegisterHome(r);
    trackers::impl::bjs::RegisterHome(r);
    trackers::impl::bt::RegisterHome(r);
    trackers::impl::btn::RegisterHome(r);
    trackers::impl::czt::RegisterHome(r);
    trackers::impl::dc::RegisterHome(r);
    trackers::impl::ff::RegisterHome(r);
    trackers::impl::fl::RegisterHome(r);
    trackers::impl::gpw::RegisterHome(r);
    trackers::impl::hdb::RegisterHome(r);
    trackers::impl::hds::RegisterHome(r);
    trackers::impl::hdt::RegisterHome(r);
    trackers::impl::is::RegisterHome(r);
    trackers::impl::mtv::RegisterHome(r);
    trackers::impl::nbl::RegisterHome(r);
    trackers::impl::ptp::RegisterHome(r);
    trackers::impl::pts::RegisterHome(r);
    trackers::impl::rtf::RegisterHome(r);
    trackers::impl::spd::RegisterHome(r);
    trackers::impl::thr::RegisterHome(r);
    trackers::impl::tl::RegisterHome(r);
    trackers::impl::tvc::RegisterHome(r);
    trackers::impl::unit3d::RegisterHome(r);
  });
}

}  // namespace pomex::guishared
