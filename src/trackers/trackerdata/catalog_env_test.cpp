// The tracker data's tests read which trackers the catalog knows, and their kinds, from the homes.
#include "trackers/impl/ant/home.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/test_home.h"

namespace pomex::trackers::trackerdata {
namespace {

[[maybe_unused]] ::testing::Environment* const kCatalogRows =
    AddCatalogTestEnvironment({&impl::ant::RegisterHome, &impl::bhd::RegisterHome, &impl::btn::RegisterHome,
                               &impl::hdb::RegisterHome, &impl::ptp::RegisterHome});

}  // namespace
}  // namespace pomex::trackers::trackerdata
