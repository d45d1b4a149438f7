/*
 * Builds the registry on first use, so trackers can register early.
 */
#include "config/tracker_settings_rules.h"

namespace pomex::config {

TrackerSettingsRuleRegistry& TrackerSettingsRuleTable() {
  static TrackerSettingsRuleRegistry registry;
  return registry;
}

}  // namespace pomex::config
