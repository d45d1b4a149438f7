// The settings read the rules the trackers would register before anything reads them.
#include "config/test_settings_rules.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kSettingsRules = pomex::config::AddSampleSettingsRulesEnvironment();

}  // namespace
