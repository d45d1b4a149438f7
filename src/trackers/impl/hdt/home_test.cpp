/*
 * Runs one sample through the dialect registered for HDT: spoiler tags become hide tags, list tags
 * go while their content stays, and right and hide tags pass through unchanged.
 */
#include "trackers/impl/hdt/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::hdt {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(HDTHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[right]r[/right][spoiler]s[/spoiler][hide]h[/hide][list]l[/list]",
       "[right]r[/right][hide]s[/hide][hide]h[/hide]l"},
  };
  services::bbcode::ExpectDialect("HDT", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::hdt
