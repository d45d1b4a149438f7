/*
 * Checks FF's description dialect through the registry, using the facts RegisterHome enters in the
 * test environment, so both the conversion and its registration are covered.
 */
#include "trackers/impl/ff/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::ff {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(FFHomeTest, DescriptionDialect) {
  // Each case pairs an input with its expected output. A linked image turns into HTML with width
  // 220 unless it names its own, such as 300; an unlinked image stays BBCode unless it carries a
  // width.
  const services::bbcode::dialectCase cases[] = {
      {"&amp; &lt;b&gt;\r\nx", "& <b>\nx"},
      {"[user]u[/user][h1]T[/h1]\u2022 \u201cq\u201d[hide]h[/hide][spoiler=x]s[/spoiler]", "u[u][b]T[/b][/u]- \"q\"hs"},
      {"[url=https://w.example/p][img]https://i.example/a.png[/img][/url] [img]https://i.example/b.png[/img]",
       "<a href=\"https://w.example/p\" target=\"_blank\"><img src=\"https://i.example/a.png\" width=\"220\"></a> "
       "[img]https://i.example/b.png[/img]"},
      {"[url=https://w.example/p][img=300]https://i.example/a.png[/img][/url][img=100]https://i.example/c.png[/img]",
       "<a href=\"https://w.example/p\" target=\"_blank\"><img src=\"https://i.example/a.png\" width=\"300\"></a>"
       "<img src=\"https://i.example/c.png\" width=\"100\">"},
  };
  services::bbcode::ExpectDialect("FF", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::ff
