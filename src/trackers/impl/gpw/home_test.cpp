#include "trackers/impl/gpw/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::gpw {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(GPWHomeTest, DescriptionDialect) {
  const services::bbcode::dialectCase cases[] = {
      {"[left]x[/left][sub]y[/sub]", "[align=left]x[/align]y"},
  };
  services::bbcode::ExpectDialect("GPW", cases);
}

}  // namespace
}  // namespace pomex::trackers::impl::gpw
