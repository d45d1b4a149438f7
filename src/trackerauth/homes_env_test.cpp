// The sites' logins read their addresses from the trackers' homes.
#include <gtest/gtest.h>

#include "trackers/impl/ar/home.h"
#include "trackers/impl/ff/home.h"
#include "trackers/impl/fl/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/thr/home.h"
#include "trackers/test_home.h"

namespace pomex::trackerauth {
namespace {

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
