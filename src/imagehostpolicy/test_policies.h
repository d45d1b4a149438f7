// Image-host facts for the tests of areas below the trackers, which cannot link the trackers'
// homes: rows shaped like theirs (an owned host under re-hosting, one that needs an API key, a
// fixed accepted list), registered into the process-wide table before any test runs.
#pragma once

#include <gtest/gtest.h>

#include "imagehostpolicy/imagehostpolicy.h"

namespace pomex::imagehostpolicy {

inline void RegisterSamplePolicies(Registry& r) {
  r.Register("HDB", {.accepted = {"hdb"}, .owned = {"hdb"}, .when = AcceptedWhen::ImageRehost});
  r.Register("THR", {.accepted = {"thr"}, .owned = {"thr"}, .when = AcceptedWhen::ImageAPIKey});
  r.Register("PTP", {.accepted = {"pixhost", "imgbb", "onlyimage", "ptscreens", "passtheimage"}});
}

class samplePoliciesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { RegisterSamplePolicies(Policies()); }
};

// Called from a namespace-scope initialiser of one test file of the program.
inline ::testing::Environment* AddSamplePoliciesEnvironment() {
  return ::testing::AddGlobalTestEnvironment(new samplePoliciesEnvironment);
}

}  // namespace pomex::imagehostpolicy
