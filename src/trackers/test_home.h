// Runs a test program with one tracker's home registered into the process-wide tables, as the
// program registers every home at start.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "trackers/catalog.h"
#include "trackers/home_registrars.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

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

// Registers only the catalog rows of the listed homes: for the tests of an area that reads which
// trackers exist, their kinds and their order, but none of their other facts.
class catalogTestEnvironment final : public ::testing::Environment {
 public:
  explicit catalogTestEnvironment(std::initializer_list<RegisterHomeFunc> homes) : homes_(homes) {}
  void SetUp() override {
    HomeRegistrars r;
    r.catalog = &Catalog();
    r.unit3dIDs = &unit3dmeta::IDs();
    for (RegisterHomeFunc registerHome : homes_) registerHome(r);
  }

 private:
  std::vector<RegisterHomeFunc> homes_;
};

inline ::testing::Environment* AddCatalogTestEnvironment(std::initializer_list<RegisterHomeFunc> homes) {
  return ::testing::AddGlobalTestEnvironment(new catalogTestEnvironment(homes));
}

}  // namespace pomex::trackers
