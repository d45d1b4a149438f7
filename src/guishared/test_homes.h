// Runs a test program with every tracker's home registered, as the program registers them
// before it reads the settings.
#pragma once

#include <gtest/gtest.h>

#include "guishared/tracker_registry.h"

namespace pomex::guishared {

class trackerHomesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { RegisterTrackerHomes(); }
};

// Called from a namespace-scope initialiser of one test file of the program.
inline ::testing::Environment* AddTrackerHomesTestEnvironment() {
  return ::testing::AddGlobalTestEnvironment(new trackerHomesEnvironment);
}

}  // namespace pomex::guishared
