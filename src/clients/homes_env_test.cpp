// The search reads what the trackers' homes register about finding their torrents in a client.
#include <gtest/gtest.h>

#include "config/tracker_client_rules.h"
#include "trackers/home_registrars.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/mtv/home.h"

namespace pomex::clients {
namespace {

// Only the search's table: the other tables keep what the tests give them.
class clientRuleHomesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    trackers::HomeRegistrars r;
    r.clientRules = &config::TrackerClientRuleTable();
    trackers::impl::btn::RegisterHome(r);
    trackers::impl::mtv::RegisterHome(r);
  }
};

[[maybe_unused]] ::testing::Environment* const kHomes =
    ::testing::AddGlobalTestEnvironment(new clientRuleHomesEnvironment);

}  // namespace
}  // namespace pomex::clients
