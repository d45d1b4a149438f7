/*
 * Builds the registry on first use, so registration at program start finds it ready.
 */
#include "config/tracker_client_rules.h"

namespace pomex::config {

TrackerClientRuleRegistry& TrackerClientRuleTable() {
  static TrackerClientRuleRegistry registry;
  return registry;
}

}  // namespace pomex::config
