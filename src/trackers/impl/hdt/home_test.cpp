#include "trackers/impl/hdt/home.h"

#include <gtest/gtest.h>

#include "trackers/test_home.h"

namespace pomex::trackers::impl::hdt {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

}  // namespace
}  // namespace pomex::trackers::impl::hdt
