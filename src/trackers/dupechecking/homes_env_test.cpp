// The searches read the sites' addresses from the trackers' homes.
#include <gtest/gtest.h>

#include "trackers/impl/mtv/home.h"
#include "trackers/test_home.h"

namespace pomex::trackers::dupechecking {
namespace {

[[maybe_unused]] ::testing::Environment* const kMTVHome =
    trackers::AddHomeTestEnvironment(&trackers::impl::mtv::RegisterHome);

}  // namespace
}  // namespace pomex::trackers::dupechecking
