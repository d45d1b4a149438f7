// The owned hosts the service scopes, and the accepted hosts of the trackers it re-hosts for,
// come from those trackers' homes.
#include <gtest/gtest.h>

#include "trackers/impl/hdb/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/impl/thr/home.h"
#include "trackers/impl/unit3d/home.h"
#include "trackers/test_home.h"

namespace pomex::imagehosting {
namespace {

[[maybe_unused]] ::testing::Environment* const kHDBHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::hdb::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kPTPHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::ptp::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kTHRHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::thr::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kUNIT3DHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::unit3d::RegisterHome);

}  // namespace
}  // namespace pomex::imagehosting
