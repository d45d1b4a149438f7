/*
 * Checks that the BHDTV search succeeds even on empty metadata and returns the manual-check entry
 * together with its note.
 */
#include "trackers/impl/bhdtv/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::bhdtv {
namespace {

using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(BHDTVSearch, ManualCheck) {
  siteFixture fx;
  auto b = fx.search(NewDupeSearch, api::PreparedMetadata{}, "BHDTV");
  // ASSERT ends the test on a wrong count, so entries[0] is not read from an empty list.
  ASSERT_EQ(b->entries.size(), 1u);
  EXPECT_EQ(b->entries[0].Name, "Dupes must be checked Manually");
  EXPECT_EQ(b->notes, std::vector<std::string>{"BHDTV API dupe search is not available; manual check required"});
}

}  // namespace
}  // namespace pomex::trackers::impl::bhdtv
