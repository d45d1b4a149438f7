/*
 * Puts one description through the BBCode dialect registered under "TL" and checks the text that
 * comes out, once a test environment built on RegisterHome has set the site's facts in place.
 */
#include "trackers/impl/tl/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::tl {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(TLHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[center]x[/center][list][*]a[*] b[/list][c]k[/c][hr][img=\"300\"]u[/img]",
       "<center>x</center>\n\u2022 a\n\u2022 bk---[img]u[/img]"},
  };
  services::bbcode::ExpectDialect("TL", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::tl
