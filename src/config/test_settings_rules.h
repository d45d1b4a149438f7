// Settings rules for the tests of areas below the trackers, which cannot link the trackers' homes:
// rows shaped like BTN's (a key older settings kept in the metadata section, a site address that
// carries the user's key) and CZT's (entries that keep no address or key), registered into the
// process-wide table before any test runs.
#pragma once

#include <gtest/gtest.h>

#include "config/tracker_settings_rules.h"

namespace pomex::config {

inline void RegisterSampleSettingsRules(TrackerSettingsRuleRegistry& r) {
  r.Register("BTN", {.metadataAPIKey = &MetadataConfig::BTNAPI, .urlIsSecret = true});
  r.Register("CZT", {.keepsNoAddressOrKey = true});
}

class sampleSettingsRulesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { RegisterSampleSettingsRules(TrackerSettingsRuleTable()); }
};

// Called from a namespace-scope initialiser of one test file of the program.
inline ::testing::Environment* AddSampleSettingsRulesEnvironment() {
  return ::testing::AddGlobalTestEnvironment(new sampleSettingsRulesEnvironment);
}

}  // namespace pomex::config
