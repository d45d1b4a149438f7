#include "config/persistence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "authmaterial/authmaterial.h"
#include "base/strings.h"
#include "config/secrets.h"
#include "services/db/errors.h"
#include "testing/temp_dir.h"

namespace pomex::config {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = services::db::OpenContext(ctx_, db_);
    ASSERT_TRUE(repo) << repo.error().Message();
    repo_ = *repo;
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
  }
  testing::TempDir dir_;
  std::string db_ = dir_.Join("db.sqlite").string();
  Context ctx_;
  std::shared_ptr<services::db::SQLiteRepository> repo_;
};

TEST_F(PersistenceTest, EmptyTableIsNotFound) {
  auto r = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), services::db::ErrNotFound));
  EXPECT_TRUE(r.error().Message().starts_with("config load from database: "));
}

TEST_F(PersistenceTest, RoundTripKeepsNoSecretInTheClear) {
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password"));
  auto cfg = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(cfg);
  cfg->MainSettings.DBPath = db_;
  const std::string api_key = "Zq9ImportedApiKeyValue";
  cfg->Trackers.Trackers.at("BLU").APIKey = api_key;
  cfg->Trackers.Trackers.at("BLU").TorrentClient = "qb";
  cfg->TorrentClients["qb"].QbitURL = "http://h:1";
  ASSERT_TRUE(SaveToDatabase(ctx_, &*cfg, repo_.get()));
  auto back = LoadFromDatabaseWithRepairReport(ctx_, repo_.get());
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->settings.Trackers.Trackers.at("BLU").APIKey, api_key);
  EXPECT_EQ(back->settings.Trackers.Trackers.at("BLU").TorrentClient, "qb");
  EXPECT_EQ(back->settings.TorrentClients.at("qb").QbitURL, "http://h:1");
  EXPECT_FALSE(back->report.Repaired);
  for (const std::string& file : {db_, db_ + "-wal"}) {
    EXPECT_EQ(ReadAll(file).find(api_key), std::string::npos) << file;
  }
}

TEST_F(PersistenceTest, MissingSectionIsBackfilledAndFoldedIds) {
  auto cfg = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(SaveToDatabase(ctx_, &*cfg, repo_.get()));
  ASSERT_TRUE(repo_->RawDB()->Exec(ctx_, "DELETE FROM config_settings WHERE section = 'PostUpload'"));
  auto trackers = json::Value::parse(R"({"DefaultTrackers":[],"PreferredTracker":"","Trackers":{"ptp":{"ApiKey":"x"}}})");
  ASSERT_TRUE(repo_->SaveConfigSection(ctx_, "Trackers", trackers));
  auto r = LoadFromDatabaseWithRepairReport(ctx_, repo_.get());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->report.Repaired);
  EXPECT_NE(std::find(r->report.Sections.begin(), r->report.Sections.end(), "PostUpload"), r->report.Sections.end());
  EXPECT_EQ(r->settings.PostUpload.MaxConcurrentTrackers, 4);
  EXPECT_EQ(r->settings.Trackers.Trackers.at("PTP").PTPAPIKey, "x");
  EXPECT_FALSE(r->settings.Trackers.Trackers.contains("ptp"));

  auto both = json::Value::parse(R"({"Trackers":{"PTP":{},"ptp":{}}})");
  ASSERT_TRUE(repo_->SaveConfigSection(ctx_, "Trackers", both));
  auto dup = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_FALSE(dup);
  EXPECT_TRUE(strings::Contains(dup.error().Message(), "duplicate folded config keys \"PTP\" and \"ptp\" at \"Trackers.Trackers\""))
      << dup.error().Message();
}

}  // namespace
}  // namespace pomex::config

namespace pomex::config {
namespace {

// Without a login file, storing a secret creates generated material instead of storing it in the
// clear; a login created afterwards still opens what was sealed.
TEST_F(PersistenceTest, NoLoginMaterialStillSealsAndUserLoginTakesOver) {
  Config cfg = *LoadEmbeddedDefaultConfig();
  cfg.MainSettings.DBPath = db_;
  const std::string key = "Zq9SecretBeforeAnyLogin";
  cfg.MainSettings.TMDBAPI = key;
  ASSERT_TRUE(SaveToDatabase(ctx_, &cfg, repo_.get()));
  EXPECT_EQ(ReadAll(db_).find(key), std::string::npos);
  EXPECT_EQ(ReadAll(db_ + "-wal").find(key), std::string::npos);
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password"));
  auto back = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->MainSettings.TMDBAPI, key);
}

}  // namespace
}  // namespace pomex::config

namespace pomex::config {
namespace {

TEST_F(PersistenceTest, SaveChosenSectionsOnly) {
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password"));
  Config cfg = *LoadEmbeddedDefaultConfig();
  cfg.MainSettings.DBPath = db_;
  ASSERT_TRUE(SaveToDatabase(ctx_, &cfg, repo_.get()));
  auto stored = json::Value::parse(R"({"DefaultTrackers":[],"PreferredTracker":"","Trackers":{"BLU":{"FutureKnob":1},"GONE":{"URL":"g"}}})");
  ASSERT_TRUE(repo_->SaveConfigSection(ctx_, "Trackers", stored));
  cfg.Trackers.Trackers.at("BLU").APIKey = "Zq9ChosenSectionKey";
  cfg.Logging.Level = "debug";
  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, &cfg, {"trackers", " Trackers ", ""}, repo_.get()));
  auto back = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Trackers.Trackers.at("BLU").APIKey, "Zq9ChosenSectionKey");
  EXPECT_EQ(back->Logging.Level, "info");  // not chosen, not written
  EXPECT_TRUE(back->Trackers.Trackers.contains("GONE"));
  ASSERT_TRUE(back->Trackers.Trackers.at("BLU").Unknown);
  EXPECT_EQ(ReadAll(db_).find("Zq9ChosenSectionKey"), std::string::npos);
  EXPECT_EQ(SaveSectionsToDatabase(ctx_, &cfg, {"nope"}, repo_.get()).error().Message(),
            "config save sections to database: unknown section \"nope\"");
  EXPECT_TRUE(SaveSectionsToDatabase(ctx_, &cfg, {" "}, repo_.get()));
}

}  // namespace
}  // namespace pomex::config
