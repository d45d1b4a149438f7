#include "config/persistence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "authmaterial/authmaterial.h"
#include "base/strings.h"
#include "config/secrets.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"
#include "base/error.h"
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
    auto repo = db::OpenContext(ctx_, db_);
    ASSERT_TRUE(repo) << repo.error().Message();
    repo_ = *repo;
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
  }
  testing::TempDir dir_;
  std::string db_ = dir_.Join("db.sqlite").string();
  Context ctx_;
  std::shared_ptr<db::SQLiteRepository> repo_;
};

TEST_F(PersistenceTest, EmptyTableIsNotFound) {
  auto r = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), ErrNotFound));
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

// The settings in use hand their secret values to the masking layer as they are saved and loaded,
// so that a site echoing one never shows it; a value the user replaced is no longer held, and
// settings read from elsewhere (a file, the front end) are held apart from those in use.
TEST_F(PersistenceTest, SavedAndLoadedSecretsAreHeldForMasking) {
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password"));
  auto cfg = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(cfg);
  cfg->MainSettings.DBPath = db_;
  cfg->Trackers.Trackers.at("BLU").APIKey = "zqsavedkey0001";
  cfg->TorrentClients["qb"].QbitPass = "zqclientpw0001";
  ASSERT_TRUE(SaveToDatabase(ctx_, &*cfg, repo_.get()));
  EXPECT_EQ(redaction::RedactValue("echo zqsavedkey0001 zqclientpw0001"), "echo [REDACTED] [REDACTED]");

  redaction::ForgetSecretValues(kHeldSettingsSource);
  EXPECT_EQ(redaction::RedactValue("echo zqsavedkey0001"), "echo zqsavedkey0001");
  auto loaded = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(redaction::RedactValue("echo zqsavedkey0001 zqclientpw0001"), "echo [REDACTED] [REDACTED]");

  loaded->Trackers.Trackers.at("BLU").APIKey = "zqreplaced0001";
  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, &*loaded, {"trackers"}, repo_.get()));
  EXPECT_EQ(redaction::RedactValue("echo zqsavedkey0001 zqreplaced0001 zqclientpw0001"),
            "echo zqsavedkey0001 [REDACTED] [REDACTED]");

  Config other = cloneConfig(*loaded);
  other.Trackers.Trackers.at("BLU").APIKey = "zqimported0001";
  ASSERT_TRUE(DecryptImportedConfigSecrets(&other));
  EXPECT_EQ(redaction::RedactValue("echo zqreplaced0001 zqimported0001"), "echo [REDACTED] [REDACTED]");
  redaction::ForgetSecretValues(kHeldSettingsSource);
  redaction::ForgetSecretValues(kHeldImportedSettingsSource);
}

// What the settings hold for masking are the secrets in effect: those given through the
// environment too, an announce passkey on its own and a name with its password as one
// credential. User names and login questions are masked under their key words only, so a release
// group or a folder named like the user reads whole.
TEST(HeldSettingsTest, TheSecretsInEffectAndNoNames) {
  testing::ScopedEnv tmdb("ZQ_DEFAULT_TMDB_API", "zqenvtmdb0001");
  testing::ScopedEnv sonarr("ZQ_SONARR_API_KEY_2", "zqenvsonarr01");
  testing::ScopedEnv radarr("ZQ_RADARR_API_KEY", "zqenvradarr01");
  auto cfg = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(cfg);
  TrackerConfig& blu = cfg->Trackers.Trackers.at("BLU");
  blu.Username = "bobthebuilder";
  blu.Password = "zqpw";
  blu.AnnounceURL = "https://t.example/zqpasskey0123/announce";
  blu.LoginQuestion = "What was the name of your first pet";
  cfg->TorrentClients["qb"].QbitUser = "qbadminuser";
  cfg->TorrentClients["qb"].QbitPass = "zqqbpass0001";
  HoldSettingsSecrets(*cfg);
  struct Case {
    std::string_view name, in, want;
  };
  const Case cases[] = {
      {"keys given through the environment", "echo zqenvtmdb0001 zqenvsonarr01 zqenvradarr01",
       "echo [REDACTED] [REDACTED] [REDACTED]"},
      {"the passkey alone", "<p>your key zqpasskey0123</p>", "<p>your key [REDACTED]</p>"},
      {"a short password in its Basic credential", "X: Ym9idGhlYnVpbGRlcjp6cXB3", "X: [REDACTED]"},
      {"the client password", "pw zqqbpass0001", "pw [REDACTED]"},
      {"a release group like the user", "Movie.2020.1080p.x264-bobthebuilder.mkv",
       "Movie.2020.1080p.x264-bobthebuilder.mkv"},
      {"an address with the user", "POST https://t.example/api/bobthebuilder/upload",
       "POST https://t.example/api/bobthebuilder/upload"},
      {"the client user", "client qbadminuser: add torrent", "client qbadminuser: add torrent"},
      {"the login question", "asked: What was the name of your first pet", "asked: What was the name of your first pet"},
      {"a user name under its key word", "login username=bobthebuilder", "login username=[REDACTED]"},
  };
  for (const Case& c : cases) EXPECT_EQ(redaction::RedactValue(c.in), c.want) << c.name;
  redaction::ForgetSecretValues(kHeldSettingsSource);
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

namespace pomex::config {
namespace {

class StoredMergeTest : public PersistenceTest {
 protected:
  // Saves the defaults, then replaces one row with the given JSON text.
  void StoreDefaultsWithRow(const std::string& section, const std::string& row_json) {
    Config cfg = *LoadEmbeddedDefaultConfig();
    cfg.TorrentClients.clear();
    ASSERT_TRUE(SaveToDatabase(ctx_, &cfg, repo_.get()));
    ASSERT_TRUE(repo_->SaveConfigSection(ctx_, section, json::Value::parse(row_json)));
  }
  static bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }
};

TEST_F(StoredMergeTest, TrackerEntryCases) {
  struct Case {
    std::string name;
    std::string trackers_row;  // the "Trackers" object of the stored section
    std::string want_ptp_key;
    bool want_trackers_section;
    std::vector<std::string> want_dropped;
  };
  const std::vector<Case> cases = {
      {"twin discarded when the allowed one holds a value", R"({"PTP":{"APIKey":"old","ApiKey":"new"}})", "new", true,
       {"Trackers.Trackers.PTP.APIKey"}},
      {"twin kept and carried over when the allowed one is empty", R"({"PTP":{"APIKey":"old","ApiKey":""}})", "old", true,
       {}},
      {"empty disallowed twin beside an empty allowed one", R"({"PTP":{"APIKey":"","ApiKey":""}})", "", true, {}},
      {"lone disallowed twin is carried over", R"({"PTP":{"APIKey":"old"}})", "old", true, {}},
      {"field spelling folded onto the model's", R"({"PTP":{"apikey":"v"}})", "v", true, {}},
      {"id spelling folded onto the default id", R"({"ptp":{"ApiKey":"w"}})", "w", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreDefaultsWithRow("Trackers", R"({"DefaultTrackers":[],"PreferredTracker":"","Trackers":)" + c.trackers_row + "}");
    auto r = LoadFromDatabaseWithRepairReport(ctx_, repo_.get());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->settings.Trackers.Trackers.at("PTP").PTPAPIKey, c.want_ptp_key);
    EXPECT_EQ(Has(r->report.Sections, "Trackers"), c.want_trackers_section);
    EXPECT_EQ(r->report.Dropped, c.want_dropped);
    EXPECT_FALSE(r->settings.Trackers.Trackers.contains("ptp"));
  }
}

TEST_F(StoredMergeTest, UnknownTrackerAndClientAreTakenOverUnmarked) {
  Config cfg = *LoadEmbeddedDefaultConfig();
  cfg.TorrentClients.clear();
  ASSERT_TRUE(SaveToDatabase(ctx_, &cfg, repo_.get()));
  json::Value row;
  ASSERT_TRUE(repo_->LoadConfigSection(ctx_, "Trackers", row));
  row["Trackers"]["ZZNEW"] = json::Value::parse(R"({"URL":"https://zz.example"})");
  ASSERT_TRUE(repo_->SaveConfigSection(ctx_, "Trackers", row));
  ASSERT_TRUE(repo_->SaveConfigSection(ctx_, "TorrentClients", json::Value::parse(R"({"mine":{"QbitURL":"http://h:2"}})")));
  for (const char* other : {"cookies_encryption_salt", "cookies_encryption_auth_state", "log_exclusions"}) {
    ASSERT_TRUE(repo_->SaveConfigSection(ctx_, other, json::Value::parse(R"({"x":1})")));
  }
  auto r = LoadFromDatabaseWithRepairReport(ctx_, repo_.get());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->settings.Trackers.Trackers.contains("ZZNEW"));
  ASSERT_EQ(r->settings.TorrentClients.size(), 1u);
  EXPECT_EQ(r->settings.TorrentClients.at("mine").QbitURL, "http://h:2");
  EXPECT_FALSE(r->report.Repaired);
  EXPECT_TRUE(r->report.Sections.empty());
  auto flagged = LoadFromDatabaseWithDefaultBackfill(ctx_, repo_.get());
  ASSERT_TRUE(flagged);
  EXPECT_FALSE(flagged->second);
}

TEST_F(StoredMergeTest, SectionLevelRepairs) {
  struct Case {
    std::string section, row;
    bool want_repaired;
    std::vector<std::string> want_sections, want_dropped;
  };
  const std::vector<Case> cases = {
      {"MainSettings", R"("not an object")", true, {}, {"MainSettings"}},
      {"Logging", R"({})", true, {"Logging"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    StoreDefaultsWithRow(c.section, c.row);
    auto r = LoadFromDatabaseWithRepairReport(ctx_, repo_.get());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->report.Repaired, c.want_repaired);
    EXPECT_EQ(r->report.Sections, c.want_sections);
    EXPECT_EQ(r->report.Dropped, c.want_dropped);
  }
  StoreDefaultsWithRow("Logging", R"({})");
  auto flagged = LoadFromDatabaseWithDefaultBackfill(ctx_, repo_.get());
  ASSERT_TRUE(flagged);
  EXPECT_TRUE(flagged->second);
  EXPECT_EQ(flagged->first.Logging.Level, LoadEmbeddedDefaultConfig()->Logging.Level);
}

TEST_F(StoredMergeTest, ScalarOfTheWrongKindFailsTheLoad) {
  StoreDefaultsWithRow("PostUpload", R"({"MaxConcurrentTrackers":"four"})");
  auto r = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("config load from database: unmarshal merged defaults: "))
      << r.error().Message();
}

TEST_F(StoredMergeTest, SaveSectionsKeepsStoredValuesUnderFoldedSpellings) {
  Config cfg = *LoadEmbeddedDefaultConfig();
  StoreDefaultsWithRow("Trackers",
                       R"({"DefaultTrackers":[],"PreferredTracker":"","Trackers":{"ptp":{"FutureKnob":7,"APIKey":"stale","ApiKey":"kept"}}})");
  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, &cfg, {"Trackers"}, repo_.get()));
  json::Value row;
  ASSERT_TRUE(repo_->LoadConfigSection(ctx_, "Trackers", row));
  const auto& trackers = row["Trackers"];
  EXPECT_FALSE(trackers.contains("ptp")) << trackers.dump();
  ASSERT_TRUE(trackers.contains("PTP"));
  EXPECT_EQ(trackers["PTP"].value("FutureKnob", 0), 7);
  EXPECT_FALSE(trackers["PTP"].contains("APIKey")) << trackers["PTP"].dump();
}

TEST_F(StoredMergeTest, EmptyTwinDoesNotLoseTheKeyOnWriteBack) {
  StoreDefaultsWithRow("Trackers",
                       R"({"DefaultTrackers":[],"PreferredTracker":"","Trackers":{"PTP":{"ApiKey":"","APIKey":"Zq9KeptKey"}}})");
  auto r = LoadFromDatabaseWithRepairReport(ctx_, repo_.get());
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->settings.Trackers.Trackers.at("PTP").PTPAPIKey, "Zq9KeptKey");
  ASSERT_TRUE(SaveSectionsToDatabase(ctx_, &r->settings, {"Trackers"}, repo_.get()));
  auto again = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->Trackers.Trackers.at("PTP").PTPAPIKey, "Zq9KeptKey");
}

TEST_F(PersistenceTest, NamedRowRoundTripAndErrors) {
  const json::Value value = json::Value::parse(R"(["a","b"])");
  ASSERT_TRUE(SaveSectionToDatabase(ctx_, "log_exclusions", &value, repo_.get()));
  json::Value back;
  ASSERT_TRUE(LoadSectionFromDatabase(ctx_, "log_exclusions", &back, repo_.get()));
  EXPECT_EQ(back, value);

  auto missing = LoadSectionFromDatabase(ctx_, "absent", &back, repo_.get());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), ErrNotFound));
  EXPECT_TRUE(missing.error().Message().starts_with("config load section absent from database: "));

  struct Case {
    Status got;
    std::string want;
  };
  const std::vector<Case> cases = {
      {SaveSectionToDatabase(ctx_, "", &value, repo_.get()), "config save section: empty section name"},
      {LoadSectionFromDatabase(ctx_, "", &back, repo_.get()), "config load section: empty section name"},
      {SaveSectionToDatabase(ctx_, "x", &value, nullptr), "config save section: nil repository"},
      {LoadSectionFromDatabase(ctx_, "x", &back, nullptr), "config load section: nil repository"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error().Message(), c.want);
  }
  EXPECT_TRUE(errors::Is(SaveSectionToDatabase(ctx_, "x", nullptr, repo_.get()).error(), ErrInvalidInput));
  EXPECT_TRUE(errors::Is(LoadSectionFromDatabase(ctx_, "x", nullptr, repo_.get()).error(), ErrInvalidInput));
}

}  // namespace
}  // namespace pomex::config

namespace pomex::config {
namespace {

TEST_F(StoredMergeTest, FoldedFieldTwinsInOneEntryFailTheLoad) {
  StoreDefaultsWithRow("Trackers",
                       R"({"DefaultTrackers":[],"PreferredTracker":"","Trackers":{"PTP":{"APIUser":"a","ApiUser":"b"}}})");
  auto r = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "config load from database: merge stored config: duplicate folded config keys \"APIUser\" and \"ApiUser\" at "
            "\"Trackers.Trackers.PTP\"");
}

// A field the tracker does not use, without a twin, is loaded; saves keep any such field that holds
// a value (a passkey is stored sealed, as every secret is, and opens again).
TEST_F(StoredMergeTest, DisallowedFieldWithoutTwinSurvivesLoadAndSave) {
  StoreDefaultsWithRow("Trackers",
                       R"({"DefaultTrackers":[],"PreferredTracker":"","Trackers":{"PTP":{"Passkey":"pk"}}})");
  auto r = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Trackers.Trackers.at("PTP").Passkey, "pk");
  ASSERT_TRUE(SaveToDatabase(ctx_, &*r, repo_.get()));
  json::Value row;
  ASSERT_TRUE(repo_->LoadConfigSection(ctx_, "Trackers", row));
  EXPECT_TRUE(IsSecretEnvelope(row["Trackers"]["PTP"].value("Passkey", ""))) << row["Trackers"]["PTP"].dump();
  auto back = LoadFromDatabase(ctx_, repo_.get());
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Trackers.Trackers.at("PTP").Passkey, "pk");
}

}  // namespace
}  // namespace pomex::config

namespace pomex::config {
namespace {

// A password written into a client's address is not left there unsealed: stored, it is sealed as
// the password (or dropped where a password is set), and the address reads back without it, the
// same whether the address came from a read settings text or was set on the record.
TEST_F(PersistenceTest, AddressWithAPasswordIsSealedAsThePassword) {
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password"));
  struct Case {
    std::string name;
    std::string url, user, pass;  // as given
    std::string wantURL, wantUser, wantPass;
  };
  const Case cases[] = {
      {"into empty fields", "http://admin:zq%40addrpw01@127.0.0.1:8080/", "", "", "http://127.0.0.1:8080/", "admin",
       "zq@addrpw01"},
      {"no scheme", "admin:zqaddrpw02@127.0.0.1", "", "", "http://127.0.0.1", "admin", "zqaddrpw02"},
      {"fields set: theirs log in", "http://other:zqaddrpw03@h:1", "me", "zqfieldpw03", "http://h:1", "me",
       "zqfieldpw03"},
      {"a user name alone stays", "http://admin@h:1", "", "", "http://admin@h:1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool readFromText : {false, true}) {
      auto cfg = LoadEmbeddedDefaultConfig();
      ASSERT_TRUE(cfg);
      cfg->MainSettings.DBPath = db_;
      TorrentClientConfig& qb = cfg->TorrentClients["qbittorrent"];
      qb = {};
      qb.QbitURL = c.url;
      qb.QbitUser = c.user;
      qb.QbitPass = c.pass;
      if (readFromText) {
        auto text = MarshalYAML(*cfg);
        ASSERT_TRUE(text);
        Config read;
        ASSERT_TRUE(UnmarshalYAML(*text, read));
        EXPECT_EQ(read.TorrentClients.at("qbittorrent").QbitURL, c.wantURL);
        EXPECT_EQ(read.addressLoginMoves.size(), c.wantURL != c.url ? 1u : 0u);
        read.MainSettings.DBPath = db_;
        *cfg = std::move(read);
      }
      ASSERT_TRUE(SaveToDatabase(ctx_, &*cfg, repo_.get()));
      auto back = LoadFromDatabase(ctx_, repo_.get());
      ASSERT_TRUE(back) << back.error().Message();
      const TorrentClientConfig& got = back->TorrentClients.at("qbittorrent");
      EXPECT_EQ(got.QbitURL, c.wantURL);
      EXPECT_EQ(got.QbitUser, c.wantUser);
      EXPECT_EQ(got.QbitPass, c.wantPass);
      const std::string raw = ReadAll(db_) + ReadAll(db_ + "-wal");
      for (const std::string_view secret : {"zqaddrpw", "zq@addrpw", "zq%40addrpw", "zqfieldpw"}) {
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
      }
    }
  }
}

}  // namespace
}  // namespace pomex::config

namespace pomex::config {
namespace {

// The start-up repair writes back the sections a load repaired. Settings that name no database,
// or another one, are sealed with the login material beside the database being written, so the
// tracker key is sealed in every row written and opens again after each write.
TEST_F(PersistenceTest, RepairWriteBackKeepsTheKeySealedAtEveryWrite) {
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password"));
  const std::string key = "Zq9RepairWriteBackKey";
  struct Case {
    std::string name;
    std::string storedDBPath;  // what the settings' own main_settings.db_path says
  } cases[] = {
      {"no database path", ""},
      {"this database", db_},
      {"another database", (dir_.Join("elsewhere") / "other.sqlite").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(repo_->RawDB()->Exec(ctx_, "DELETE FROM config_settings"));
    auto row = [&](const std::string& section) {
      json::Value v;
      EXPECT_TRUE(repo_->LoadConfigSection(ctx_, section, v)) << section;
      return v;
    };
    // Read from the database between the writes: the row holds an envelope, the files no clear key.
    auto expectSealed = [&](const std::string& when) {
      const json::Value trackers = row("Trackers");
      const std::string stored = trackers["Trackers"]["BLU"].value("APIKey", "");
      EXPECT_TRUE(IsSecretEnvelope(stored)) << when << ": " << stored;
      for (const std::string& file : {db_, db_ + "-wal"}) EXPECT_EQ(ReadAll(file).find(key), std::string::npos) << when;
      EXPECT_EQ(row("MainSettings").value("DBPath", "?"), c.storedDBPath) << when << ": the path stays as it was";
    };
    Config cfg = *LoadEmbeddedDefaultConfig();
    cfg.MainSettings.DBPath = c.storedDBPath;
    cfg.Trackers.Trackers.at("BLU").APIKey = key;
    ASSERT_TRUE(SaveToDatabase(ctx_, &cfg, repo_.get()));
    expectSealed("full save");

    // A row the defaults outgrew and a missing one: the load repairs both and names them.
    json::Value trackers = row("Trackers");
    trackers.erase("PreferredTracker");
    ASSERT_TRUE(repo_->SaveConfigSection(ctx_, "Trackers", trackers));
    ASSERT_TRUE(repo_->RawDB()->Exec(ctx_, "DELETE FROM config_settings WHERE section = 'PostUpload'"));
    expectSealed("before the repair");
    for (int write = 1; write <= 2; ++write) {
      auto loaded = LoadFromDatabaseWithRepairReport(ctx_, repo_.get());
      ASSERT_TRUE(loaded) << loaded.error().Message();
      EXPECT_EQ(loaded->settings.Trackers.Trackers.at("BLU").APIKey, key) << "write " << write;
      std::vector<std::string> sections = loaded->report.Sections;
      if (write == 1) {
        EXPECT_EQ(sections, (std::vector<std::string>{"PostUpload", "Trackers"}));
      } else {
        EXPECT_TRUE(sections.empty()) << "the first write-back repaired the rows";
        sections = {"Trackers"};
      }
      ASSERT_TRUE(SaveSectionsToDatabase(ctx_, &loaded->settings, sections, repo_.get()));
      expectSealed("write-back " + std::to_string(write));
    }
    auto back = LoadFromDatabase(ctx_, repo_.get());
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(back->Trackers.Trackers.at("BLU").APIKey, key);
    EXPECT_FALSE(std::filesystem::exists(dir_.Join("elsewhere"))) << "no login material is made beside another path";
  }
}

}  // namespace
}  // namespace pomex::config
