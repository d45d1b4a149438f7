// The facts the trackers' homes register, read back through the shared tables they fill.
#include "guishared/tracker_registry.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/config.h"
#include "trackers/catalog.h"
#include "trackers/impl/commonhttp/sites.h"

namespace pomex::guishared {
namespace {

class TrackerHomesTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTrackerHomes(); }
};

// The kit's site table sits below the settings and is filled by the trackers' homes; it must say
// what the default settings say, and know every tracker of the catalog.
TEST_F(TrackerHomesTest, KitSiteTableAgreesWithTheDefaultSettings) {
  auto cfg = config::LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  for (const std::string& id : trackers::KnownTrackers()) {
    if (id == "MANUAL") continue;
    SCOPED_TRACE(id);
    const trackers::impl::commonhttp::SiteAddress* site = trackers::impl::commonhttp::Site(id);
    ASSERT_NE(site, nullptr);
    auto it = cfg->Trackers.Trackers.find(id);
    if (it == cfg->Trackers.Trackers.end() || strings::TrimSpace(it->second.URL).empty()) continue;
    EXPECT_EQ(site->defaultBase, strings::TrimSuffix(strings::TrimSpace(it->second.URL), "/"));
  }
}

}  // namespace
}  // namespace pomex::guishared
