// Test helper: a migrated database with a bootstrapped key file and, when asked, stored ASC
// cookies.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "authmaterial/authmaterial.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::asc::testsupport {

inline std::string DatabaseWithCookies(const testing::TempDir& dir, bool withCookies) {
  std::string db = dir.Join("db.sqlite").string();
  Context ctx;
  auto repo = db::OpenContext(ctx, db);
  EXPECT_TRUE(repo && (*repo)->MigrateContext(ctx) && (*repo)->Close());
  EXPECT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
  if (withCookies) {
    EXPECT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "ASC", {{"session", "s3cr3t"}}));
  }
  return db;
}

}  // namespace pomex::trackers::impl::asc::testsupport
