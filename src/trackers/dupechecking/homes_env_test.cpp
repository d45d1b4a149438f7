// The searches read the sites' addresses, and the filter the trackers' rules, from the trackers'
// homes, registered as the program registers them at start.
#include <gtest/gtest.h>

#include "trackers/dupechecking/registry.h"
#include "trackers/home_registrars.h"
#include "trackers/impl/ant/home.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/mtv/home.h"
#include "trackers/impl/unit3d/home.h"

namespace pomex::trackers::dupechecking {
namespace {

class homesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    HomeRegistrars r = ProcessRegistrars();
    r.dupeSearches = &Searches();
    for (auto registerHome :
         {&impl::ant::RegisterHome, &impl::bhd::RegisterHome, &impl::mtv::RegisterHome, &impl::unit3d::RegisterHome}) {
      registerHome(r);
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kHomes = ::testing::AddGlobalTestEnvironment(new homesEnvironment);

}  // namespace
}  // namespace pomex::trackers::dupechecking
