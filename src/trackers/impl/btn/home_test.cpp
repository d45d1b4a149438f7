#include "trackers/impl/btn/home.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/secrets.h"
#include "config/tracker_defaults.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::btn {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

// The settings keep the site's key where older settings left it, and seal its site address.
TEST(BTNHome, SettingsRules) {
  config::Config cfg;
  cfg.Metadata.BTNAPI = " old ";
  cfg.Trackers.Trackers["btn"].URL = "https://broadcasthe.net/?key";
  cfg.Trackers.Trackers["PTP"].URL = "https://passthepopcorn.me";
  EXPECT_EQ(config::ResolveTrackerAPIToken(cfg, "BTN"), "old");
  ASSERT_TRUE(config::MergeMissingTrackerDefaults(&cfg));
  EXPECT_EQ(cfg.Trackers.Trackers.at("btn").APIKey, "old") << "the key joins the entry under its alias";
  EXPECT_EQ(cfg.Metadata.BTNAPI, "");
  std::set<std::string> urls;
  ASSERT_TRUE(config::walkSecretFields(&cfg, [&](const std::string& path, std::string&) -> Status {
    if (path.ends_with(".URL")) urls.insert(path);
    return {};
  }));
  EXPECT_EQ(urls, std::set<std::string>{"Trackers.btn.URL"});
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
