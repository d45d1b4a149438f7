// The settings are validated against image-host facts the trackers would register.
#include "imagehostpolicy/test_policies.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kImageHosts = pomex::imagehostpolicy::AddSamplePoliciesEnvironment();

}  // namespace
