#include "cookies/migration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "authmaterial/authmaterial.h"
#include "base/strings.h"
#include "db/repository.h"
#include "testing/temp_dir.h"

namespace pomex::cookies {
namespace {

class Lines : public api::Logger {
 public:
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel, std::string_view m) override { lines.emplace_back(m); }
  std::vector<std::string> lines;
};

class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = db::OpenContext(ctx_, db_);
    ASSERT_TRUE(repo);
    repo_ = *repo;
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
  }
  void TearDown() override { (void)repo_->Close(); }
  Status Run() { return EnsureCookieMigration(&ctx_, repo_->RawDB(), db_, dir_.Join("cookies").string(), &log_); }
  bool Exists(const char* name) { return std::filesystem::exists(dir_.Join(std::string("cookies/") + name)); }

  testing::TempDir dir_;
  std::string db_ = dir_.Join("db.sqlite").string();
  Context ctx_;
  std::shared_ptr<db::SQLiteRepository> repo_;
  Lines log_;
};

TEST_F(MigrationTest, MovesFilesIntoTheStore) {
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password"));
  dir_.WriteFile("cookies/BTN.txt", "btn.example\tFALSE\t/\tFALSE\t0\tsid\tb1\n");
  dir_.WriteFile("cookies/PTP.json", R"({"session":"p1"})");
  dir_.WriteFile("cookies/HDB.TXT", "hdb.example\tFALSE\t/\tFALSE\t0\tuid\th1\n");
  dir_.WriteFile("cookies/BAD.txt", "# only comments\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(*LoadTrackerCookieMap(&ctx_, db_, "BTN"), (CookieMap{{"sid", "b1"}}));
  EXPECT_EQ(*LoadTrackerCookieMap(&ctx_, db_, "PTP"), (CookieMap{{"session", "p1"}}));
  EXPECT_EQ(*LoadTrackerCookieMap(&ctx_, db_, "HDB"), (CookieMap{{"uid", "h1"}}));
  EXPECT_FALSE(Exists("BTN.txt"));
  EXPECT_FALSE(Exists("PTP.json"));
  EXPECT_FALSE(Exists("HDB.TXT"));
  // A file that did not parse is kept, with a warning.
  EXPECT_TRUE(Exists("BAD.txt"));
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_TRUE(strings::HasPrefix(log_.lines[0], "cookies: failed to parse cookie file tracker=BAD file=BAD.txt: "));
}

TEST_F(MigrationTest, NothingWithoutQualifyingFilesOrLogin) {
  dir_.WriteFile("cookies/HDB.TXT", "x");
  dir_.WriteFile("cookies/sub/PTP.txt", "x");
  EXPECT_TRUE(Run());  // upper-case extensions alone do not count
  EXPECT_TRUE(Exists("HDB.TXT"));
  dir_.WriteFile("cookies/BTN.txt", "btn.example\tFALSE\t/\tFALSE\t0\tsid\tb1\n");
  auto st = Run();
  ASSERT_FALSE(st);
  EXPECT_TRUE(errors::Is(st.error(), ErrAuthHelperUnavailable));
  EXPECT_TRUE(Exists("BTN.txt"));
}

}  // namespace
}  // namespace pomex::cookies
