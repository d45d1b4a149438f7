/*
 * Checks the registered description dialect on one text that mixes several tags.
 */
#include "trackers/impl/spd/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::spd {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(SPDHomeTest, DescriptionDialect) {
  // Closing tags vanish without leaving a space, hence "nc"; the spoiler loses its tags but keeps
  // its text, and the image loses its size.
  const services::bbcode::dialectCase cases[] = {
      {"[note]n[/note][code]c[/code][*]item[spoiler=T]s[/spoiler][img=3]u[/img]", "Note: nc\u2022 items[img]u[/img]"},
  };
  services::bbcode::ExpectDialect("SPD", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::spd
