#include "trackers/impl/bt/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::bt {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(BTHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[img=500]u[/img][list]x[/list]", "[img]u[/img]x"},
  };
  services::bbcode::ExpectDialect("BT", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::bt
