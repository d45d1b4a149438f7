#include "configstore/configstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "authmaterial/authmaterial.h"
#include "config/export.h"
#include "config/importer/importer.h"
#include "config/tracker_defaults.h"
#include "config/tree.h"
#include "config/persistence.h"
#include "config/secrets.h"
#include "cookies/store.h"
#include "base/error.h"
#include "base/files.h"
#include "httpclient/client.h"
#include "logging/capture_for_test.h"
#include "redaction/held_secrets.h"
#include "testing/broken_settings.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"

namespace pomex::configstore {
namespace {

constexpr std::string_view kValidClient =
    "torrent_clients:\n  qb:\n    qbit_url: http://127.0.0.1:8080\n    qbit_user: u\n    qbit_pass: p\n";

class BootstrapTest : public ::testing::Test {
 protected:
  testing::TempDataRoot root_;
  testing::TempDataRoot::Env env_ = root_.UseAsDefault();
  testing::ScopedEnv no_db_env_{"ZQ_DEFAULT_DB_PATH", std::nullopt};
  Context ctx_;
};

TEST_F(BootstrapTest, FirstStartSeedsTheDefaultDatabase) {
  auto r = Bootstrap(ctx_, "", false);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->db_path, root_.DBPath().string());
  EXPECT_EQ(r->settings.MainSettings.DBPath, root_.DBPath().string());
  EXPECT_EQ(r->settings.Trackers.Trackers.size(), 67u);
  auto again = LoadFromDBPath(ctx_, root_.DBPath().string());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->MainSettings.DBPath, root_.DBPath().string());
}

// Keys given through the environment are secrets of the settings in effect: a page that echoes
// one bare (a debug page listing the request) shows it in no log line and on neither stream.
TEST_F(BootstrapTest, AKeyFromTheEnvironmentEchoedByAPageReachesNoLog) {
  testing::ScopedEnv tmdb("ZQ_DEFAULT_TMDB_API", "zqenvcanary7021");
  testing::ScopedEnv radarr("ZQ_RADARR_API_KEY_1", "zqenvcanary7022");
  auto r = Bootstrap(ctx_, "", false);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->settings.MainSettings.TMDBAPI, "zqenvcanary7021");

  testing::FakeTracker site;
  site.EchoingErrorPage("GET", "/3/movie/1", 401);
  httpclient::Request req = httpclient::Request::Get(site.URL("/3/movie/1") + "?k=zqenvcanary7021");
  req.headers.Set("X-Radarr", "zqenvcanary7022");
  auto page = httpclient::Client().Do(ctx_, req);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_NE(page->body.find("zqenvcanary7021"), std::string::npos) << "the page echoes the key";
  ASSERT_NE(page->body.find("zqenvcanary7022"), std::string::npos);

  logging::testing::CapturedLog log(r->db_path);
  log.logger()->Errorf("tmdb: http %d: %s", static_cast<int64_t>(page->status), page->body);
  log.logger()->Tracef("radarr: reply %s", page->body);
  const std::string logged = log.Stdout() + log.Stderr() + log.Entries() + log.File();
  EXPECT_NE(logged.find("tmdb: http 401"), std::string::npos);
  for (std::string_view canary : {"zqenvcanary7021", "zqenvcanary7022"})
    EXPECT_EQ(logged.find(canary), std::string::npos) << canary << " in " << logged;
  redaction::ForgetSecretValues(config::kHeldSettingsSource);
}

TEST_F(BootstrapTest, ProvidedFileStoredWhenValidAndReasonGivenWhenNot) {
  testing::TempDir files;
  auto good = files.WriteFile("good.yaml", std::string(kValidClient) + "main_settings:\n  tmdb_api: first\n");
  auto r = Bootstrap(ctx_, good.string(), true);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->provided_config_error.IsNil());
  EXPECT_EQ(r->settings.MainSettings.TMDBAPI, "first");

  // Only the named key changes over the stored settings.
  auto partial = files.WriteFile("partial.yaml", "main_settings:\n  tmdb_api: second\n");
  r = Bootstrap(ctx_, partial.string(), true);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->settings.MainSettings.TMDBAPI, "second");
  EXPECT_TRUE(r->settings.TorrentClients.contains("qb"));

  auto bad = files.WriteFile("bad.yaml", "screenshot_handling:\n  screens: 0\nmain_settings:\n  tmdb_api: third\n");
  r = Bootstrap(ctx_, bad.string(), true);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_FALSE(r->provided_config_error.IsNil());
  EXPECT_NE(r->provided_config_error.Message().find("config: screenshot_handling.screens must be greater than zero"),
            std::string::npos);
  EXPECT_EQ(r->settings.MainSettings.TMDBAPI, "second");  // the stored settings, unchanged

  EXPECT_EQ(Bootstrap(ctx_, "  ", true).error().Message(), "config path is required when --config is provided");
  auto missing = Bootstrap(ctx_, files.Join("none.yaml").string(), true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("config store: read provided config: "));
}

// A provided file is refused before anything is stored: a file past the size limit names its own
// size, and a small file of nested aliases stops at the limit on what it may expand to.
TEST_F(BootstrapTest, ProvidedFilesPastTheLimitsAreRefused) {
  testing::TempDir files;
  const std::string limit = std::to_string(config::importer::kMaxImportBytes);
  for (size_t size : {config::importer::kMaxImportBytes + 1, size_t{3'000'000}}) {
    auto big = files.WriteFile("big.yaml", std::string(kValidClient) + std::string(size - kValidClient.size(), '#'));
    auto r = Bootstrap(ctx_, big.string(), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "config store: read provided config: import config: file is too large (" +
                                       std::to_string(size) + " bytes, limit " + limit + ")");
  }

  std::string aliases = std::string(kValidClient) + "x-l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    aliases += "x-l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) aliases += (k == 0 ? "*l" : ", *l") + std::to_string(i - 1);
    aliases += "]\n";
  }
  // Refused at the alias that takes the count past the limit: the eighth of the fifth list.
  const std::string aliasFile = files.WriteFile("aliases.yaml", aliases).string();
  auto r = Bootstrap(ctx_, aliasFile, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "config store: import config: unmarshal yaml: " + aliasFile +
                                     ": yaml: line 10, column 47: document expands to more than " +
                                     std::to_string(config::kMaxTreeValues) + " values");
  EXPECT_FALSE(std::filesystem::exists(root_.DBPath()));
}

// A file that is not well-formed is refused at start with its name, line and column, before
// anything is stored, and the refusal never quotes it.
TEST_F(BootstrapTest, BrokenProvidedFilesAreRefusedAndNothingStoredChanges) {
  testing::TempDir files;
  auto good = files.WriteFile("good.yaml", std::string(kValidClient) + "main_settings:\n  tmdb_api: first\n");
  ASSERT_TRUE(Bootstrap(ctx_, good.string(), true));
  auto before = LoadFromDBPath(ctx_, root_.DBPath().string());
  ASSERT_TRUE(before) << before.error().Message();
  for (const auto& doc : testing::BrokenSettingsDocuments()) {
    SCOPED_TRACE(doc.file);
    const std::string path = files.WriteFile(doc.file, doc.text).string();
    auto r = Bootstrap(ctx_, path, true);
    ASSERT_FALSE(r);
    const std::string form = doc.file.ends_with(".json") ? "json" : "yaml";
    const std::string head = "config store: import config: unmarshal " + form + ": " + path + ": " + doc.refusal;
    EXPECT_EQ(r.error().Message().substr(0, head.size()), head);
    EXPECT_EQ(r.error().Message().find(testing::kBrokenSettingsCanary), std::string::npos);
    auto after = LoadFromDBPath(ctx_, root_.DBPath().string());
    ASSERT_TRUE(after) << after.error().Message();
    EXPECT_EQ(after->MainSettings.TMDBAPI, "first");
    EXPECT_EQ(after->TorrentClients.size(), before->TorrentClients.size());
    EXPECT_EQ(*config::MarshalJSON(*after), *config::MarshalJSON(*before));
  }
}

// The exports kept in the data root of the settings a -config file replaced.
std::vector<std::filesystem::path> KeptSettings(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(root))
    if (e.path().filename().string().starts_with(config::kImportBackupPrefix)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A -config file that would empty a stored torrent client or key cannot ask at start: the stored
// settings are kept first as a sealed export in the data root, the start names what went and
// where they are, and that export given with -config brings them back. A file that empties
// nothing keeps nothing.
TEST_F(BootstrapTest, AProvidedFileThatClearsKeepsTheStoredSettingsFirst) {
  testing::TempDir files;
  const std::string db = root_.DBPath().string();
  const Validator accept = [](const config::Config&) -> Status { return {}; };
  auto accounts = files.WriteFile("accounts.yaml", "torrent_clients:\n  qb:\n    qbit_url: http://127.0.0.1:8080\n"
                                                   "    qbit_user: zq-user\n    qbit_pass: zq-client-pass\n"
                                                   "trackers:\n  BLU:\n    api_key: zq-blu-key\n");
  ASSERT_TRUE(Bootstrap(ctx_, accounts.string(), true));
  ASSERT_TRUE(KeptSettings(root_.Root()).empty());

  auto bare = files.WriteFile("bare.yaml", "main_settings:\n  input_history_limit: 7\n");
  auto r = BootstrapWithValidator(ctx_, bare.string(), true, true, accept);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->provided_config_cleared, (std::vector<std::string>{"torrent_clients.qb", "trackers.BLU.api_key"}));
  ASSERT_EQ(KeptSettings(root_.Root()), std::vector<std::filesystem::path>{r->provided_config_backup});
  const std::string backup = r->provided_config_backup;
  EXPECT_EQ(std::filesystem::path(backup).extension(), ".yaml");
  EXPECT_EQ(std::filesystem::status(backup).permissions(), std::filesystem::perms(0600));
  const std::string kept = *files::ReadFile(backup, 1 << 20);
  EXPECT_NE(kept.find(config::kSecretEnvelopePrefix), std::string::npos);
  for (std::string_view secret : {"zq-user", "zq-client-pass", "zq-blu-key"}) {
    EXPECT_EQ(kept.find(secret), std::string::npos) << secret;
    EXPECT_EQ(r->provided_config_note.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(r->provided_config_note,
            "config store: provided config " + bare.string() +
                " cleared torrent_clients.qb, trackers.BLU.api_key; the settings it replaced are kept in " + backup +
                " (" + std::filesystem::path(backup).filename().string() +
                " in the data root): import that file to bring them back");
  auto cleared = LoadFromDBPath(ctx_, db);
  ASSERT_TRUE(cleared) << cleared.error().Message();
  EXPECT_TRUE(cleared->TorrentClients.empty());
  EXPECT_EQ(cleared->Trackers.Trackers.at("BLU").APIKey, "");

  // The kept settings empty nothing that is set now: they come back, and nothing more is kept.
  r = BootstrapWithValidator(ctx_, backup, true, true, accept);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->provided_config_cleared.empty());
  EXPECT_EQ(r->provided_config_note, "");
  EXPECT_EQ(KeptSettings(root_.Root()).size(), 1u);
  auto restored = LoadFromDBPath(ctx_, db);
  ASSERT_TRUE(restored) << restored.error().Message();
  ASSERT_TRUE(restored->TorrentClients.contains("qb"));
  EXPECT_EQ(restored->TorrentClients.at("qb").QbitPass, "zq-client-pass");
  EXPECT_EQ(restored->Trackers.Trackers.at("BLU").APIKey, "zq-blu-key");
  EXPECT_EQ(restored->MainSettings.InputHistoryLimit, 20);

  // The shell's start lays the file over the stored settings: a key it names blank is emptied
  // all the same and kept first; a file that leaves the accounts alone keeps nothing.
  auto blank = files.WriteFile("blank.yaml", "trackers:\n  BLU:\n    api_key: \"\"\n");
  r = Bootstrap(ctx_, blank.string(), true);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->provided_config_cleared, std::vector<std::string>{"trackers.BLU.api_key"});
  EXPECT_EQ(KeptSettings(root_.Root()).size(), 2u);
  r = Bootstrap(ctx_, bare.string(), true);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->provided_config_cleared.empty());
  EXPECT_EQ(r->provided_config_backup, "");
  EXPECT_EQ(KeptSettings(root_.Root()).size(), 2u);
  auto kept_accounts = LoadFromDBPath(ctx_, db);
  ASSERT_TRUE(kept_accounts) << kept_accounts.error().Message();
  EXPECT_EQ(kept_accounts->TorrentClients.at("qb").QbitUser, "zq-user");
}

// When the settings a -config file would empty cannot be kept, the file is not stored.
TEST_F(BootstrapTest, AProvidedFileThatWouldClearIsRefusedWhenTheStoredSettingsCannotBeKept) {
  testing::TempDir files;
  const std::string db = root_.DBPath().string();
  // A client that holds no secret: the stored settings open without the login material.
  auto client = files.WriteFile("client.yaml", "torrent_clients:\n  drop:\n    type: watch\n    watch_folder: /srv/watch\n");
  auto first = Bootstrap(ctx_, client.string(), true);
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_TRUE(first->provided_config_error.IsNil()) << first->provided_config_error.Message();
  auto stored = LoadFromDBPath(ctx_, db);
  ASSERT_TRUE(stored) << stored.error().Message();
  const std::string before = *config::MarshalJSON(*stored);
  // A login file that cannot be read: no export can say whether it may be written in the clear.
  ASSERT_TRUE(files::WriteFileAtomic(authmaterial::AuthFilePath(db), "{not json", 0600));

  auto bare = files.WriteFile("bare.yaml", "main_settings:\n  input_history_limit: 7\n");
  auto r = BootstrapWithValidator(ctx_, bare.string(), true, true, [](const config::Config&) -> Status { return {}; });
  ASSERT_FALSE(r);
  const std::string head = "config store: provided config " + bare.string() +
                           " not stored: it would clear torrent_clients.drop, and keep the settings before import: ";
  EXPECT_EQ(r.error().Message().substr(0, head.size()), head) << r.error().Message();
  auto after = LoadFromDBPath(ctx_, db);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(*config::MarshalJSON(*after), before);
  EXPECT_TRUE(KeptSettings(root_.Root()).empty());
}

TEST_F(BootstrapTest, MergeRules) {
  config::Config stored = *config::LoadEmbeddedDefaultConfig();
  stored.TorrentClients["qb"].QbitURL = "http://h";
  auto unknown_section = mergeProvidedConfig(stored, "c.yaml", "nope: {}\n", stored);
  EXPECT_EQ(unknown_section.error().Message(), "config store: merge provided config: unknown config section \"nope\"");
  auto unknown_field = mergeProvidedConfig(stored, "c.yaml", "main_settings:\n  nope: 1\n", stored);
  EXPECT_EQ(unknown_field.error().Message(), "config store: merge provided config: unknown config field \"main_settings.nope\"");
  auto client_key = mergeProvidedConfig(stored, "c.yaml", "torrent_clients:\n  qb:\n    qbit_user: u\n", stored);
  EXPECT_EQ(client_key.error().Message(), "config store: merge provided config: unknown config field \"torrent_clients.qb.qbit_user\"");
  auto tracker = mergeProvidedConfig(stored, "c.yaml", "trackers:\n  BLU:\n    knob: 1\n  NEW:\n    url: u\n  EMPTY: {}\n", stored);
  ASSERT_TRUE(tracker) << tracker.error().Message();
  EXPECT_TRUE(tracker->Trackers.Trackers.at("BLU").Unknown);
  EXPECT_EQ(tracker->Trackers.Trackers.at("NEW").URL, "u");
  EXPECT_FALSE(tracker->Trackers.Trackers.contains("EMPTY"));
  config::Config imported;
  imported.MainSettings.TMDBAPI = "legacy";
  EXPECT_EQ(mergeProvidedConfig(stored, "c.py", "", imported)->MainSettings.TMDBAPI, "legacy");
}

// A secret that a key out of line put where a count goes: -config and the start's merge over the
// stored settings refuse it by its path and its place in the file, and never show it.
TEST_F(BootstrapTest, MistypedProvidedValuesAreRefusedByPlaceWithoutTheirValue) {
  const std::string secret = "sk-zqcanary7730";
  const std::string content = std::string(kValidClient) + "main_settings:\n  tracker_pass_checks:\n    " + secret + "\n";
  const std::string refusal =
      "config: decode main settings yaml: yaml: unmarshal errors:\n  line 8, column 5: main_settings.tracker_pass_checks: "
      "cannot unmarshal !!str into int64";
  testing::TempDir files;
  auto r = Bootstrap(ctx_, files.WriteFile("typo.yaml", content).string(), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "config store: import config: unmarshal merged yaml: " + refusal);
  EXPECT_FALSE(std::filesystem::exists(root_.DBPath()));

  config::Config stored = *config::LoadEmbeddedDefaultConfig();
  auto merged = mergeProvidedConfig(stored, "typo.yaml", content, stored);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().Message(), "config store: unmarshal merged config: " + refusal);
  EXPECT_EQ(merged.error().Message().find("zqcanary"), std::string::npos);
}

TEST_F(BootstrapTest, SaveToRepositoryKeepsSecretsSealed) {
  const std::string db = root_.DBPath().string();
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
  config::Config cfg = *config::LoadEmbeddedDefaultConfig();
  cfg.MainSettings.DBPath = db;
  cfg.MainSettings.TMDBAPI = "k";
  ASSERT_TRUE(SaveToDBPath(ctx_, cfg, db));
  auto back = LoadFromDBPath(ctx_, db);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->MainSettings.TMDBAPI, "k");
}

// The stored paths (section row, then keys) of every sealed value in the database.
std::set<std::string> StoredEnvelopePaths(const Context& ctx, const std::string& db) {
  std::set<std::string> out;
  auto repo = db::OpenContext(ctx, db);
  if (!repo) {
    ADD_FAILURE() << repo.error().Message();
    return out;
  }
  json::Value rows;
  if (auto st = (*repo)->LoadFullConfig(ctx, rows); !st) ADD_FAILURE() << st.error().Message();
  (void)(*repo)->Close();
  std::function<void(const json::Value&, const std::string&)> visit = [&](const json::Value& v, const std::string& at) {
    if (v.is_string() && config::IsSecretEnvelope(v.get<std::string>())) out.insert(at);
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) visit(it.value(), at.empty() ? it.key() : at + "." + it.key());
    }
  };
  visit(rows, "");
  return out;
}

// Shipped defaults are public: a fresh data root seals nothing, and only the secrets a user sets
// are sealed later, a BTN site address that carries a key among them.
TEST_F(BootstrapTest, OnlySecretsTheUserSetAreStoredSealed) {
  auto r = Bootstrap(ctx_, "", false);
  ASSERT_TRUE(r) << r.error().Message();
  const std::string db = root_.DBPath().string();
  EXPECT_EQ(StoredEnvelopePaths(ctx_, db), std::set<std::string>{});
  auto fresh = LoadFromDBPath(ctx_, db);
  ASSERT_TRUE(fresh) << fresh.error().Message();
  const std::string btn_default = fresh->Trackers.Trackers.at("BTN").URL;
  EXPECT_FALSE(btn_default.empty());

  config::Config cfg = *fresh;
  cfg.Trackers.Trackers.at("BLU").APIKey = "blu-key";
  cfg.Trackers.Trackers.at("BTN").URL = btn_default + "/?authkey=k";
  ASSERT_TRUE(SaveToDBPath(ctx_, cfg, db));
  EXPECT_EQ(StoredEnvelopePaths(ctx_, db),
            (std::set<std::string>{"Trackers.Trackers.BLU.APIKey", "Trackers.Trackers.BTN.URL"}));
  cfg.Trackers.Trackers.at("BTN").URL = btn_default;
  ASSERT_TRUE(SaveToDBPath(ctx_, cfg, db));
  EXPECT_EQ(StoredEnvelopePaths(ctx_, db), std::set<std::string>{"Trackers.Trackers.BLU.APIKey"});
}

// The settings text the front end gets from one installation saves into another one that has
// none of the first one's login material.
TEST_F(BootstrapTest, ExportedSettingsTextSavesIntoAnotherDataRoot) {
  std::string text;
  {
    auto first = Bootstrap(ctx_, "", false);
    ASSERT_TRUE(first) << first.error().Message();
    auto exported = config::ExportToJSON(&first->settings);
    ASSERT_TRUE(exported) << exported.error().Message();
    text = *exported;
  }
  std::filesystem::remove_all(root_.Root());

  testing::TempDataRoot other;
  const std::string db = other.DBPath().string();
  auto decoded = config::ImportFromJSONEncrypted(text);
  ASSERT_TRUE(decoded) << decoded.error().Message();
  decoded->MainSettings.DBPath = db;
  ASSERT_TRUE(SaveToDBPath(ctx_, *decoded, db));
  auto back = LoadFromDBPath(ctx_, db);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Trackers.Trackers.at("BTN").URL, decoded->Trackers.Trackers.at("BTN").URL);
  EXPECT_EQ(back->Trackers.Trackers.size(), 67u);
}

// A settings save brings the cookie key in line with changed login material in its own transaction.
TEST_F(BootstrapTest, SaveMovesCookiesToTheNewHelper) {
  const std::string db = root_.DBPath().string();
  const std::string login = R"({"username":"alice","password_hash":"argon2id$x")";
  std::filesystem::create_directories(root_.Root());
  testing::TempDir scratch;
  auto write_login = [&](const std::string& text) {
    std::filesystem::copy_file(scratch.WriteFile("w.json", text), root_.Root() / "web-auth.json",
                               std::filesystem::copy_options::overwrite_existing);
  };
  write_login(login + "}");
  config::Config cfg = *config::LoadEmbeddedDefaultConfig();
  cfg.MainSettings.DBPath = db;
  ASSERT_TRUE(SaveToDBPath(ctx_, cfg, db));
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx_, db, "AR", {{"sid", "v"}}));
  write_login(login + R"(,"encryption_key_seed":"seed"})");
  ASSERT_TRUE(SaveToDBPath(ctx_, cfg, db));
  auto back = cookies::LoadTrackerCookieMap(&ctx_, db, "AR");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->at("sid"), "v");
}

}  // namespace
}  // namespace pomex::configstore

namespace pomex::configstore {
namespace {

class SeedingTest : public BootstrapTest {
 protected:
  // Writes config.yaml beside the default database, naming another database file.
  std::string WriteSeedNaming(const std::string& file_name) {
    std::filesystem::create_directories(root_.Root());
    const std::string other = (root_.Root() / file_name).string();
    testing::TempDir scratch;
    std::filesystem::copy_file(scratch.WriteFile("c.yaml", "main_settings:\n  db_path: " + other + "\n  tmdb_api: seeded\n"),
                               root_.Root() / "config.yaml");
    return other;
  }
};

TEST_F(SeedingTest, SeedBesideTheDefaultDatabaseNamesAnotherFile) {
  const std::string other = WriteSeedNaming("other.sqlite");
  auto first = Bootstrap(ctx_, "", false);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->db_path, other);
  EXPECT_EQ(first->settings.MainSettings.DBPath, other);
  EXPECT_EQ(first->settings.MainSettings.TMDBAPI, "seeded");
  auto stored = LoadFromDBPath(ctx_, other);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->MainSettings.TMDBAPI, "seeded");
  // The default database still holds nothing, so the next start finds the same file again.
  EXPECT_TRUE(errors::Is(LoadFromDBPath(ctx_, root_.DBPath().string()).error(), ErrNotFound));
  auto again = Bootstrap(ctx_, "", false);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->db_path, other);
  EXPECT_EQ(again->settings.MainSettings.TMDBAPI, "seeded");
}

TEST_F(SeedingTest, SeedNamingADatabaseThatHoldsSettingsUsesThemAsStored) {
  const std::string other = WriteSeedNaming("held.sqlite");
  config::Config held = *config::LoadEmbeddedDefaultConfig();
  held.MainSettings.DBPath = "/stored/elsewhere.sqlite";
  held.MainSettings.TMDBAPI = "already-there";
  ASSERT_TRUE(SaveToDBPath(ctx_, held, other));
  auto r = BootstrapWithValidator(ctx_, "", false, /*persist=*/false, nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->db_path, other);
  EXPECT_EQ(r->settings.MainSettings.TMDBAPI, "already-there");
  EXPECT_EQ(r->settings.MainSettings.DBPath, "/stored/elsewhere.sqlite");  // left as stored
}

TEST_F(SeedingTest, WithoutPersistTheSeedIsNotStored) {
  const std::string other = WriteSeedNaming("unsaved.sqlite");
  auto r = BootstrapWithValidator(ctx_, "", false, /*persist=*/false, nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->db_path, other);
  EXPECT_EQ(r->settings.MainSettings.TMDBAPI, "seeded");
  EXPECT_TRUE(errors::Is(LoadFromDBPath(ctx_, other).error(), ErrNotFound));
}

TEST_F(BootstrapTest, StoredDatabasePathIsReplacedByTheDefault) {
  const std::string db = root_.DBPath().string();
  for (const std::string stored_path : {"", "/somewhere/else.sqlite"}) {
    SCOPED_TRACE(stored_path);
    config::Config cfg = *config::LoadEmbeddedDefaultConfig();
    cfg.MainSettings.DBPath = stored_path;
    ASSERT_TRUE(SaveToDBPath(ctx_, cfg, db));
    auto r = BootstrapWithValidator(ctx_, "", false, /*persist=*/false, nullptr);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->db_path, db);
    EXPECT_EQ(r->settings.MainSettings.DBPath, db);
    auto back = LoadFromDBPath(ctx_, db);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->MainSettings.DBPath, db);
  }
  // An override of the database path does not move away from a default database that holds settings.
  testing::ScopedEnv override_db{"ZQ_DEFAULT_DB_PATH", "/tmp/not-used.sqlite"};
  auto r = Bootstrap(ctx_, "", false);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->db_path, db);
  EXPECT_EQ(r->settings.MainSettings.DBPath, db);
}

// Settings stored with sealed values and one of the user's keys in each of two sections.
config::Config StoreSealedSettings(const Context& ctx, const std::string& db) {
  if (!std::filesystem::exists(authmaterial::AuthFilePath(db))) {
    EXPECT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
  }
  config::Config cfg = *config::LoadEmbeddedDefaultConfig();
  cfg.MainSettings.DBPath = db;
  cfg.MainSettings.TMDBAPI = "zqcanary-tmdb-7102";
  cfg.Trackers.Trackers.at("BLU").APIKey = "zqcanary-blu-7101";
  if (auto st = SaveToDBPath(ctx, cfg, db); !st) ADD_FAILURE() << st.error().Message();
  return cfg;
}

// Replaces one stored value in its section's row, as no save would write it.
void SetStoredValue(const Context& ctx, const std::string& db, const std::string& section, const std::string& key,
                    const std::string& value) {
  auto repo = db::OpenContext(ctx, db);
  ASSERT_TRUE(repo) << repo.error().Message();
  json::Value row;
  ASSERT_TRUE((*repo)->LoadConfigSection(ctx, section, row));
  row[key] = value;
  ASSERT_TRUE((*repo)->SaveConfigSection(ctx, section, row));
  (void)(*repo)->Close();
}

bool Held(std::string_view value) {
  std::string text = "key " + std::string(value);
  return redaction::MaskHeldSecrets(text);
}

// A start may take the stored settings sealed and open them later: nothing is derived or held
// before the opening, and then they are the settings a bootstrap that opens at once hands.
TEST_F(BootstrapTest, StoredSettingsHandedSealedOpenToWhatTheBootstrapHandsAtOnce) {
  const std::string db = root_.DBPath().string();
  StoreSealedSettings(ctx_, db);
  testing::ScopedEnv tmdb("ZQ_DEFAULT_TMDB_API", "zqenvcanary7103");
  auto whole = Bootstrap(ctx_, "", false);
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_FALSE(whole->sealed);
  redaction::ForgetSecretValues(config::kHeldSettingsSource);
  config::ForgetSealingWork();
  std::atomic<int> derived{0};
  config::SecretKeyDeriver previous = config::SetSecretKeyDeriver([&derived](std::string_view helper, std::string_view salt) {
    ++derived;
    return authmaterial::DeriveKey(helper, salt);
  });

  auto r = BootstrapWithValidator(ctx_, "", false, true, nullptr, /*leave_sealed=*/true);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->sealed);
  EXPECT_EQ(r->db_path, db);
  EXPECT_TRUE(config::IsSecretEnvelope(r->settings.Trackers.Trackers.at("BLU").APIKey));
  EXPECT_TRUE(config::IsSecretEnvelope(r->settings.MainSettings.TMDBAPI)) << "the environment is applied after the opening";
  EXPECT_EQ(derived.load(), 0);
  EXPECT_FALSE(Held("zqcanary-blu-7101"));

  ASSERT_TRUE(OpenBootstrapSettings(*r));
  EXPECT_FALSE(r->sealed);
  EXPECT_EQ(derived.load(), 2) << "one derivation per sealed value";
  EXPECT_EQ(config::ToJSON(r->settings).value_or(json::Value()), config::ToJSON(whole->settings).value_or(json::Value()));
  EXPECT_EQ(r->settings.MainSettings.TMDBAPI, "zqenvcanary7103");
  for (std::string_view v : {"zqcanary-blu-7101", "zqcanary-tmdb-7102", "zqenvcanary7103"}) EXPECT_TRUE(Held(v)) << v;
  ASSERT_TRUE(OpenBootstrapSettings(*r)) << "open settings stay as they are";
  EXPECT_EQ(derived.load(), 2);
  config::SetSecretKeyDeriver(std::move(previous));
  redaction::ForgetSecretValues(config::kHeldSettingsSource);
}

// Settings an older build stored with a password inside a client's address: the start stores the
// password sealed and the address without it, whether it would hand the settings sealed or not.
TEST_F(BootstrapTest, AnOlderStoredAddressWithAPasswordIsStoredSealedAtTheStart) {
  const std::string db = root_.DBPath().string();
  for (const bool leaveSealed : {false, true}) {
    SCOPED_TRACE(leaveSealed ? "handed sealed" : "handed open");
    StoreSealedSettings(ctx_, db);
    {
      auto repo = db::OpenContext(ctx_, db);
      ASSERT_TRUE(repo) << repo.error().Message();
      json::Value row = json::Value::object();
      row["qb"] = json::Value{{"Type", "qbit"}, {"QbitURL", "http://admin:zq#older/pw@127.0.0.1:8080"}};
      ASSERT_TRUE((*repo)->SaveConfigSection(ctx_, "TorrentClients", row));
      (void)(*repo)->Close();
    }
    auto r = BootstrapWithValidator(ctx_, "", false, true, nullptr, leaveSealed);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_FALSE(r->sealed);
    EXPECT_EQ(r->settings.addressLoginMoves.size(), 1u);
    std::string raw;
    for (const std::string suffix : {"", "-wal"}) raw += files::ReadFile(db + suffix, 64 << 20).value_or("");
    EXPECT_EQ(raw.find("older/pw"), std::string::npos);
    EXPECT_EQ(raw.find("older%2Fpw"), std::string::npos);
    auto back = LoadFromDBPath(ctx_, db);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(back->TorrentClients.at("qb").QbitURL, "http://127.0.0.1:8080");
    EXPECT_EQ(back->TorrentClients.at("qb").QbitPassword(), "zq#older/pw");
    EXPECT_TRUE(back->addressLoginMoves.empty()) << "nothing is left to move";
  }
}

// Whatever the start must write back (a repair, the database path) and a file given to it need
// the values opened first: those roads hand them opened, as without the option.
TEST_F(BootstrapTest, RoadsThatWriteHandTheSettingsOpened) {
  const std::string db = root_.DBPath().string();
  struct Case {
    std::string name;
    std::function<void(config::Config&)> change;  // applied to the stored settings
    bool explicitFile = false;
    std::string storedDBPath;                     // written into the stored row when set
  };
  // A tracker whose entry takes no image rehost: a stored rehost there is turned off and written back.
  std::string noRehost;
  const config::Config defaults = *config::LoadEmbeddedDefaultConfig();
  for (const auto& [id, _] : defaults.Trackers.Trackers) {
    config::Config probe;
    probe.Trackers.Trackers[id].ImgRehost = true;
    if (noRehost.empty() && !config::DisableUnsupportedTrackerImageRehosts(&probe).empty()) noRehost = id;
  }
  ASSERT_FALSE(noRehost.empty());
  const Case cases[] = {
      {"a stored database path elsewhere", nullptr, false, "/somewhere/else.sqlite"},
      {"a rehost to turn off", [&noRehost](config::Config& c) { c.Trackers.Trackers.at(noRehost).ImgRehost = true; },
       false, ""},
      {"a file given", nullptr, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = StoreSealedSettings(ctx_, db);
    if (c.change) {
      c.change(cfg);
      ASSERT_TRUE(SaveToDBPath(ctx_, cfg, db));
    }
    if (!c.storedDBPath.empty()) SetStoredValue(ctx_, db, "MainSettings", "DBPath", c.storedDBPath);
    std::string file;
    if (c.explicitFile) {
      file = (root_.Root() / "given.yaml").string();
      ASSERT_TRUE(files::WriteFileAtomic(file, std::string(kValidClient), 0600));
    }
    auto r = BootstrapWithValidator(ctx_, file, c.explicitFile, true, nullptr, /*leave_sealed=*/true);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_FALSE(r->sealed);
    EXPECT_EQ(r->settings.Trackers.Trackers.at("BLU").APIKey, "zqcanary-blu-7101");
    EXPECT_TRUE(Held("zqcanary-blu-7101"));
    EXPECT_EQ(r->settings.MainSettings.DBPath, db);
    redaction::ForgetSecretValues(config::kHeldSettingsSource);
  }
}

// A stored value that does not open under the data root's login material fails the opening as
// it fails the bootstrap that opens at once.
TEST_F(BootstrapTest, AValueThatDoesNotOpenIsRefusedAsWithoutTheOption) {
  const std::string db = root_.DBPath().string();
  StoreSealedSettings(ctx_, db);
  auto foreign = config::encryptSecretString("zqcanary-foreign-7104", "another installation's helper");
  ASSERT_TRUE(foreign) << foreign.error().Message();
  SetStoredValue(ctx_, db, "MainSettings", "TMDBAPI", *foreign);
  auto whole = Bootstrap(ctx_, "", false);
  ASSERT_FALSE(whole);
  auto r = BootstrapWithValidator(ctx_, "", false, true, nullptr, /*leave_sealed=*/true);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->sealed);
  Status opened = OpenBootstrapSettings(*r);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message(), whole.error().Message());
  EXPECT_TRUE(r->sealed) << "settings that did not open stay sealed";
  redaction::ForgetSecretValues(config::kHeldSettingsSource);
}

}  // namespace
}  // namespace pomex::configstore
