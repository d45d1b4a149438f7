// A data root for the tests: a migrated database, optional login material, raw reads of the
// database files and a settings root pointing at it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "authmaterial/authmaterial.h"
#include "base/context.h"
#include "config/config.h"
#include "db/repository.h"
#include "testing/temp_dir.h"
#include "trackers/home_registrars.h"
#include "trackers/impl/ar/home.h"
#include "trackers/impl/ff/home.h"
#include "trackers/impl/fl/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/thr/home.h"
#include "trackers/test_home.h"
#include "trackers/trackerauth/adapters.h"

namespace pomex::trackerauth {

// The logins of the sites this area's tests drive, registered by their homes as the composition
// root has them register.
inline void RegisterSiteLogins() {
  trackers::HomeRegistrars r;
  r.accountLogins = &AccountLogins();
  for (trackers::RegisterHomeFunc home :
       {&trackers::impl::ar::RegisterHome, &trackers::impl::ff::RegisterHome, &trackers::impl::fl::RegisterHome,
        &trackers::impl::hdb::RegisterHome, &trackers::impl::thr::RegisterHome})
    home(r);
}

class AuthEnvTest : public ::testing::Test {
 public:
  void SetUp() override {
    RegisterSiteLogins();
    auto repo = db::OpenContext(ctx, db);
    ASSERT_TRUE(repo) << repo.error().Message();
    ASSERT_TRUE((*repo)->MigrateContext(ctx));
    ASSERT_TRUE((*repo)->Close());
    cfg.MainSettings.DBPath = db;
  }
  void Login(const char* password = "a long enough password") {
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", password));
  }
  // Every byte of the database and its write-ahead log.
  std::string RawDatabase() const {
    std::string all;
    for (const std::string& f : {db, db + "-wal"}) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }
  config::TrackerConfig& Tracker(const std::string& key) { return cfg.Trackers.Trackers[key]; }

  testing::TempDir dir;
  std::string db = dir.Join("db.sqlite").string();
  Context ctx;
  config::Config cfg;
};

}  // namespace pomex::trackerauth
