/*
 * Registers TVC's facts through a global test environment and checks the BBCode dialect on them.
 */
#include "trackers/impl/tvc/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::tvc {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

// Two conversions work on one text here, and the spoiler keeps the title of the hide tag.
TEST(TVCHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[pre]p[/pre][hide=T]h[/hide]", "[code]p[/code][spoiler=T]h[/spoiler]"},
  };
  services::bbcode::ExpectDialect("TVC", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::tvc
