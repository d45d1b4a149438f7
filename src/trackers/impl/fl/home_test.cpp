/*
 * Checks that the description dialect registered for FL rewrites BBCode as expected.
 */
#include "trackers/impl/fl/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::fl {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(FLHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[spoiler]s[/spoiler][code]c[/code][img=1]u[/img]", "s[quote]c[/quote][img]u[/img]"},
  };
  services::bbcode::ExpectDialect("FL", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::fl
