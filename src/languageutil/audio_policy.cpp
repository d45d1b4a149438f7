/*
 * Keeps the shared audio policy table in a function-local static, built on first use.
 */
#include "languageutil/audio_policy.h"

namespace pomex::languageutil {

AudioPolicyRegistry& AudioPolicies() {
  static AudioPolicyRegistry registry;
  return registry;
}

}  // namespace pomex::languageutil
