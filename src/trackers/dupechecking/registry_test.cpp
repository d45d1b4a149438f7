/*
 * Checks which ids end up with a search when the catalog, the settings and a registration are
 * combined, and how filter rules are stored and replaced. Both tests use a local registry, so
 * nothing they register reaches the one the service reads.
 */
#include "trackers/dupechecking/registry.h"

#include <gtest/gtest.h>

#include "httpclient/client.h"
#include "trackers/impl/unit3d/dupe.h"
#include "trackers/trackerdata/client.h"

namespace pomex::trackers::dupechecking {
namespace {

TEST(Registry, CatalogFixedAndConfigured) {
  config::Config cfg;
  cfg.Trackers.Trackers["acm"].APIKey = "k";
  // The blanks and lower case check the normalizing: the search must appear under CUSTOM. An API
  // key and an announce address without login fields are what admit it.
  auto& custom = cfg.Trackers.Trackers[" custom "];
  custom.APIKey = "k";
  custom.AnnounceURL = "https://custom.example/announce/x";
  auto& other = cfg.Trackers.Trackers["OTHER"];
  other.APIKey = "k";
  other.AnnounceURL = "https://other.example/announce/x";
  // The passkey is the one difference in kind from the custom entry, and it alone makes
  // looksUnit3D refuse this tracker.
  other.Passkey = "p";
  HandlerDeps deps;
  deps.cfg = cfg;
  deps.logger = std::make_shared<api::NopLogger>();
  deps.http = std::make_shared<httpclient::Client>();
  trackers::trackerdata::ClientOptions opts;
  opts.http = deps.http;
  deps.tracker = std::make_shared<trackers::trackerdata::Client>(cfg, deps.logger, opts);
  SearchRegistry registry;
  registry.RegisterUnit3D(impl::unit3d::NewDupeSearch);
  HandlerMap handlers = buildHandlersFrom(registry, deps);
  ASSERT_TRUE(handlers.contains("ACM"));
  ASSERT_TRUE(handlers.contains("BLU"));
  EXPECT_EQ(handlers.at("ACM"), handlers.at("BLU"));  // one shared UNIT3D value
  EXPECT_TRUE(handlers.contains("CUSTOM"));
  EXPECT_FALSE(handlers.contains("OTHER"));
  EXPECT_FALSE(handlers.contains("acm"));
  EXPECT_FALSE(handlers.contains("MANUAL"));
}

// Filter rules are kept per tracker id (trimmed, upper case); a later registration replaces the
// earlier one, and an id without rules gets the defaults.
TEST(Registry, FilterRulesByTracker) {
  SearchRegistry registry;
  FilterRules rules;
  rules.sizeIsDupe = true;
  registry.RegisterFilterRules(" tst ", rules);
  EXPECT_TRUE(registry.FilterRulesOf("TST").sizeIsDupe);
  EXPECT_TRUE(registry.FilterRulesOf("tst").sizeIsDupe);
  FilterRules other = registry.FilterRulesOf("OTHER");
  EXPECT_FALSE(other.sizeIsDupe);
  EXPECT_TRUE(other.dvdAgainstHD);
  EXPECT_FALSE(other.exactName);
  // The second registration swaps the whole rule set instead of merging: sizeIsDupe goes back to
  // false while singleByGroup becomes true.
  rules.sizeIsDupe = false;
  rules.singleByGroup = true;
  registry.RegisterFilterRules("TST", rules);
  EXPECT_FALSE(registry.FilterRulesOf("TST").sizeIsDupe);
  EXPECT_TRUE(registry.FilterRulesOf("TST").singleByGroup);
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
