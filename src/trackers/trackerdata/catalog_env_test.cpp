// The tracker data's tests read which trackers the catalog knows, their kinds and the UNIT3D
// sites' addresses, from the homes.
#include "trackers/impl/ant/home.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/impl/unit3d/home.h"
#include "trackers/test_home.h"

namespace pomex::trackers::trackerdata {
namespace {

[[maybe_unused]] ::testing::Environment* const kCatalogRows =
    AddCatalogTestEnvironment({&impl::ant::RegisterHome, &impl::bhd::RegisterHome, &impl::btn::RegisterHome,
                               &impl::hdb::RegisterHome, &impl::ptp::RegisterHome, &impl::unit3d::RegisterHome});

}  // namespace
}  // namespace pomex::trackers::trackerdata
