// The sites' logins read their addresses from the trackers' homes, and the account specs the
// tests read are the homes' own.
#include <gtest/gtest.h>

#include "config/tracker_settings_rules.h"
#include "trackers/impl/ar/home.h"
#include "trackers/impl/asc/home.h"
#include "trackers/impl/avistaz/home.h"
#include "trackers/impl/bjs/home.h"
#include "trackers/impl/bt/home.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/ff/home.h"
#include "trackers/impl/fl/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/hds/home.h"
#include "trackers/impl/hdt/home.h"
#include "trackers/impl/is/home.h"
#include "trackers/impl/mtv/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/impl/pts/home.h"
#include "trackers/impl/rtf/home.h"
#include "trackers/impl/thr/home.h"
#include "trackers/impl/tl/home.h"
#include "trackers/test_home.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackerauth {
namespace {

// Every home with an account spec registers it; the logins are left to the tests that drive
// them, so a tracker whose login no test registers keeps its stand-in.
class accountSpecsEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    trackers::HomeRegistrars r;
    r.authSpecs = &AccountSpecs();
    // A spec may read the tracker's key where the settings rules place it.
    r.settingsRules = &config::TrackerSettingsRuleTable();
    for (trackers::RegisterHomeFunc home :
         {&trackers::impl::ar::RegisterHome, &trackers::impl::asc::RegisterHome, &trackers::impl::avistaz::RegisterHome,
          &trackers::impl::bjs::RegisterHome, &trackers::impl::bt::RegisterHome, &trackers::impl::btn::RegisterHome,
          &trackers::impl::ff::RegisterHome, &trackers::impl::fl::RegisterHome, &trackers::impl::hdb::RegisterHome,
          &trackers::impl::hds::RegisterHome, &trackers::impl::hdt::RegisterHome, &trackers::impl::is::RegisterHome,
          &trackers::impl::mtv::RegisterHome, &trackers::impl::ptp::RegisterHome, &trackers::impl::pts::RegisterHome,
          &trackers::impl::rtf::RegisterHome, &trackers::impl::thr::RegisterHome, &trackers::impl::tl::RegisterHome})
      home(r);
  }
};

[[maybe_unused]] ::testing::Environment* const kAccountSpecs =
    ::testing::AddGlobalTestEnvironment(new accountSpecsEnvironment);

[[maybe_unused]] ::testing::Environment* const kARHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::ar::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kFFHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::ff::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kFLHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::fl::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kHDBHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::hdb::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kTHRHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::thr::RegisterHome);

}  // namespace
}  // namespace pomex::trackerauth
