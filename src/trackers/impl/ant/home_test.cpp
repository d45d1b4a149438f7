/*
 * Checks the BBCode dialect that RegisterHome registers for ANT on small inputs.
 */
#include "trackers/impl/ant/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::ant {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(ANTHomeTest, DescriptionDialect) {
  // Whitespace alone must become an empty text; the second input covers centring, image sizes,
  // superscript, subscript and lists at once.
  const services::bbcode::dialectCase cases[] = {
      {" \r\n\r\n ", ""},
      {"[center]x[/center][img=300]u[/img][sup]1[/sup][sub]2[/sub][list]l[/list]",
       "[align=center]x[/align][img]u[/img]12l"},
  };
  services::bbcode::ExpectDialect("ANT", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::ant
