#include "guishared/cookie_migration.h"
#include "trackers/impl/commonhttp/sites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "authmaterial/authmaterial.h"
#include "cookies/store.h"
#include "core/core.h"
#include "guishared/wiring.h"
#include "core/test_fakes.h"
#include "testing/temp_dir.h"

namespace pomex::guishared {
namespace {

using namespace core::testfakes;

// BTN's cookie, for the host its site is reached at: the move keeps a file's cookies for that site.
void writeLegacyCookie(const pomex::testing::TempDataRoot& root) {
  std::ofstream(root.Subdir("cookies") / "BTN.txt")
      << trackers::impl::commonhttp::CookieHost("BTN", "") << "\tFALSE\t/\tFALSE\t0\tsid\tb1\n";
}

// A core that opens the database itself through the program's wiring.
Result<std::shared_ptr<core::Core>> build(const pomex::testing::TempDataRoot& root, bool skip,
                                          std::shared_ptr<api::Logger> log) {
  core::CoreOptions opts;
  opts.Config = core::ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = NewServiceFactory();
  opts.Logger = std::move(log);
  opts.SkipCookieMigration = skip;
  return core::NewWithContext(Context::Background(), opts);
}

TEST(CoreCookieMigrationTest, ConstructionMovesLegacyFilesUnlessSkipped) {
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipped" : "migrated");
    pomex::testing::TempDataRoot root;
    const std::string db = root.DBPath().string();
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
    writeLegacyCookie(root);
    auto core = build(root, skip, nullptr);
    ASSERT_TRUE(core) << core.error().Message();
    ASSERT_TRUE((*core)->Close());
    const bool file_left = std::filesystem::exists(root.Root() / "cookies" / "BTN.txt");
    EXPECT_EQ(file_left, skip);
    // Loading falls back to the legacy files, so the store is only checked once they are gone.
    if (!skip) {
      Context ctx;
      auto stored = cookies::LoadTrackerCookieMap(&ctx, db, "BTN");
      ASSERT_TRUE(stored) << stored.error().Message();
      EXPECT_EQ(*stored, (cookies::CookieMap{{"sid", "b1"}}));
    }
  }
}

// Without login material the cookies cannot be encrypted: the files stay and the core is still built.
TEST(CoreCookieMigrationTest, MissingLoginMaterialKeepsFilesAndBuildsTheCore) {
  pomex::testing::TempDataRoot root;
  writeLegacyCookie(root);
  auto log = std::make_shared<RecordingLogger>();
  auto core = build(root, false, log);
  ASSERT_TRUE(core) << core.error().Message();
  EXPECT_TRUE((*core)->Close());
  EXPECT_TRUE(std::filesystem::exists(root.Root() / "cookies" / "BTN.txt"));
  EXPECT_FALSE(log->Has(api::LogLevel::kError, "cookie"));
}

TEST(CoreCookieMigrationTest, RequiresADatabaseHandle) {
  RecordingLogger log;
  Context ctx;
  auto st = migrateLegacyCookies(&ctx, nullptr, "/nonexistent/db.sqlite", log, config::Config{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "database connection is required for cookie migration");
}

}  // namespace
}  // namespace pomex::guishared
