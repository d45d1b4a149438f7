// The tracker-data step reads what each tracker's home registers about its lookups, the audio
// policy what the homes register about audio languages, the settings where a key may sit, and
// the catalog which trackers exist and in which order.
#include "config/tracker_settings_rules.h"
#include "languageutil/audio_policy.h"
#include "trackers/catalog.h"
#include "trackers/impl/ant/home.h"
#include "trackers/impl/asc/home.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/bjs/home.h"
#include "trackers/impl/bt/home.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/dc/home.h"
#include "trackers/impl/ff/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/mtv/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/impl/spd/home.h"
#include "trackers/impl/tl/home.h"
#include "trackers/impl/unit3d/home.h"
#include "trackers/trackerdata/test_lookup_homes.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::metadata {
namespace {

[[maybe_unused]] ::testing::Environment* const kHomes = trackers::trackerdata::AddLookupHomesEnvironment();

// Only these tables: the others keep what the tests give them.
class homeTablesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    trackers::HomeRegistrars r;
    r.audioPolicies = &languageutil::AudioPolicies();
    r.settingsRules = &config::TrackerSettingsRuleTable();
    r.catalog = &trackers::Catalog();
    r.unit3dIDs = &trackers::unit3dmeta::IDs();
    namespace impl = trackers::impl;
    for (auto* registerHome :
         {&impl::ant::RegisterHome, &impl::asc::RegisterHome, &impl::bhd::RegisterHome, &impl::bjs::RegisterHome,
          &impl::bt::RegisterHome, &impl::btn::RegisterHome, &impl::dc::RegisterHome, &impl::ff::RegisterHome,
          &impl::hdb::RegisterHome, &impl::mtv::RegisterHome, &impl::ptp::RegisterHome, &impl::spd::RegisterHome,
          &impl::tl::RegisterHome, &impl::unit3d::RegisterHome}) {
      registerHome(r);
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kHomeTables =
    ::testing::AddGlobalTestEnvironment(new homeTablesEnvironment);

}  // namespace
}  // namespace pomex::metadata
