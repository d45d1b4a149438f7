// The search reads what the trackers' homes register about finding their torrents in a client,
// and the catalog's order of the trackers.
#include <gtest/gtest.h>

#include "config/tracker_client_rules.h"
#include "trackers/catalog.h"
#include "trackers/home_registrars.h"
#include "trackers/impl/ant/home.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/mtv/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/impl/unit3d/home.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::clients {
namespace {

// Only the search's table: the other tables keep what the tests give them.
class clientRuleHomesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    trackers::HomeRegistrars r;
    r.clientRules = &config::TrackerClientRuleTable();
    r.catalog = &trackers::Catalog();
    r.unit3dIDs = &trackers::unit3dmeta::IDs();
    namespace impl = trackers::impl;
    for (auto* registerHome :
         {&impl::ant::RegisterHome, &impl::bhd::RegisterHome, &impl::btn::RegisterHome, &impl::hdb::RegisterHome,
          &impl::mtv::RegisterHome, &impl::ptp::RegisterHome, &impl::unit3d::RegisterHome}) {
      registerHome(r);
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kHomes =
    ::testing::AddGlobalTestEnvironment(new clientRuleHomesEnvironment);

}  // namespace
}  // namespace pomex::clients
