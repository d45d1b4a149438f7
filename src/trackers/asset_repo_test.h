// A migrated SQLite repository in a test's temporary folder, for the asset-resolution tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "db/repository.h"
#include "testing/temp_dir.h"

namespace pomex::trackers {

inline std::shared_ptr<db::SQLiteRepository> openAssetTestRepo(const Context& ctx, const pomex::testing::TempDir& dir) {
  auto opened = db::OpenContext(ctx, dir.Join("db.sqlite").string());
  EXPECT_TRUE(opened.has_value());
  if (!opened) return nullptr;
  EXPECT_TRUE((*opened)->MigrateContext(ctx));
  return *opened;
}

}  // namespace pomex::trackers
