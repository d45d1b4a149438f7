/*
 * Checks THR's description dialect by looking it up under the tracker's name, after the test
 * environment has been given RegisterHome. The single case covers named and bare spoilers, a code
 * block and an NFO block that is already hidden.
 */
#include "trackers/impl/thr/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::thr {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(THRHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[spoiler=T]a[/spoiler][spoiler]b[/spoiler][code]c[/code][hide=Scene NFO:][pre]nfo[/pre][/hide]",
       "[hide=T]a[/hide][hide]b[/hide][pre]c[/pre][hide=Scene NFO:][pre][align=left]nfo[/align][/pre][/hide]"},
  };
  services::bbcode::ExpectDialect("THR", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::thr
