// Runs a test program with the lookups of the trackers' homes registered, as the program
// registers every home at start (the composition fills this table; ProcessRegistrars cannot).
#pragma once

#include <gtest/gtest.h>

#include "config/tracker_settings_rules.h"
#include "trackers/home_registrars.h"
#include "trackers/impl/ant/home.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::trackerdata {

class lookupHomesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    HomeRegistrars r;
    r.lookupSources = &LookupSources();
    // A lookup may read its key where the tracker's settings rules place it.
    r.settingsRules = &config::TrackerSettingsRuleTable();
    for (auto* registerHome : {&impl::ant::RegisterHome, &impl::bhd::RegisterHome, &impl::btn::RegisterHome,
                               &impl::hdb::RegisterHome, &impl::ptp::RegisterHome}) {
      registerHome(r);
    }
  }
};

// Called from a namespace-scope initialiser of one test file of the program.
inline ::testing::Environment* AddLookupHomesEnvironment() {
  return ::testing::AddGlobalTestEnvironment(new lookupHomesEnvironment);
}

}  // namespace pomex::trackers::trackerdata
