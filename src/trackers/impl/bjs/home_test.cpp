/*
 * Checks the description dialect under its registered id, with RegisterHome hooked in as a test
 * environment before the cases run.
 */
#include "trackers/impl/bjs/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::bjs {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(BJSHomeTest, DescriptionDialect) {
  // One input covers four rewrites: titled spoiler, plain spoiler, image width and right
  // alignment.
  const services::bbcode::dialectCase cases[] = {
      {"[spoiler=T]a[/spoiler][spoiler]b[/spoiler][img width=3]u[/img][right]r[/right]",
       "[hide=T]a[/hide][hide]b[/hide][img]u[/img][align=right]r[/align]"},
  };
  services::bbcode::ExpectDialect("BJS", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::bjs
