/*
 * Runs one bbcode sample through the HDS dialect and expects the right, color, spoiler and
 * untitled hide tags to go while their text stays, and a hide with a title to stay whole.
 */
#include "trackers/impl/hds/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::hds {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(HDSHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[right]r[/right][hide]h[/hide][hide=T]t[/hide][color=red]c[/color][spoiler]s[/spoiler]", "rh[hide=T]tcs"},
  };
  services::bbcode::ExpectDialect("HDS", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::hds
