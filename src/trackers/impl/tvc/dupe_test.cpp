/*
 * Checks which of the two skip reasons a TVC dupe search gives, by running its handler through the
 * shared site fixture.
 */
#include "trackers/impl/tvc/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::tvc {
namespace {

using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(TVCSearch, SkipReasons) {
  siteFixture fx;
  struct Case {
    const char* res;
    const char* type;
    const char* disc;
    const char* reason;
  };
  // The first three rows each meet one condition alone, so resolution, type or disc is shown to be
  // enough by itself. "remux" in small letters shows that the type is compared without regard to
  // case.
  const std::vector<Case> cases = {
      {"2160p", "", "", "skip: TVC disallows UHD/disc/remux content"},
      {"1080p", "remux", "", "skip: TVC disallows UHD/disc/remux content"},
      {"1080p", "", "BDMV", "skip: TVC disallows UHD/disc/remux content"},
      {"1080p", "REMUX ", "", "skip: TVC dupe search currently unavailable; manual check required"},
      {"1080p", "WEBDL", "", "skip: TVC dupe search currently unavailable; manual check required"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.Release.Resolution = c.res;
    m.Type = c.type;
    m.DiscType = c.disc;
    EXPECT_EQ(fx.search(NewDupeSearch, m, "TVC")->notes, std::vector<std::string>{c.reason}) << c.res << c.type;
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::tvc
