#include "trackers/impl/is/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::is {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(ISHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"a\n\n\n\nb[sup]c[/sup]", "a\n\nb[sup]c[/sup]"},
  };
  services::bbcode::ExpectDialect("is", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::is
