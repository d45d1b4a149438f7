// The tracker-data step reads what each tracker's home registers about its lookups.
#include <gtest/gtest.h>

#include "trackers/home_registrars.h"
#include "trackers/impl/ant/home.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::metadata {
namespace {

class lookupSourcesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    trackers::HomeRegistrars r;
    r.lookupSources = &trackers::trackerdata::LookupSources();
    for (auto* registerHome : {&trackers::impl::ant::RegisterHome, &trackers::impl::bhd::RegisterHome,
                               &trackers::impl::btn::RegisterHome, &trackers::impl::hdb::RegisterHome,
                               &trackers::impl::ptp::RegisterHome}) {
      registerHome(r);
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kHomes =
    ::testing::AddGlobalTestEnvironment(new lookupSourcesEnvironment);

}  // namespace
}  // namespace pomex::metadata
