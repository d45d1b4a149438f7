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
  // Each tracker's site is <id>.example, lower-cased; BAD and NOSITE have none.
  Status Run() {
    return EnsureCookieMigration(&ctx_, repo_->RawDB(), db_, dir_.Join("cookies").string(), &log_,
                                 [](std::string_view tracker) -> std::string {
                                   if (tracker == "NOSITE") return "";
                                   return strings::ToLower(tracker) + ".example";
                                 });
  }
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

// A browser's export placed as a tracker's file holds other sites' cookies: only those of the
// tracker's site (its host, a name below it; never a bare top-level name) are moved, the others are
// named in the log; a file with none of the site's, or for a tracker without a site, stays.
TEST_F(MigrationTest, OnlyTheTrackersOwnSiteCookiesAreMoved) {
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password"));
  dir_.WriteFile("cookies/HDB.txt",
                 "#HttpOnly_.hdb.example\tTRUE\t/\tTRUE\t0\tpass\thp\n"
                 "www.hdb.example\tFALSE\t/\tFALSE\t0\tuid\th1\n"
                 ".example\tTRUE\t/\tFALSE\t0\ttop\tt1\n"
                 "ptp.example\tFALSE\t/\tFALSE\t0\tsession\tzqptpsession\n"
                 ".other.org\tTRUE\t/\tFALSE\t0\t_ga\tzqother\n");
  dir_.WriteFile("cookies/BLU.txt", "ptp.example\tFALSE\t/\tFALSE\t0\tsession\tzqptpsession\n");
  dir_.WriteFile("cookies/NOSITE.txt", "nosite.example\tFALSE\t/\tFALSE\t0\tsid\tn1\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(*LoadTrackerCookieMap(&ctx_, db_, "HDB"), (CookieMap{{"pass", "hp"}, {"uid", "h1"}}));
  // Read for its site, the file left in place gives BLU nothing either.
  auto blu = LoadTrackerHTTPCookies(&ctx_, db_, "BLU", "blu.example");
  EXPECT_TRUE(!blu.has_value() || blu->empty());
  EXPECT_FALSE(Exists("HDB.txt"));
  EXPECT_TRUE(Exists("BLU.txt"));
  EXPECT_TRUE(Exists("NOSITE.txt"));
  const std::string logged = strings::Join(log_.lines, "\n");
  EXPECT_NE(logged.find("cookies: cookies of other sites left out tracker=HDB file=HDB.txt sites=example, other.org, ptp.example"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("zq"), std::string::npos);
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
