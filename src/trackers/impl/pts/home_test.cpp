/*
 * Installs the PTS registration as a test environment and checks the description dialect found
 * under the tracker's name.
 */
#include "trackers/impl/pts/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::pts {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

// Alignment and superscript tags go but their text stays, while the centred NFO block goes with
// its content.
TEST(PTSHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[align=right]a[/align=right][/align][sup]s[/sup]"
       "[center][spoiler=Scene NFO:][code]nfo[/code][/spoiler][/center]end",
       "asend"},
  };
  services::bbcode::ExpectDialect("PTS", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::pts
