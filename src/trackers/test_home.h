// Runs a test program with one tracker's home registered into the process-wide tables, as the
// program registers every home at start.
#pragma once

#include <gtest/gtest.h>

#include "trackers/home_registrars.h"

namespace pomex::trackers {

using RegisterHomeFunc = void (*)(const HomeRegistrars&);

class homeTestEnvironment final : public ::testing::Environment {
 public:
  explicit homeTestEnvironment(RegisterHomeFunc registerHome) : registerHome_(registerHome) {}
  void SetUp() override { registerHome_(ProcessRegistrars()); }

 private:
  RegisterHomeFunc registerHome_;
};

// Called from a namespace-scope initialiser of the tracker's home_test.cpp.
inline ::testing::Environment* AddHomeTestEnvironment(RegisterHomeFunc registerHome) {
  return ::testing::AddGlobalTestEnvironment(new homeTestEnvironment(registerHome));
}

}  // namespace pomex::trackers
