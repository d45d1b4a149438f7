#include "guiapp/settings_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "authmaterial/authmaterial.h"
#include "base/error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/persistence.h"
#include "config/secrets.h"
#include "configstore/configstore.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/logs_internal.h"
#include "guiapp/shown_text.h"
#include "testing/broken_settings.h"
#include "testing/fake_server.h"
#include "trackers/settings_writer.h"

namespace pomex::guiapp {
namespace {

namespace fs = std::filesystem;

using internal::hasMaskedSecrets;
using internal::isDialogCancelledErr;
using internal::kMaskedSecret;
using internal::restoreMaskedSecrets;
using internal::withExportExtension;
using testing::AppFixture;
using testing::FakeCore;

constexpr std::string_view kSecret = "tmdb-secret-value-0001";
constexpr std::string_view kSettingsPassword = "a long enough password";

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

class SettingsTest : public AppFixture {
 protected:
  struct Built {
    std::shared_ptr<FakeCore> core;
    std::shared_ptr<logging::Logger> logger;
    config::Config cfg;
  };

  config::Config BaseConfig() {
    Result<config::Config> cfg = config::LoadEmbeddedDefaultConfig();
    EXPECT_TRUE(cfg.has_value());
    cfg->MainSettings.DBPath = root.DBPath().string();
    // The embedded client has no address yet: valid settings name none.
    cfg->TorrentClients.clear();
    return *cfg;
  }

  std::shared_ptr<logging::Logger> QuietLogger() {
    auto l = std::make_shared<logging::Logger>(logging::Level::kDebug);
    l->SetConsoleOutput(std::make_shared<NullWriter>(), std::make_shared<NullWriter>());
    return l;
  }

  // An object over the fixture's parts whose runtime builder hands out fresh fake cores.
  void MakeSettingsApp(config::Config cfg, Error coreInitErr = Error(), bool withRepo = true, bool ready = true) {
    AppParts parts;
    parts.root = Context::Background();
    parts.cfg = std::move(cfg);
    if (coreInitErr) {
      parts.coreInitErr = coreInitErr;
    } else {
      parts.core = core;
    }
    parts.logger = logger;
    if (withRepo) parts.repo = repo;
    parts.buildRuntime = [this](const Context&, std::shared_ptr<db::SQLiteRepository> r,
                                const config::Config& c) -> Result<RunCore> {
      EXPECT_EQ(r, repo);
      if (buildErr) return Unexpected(buildErr);
      if (buildNoCore) return RunCore{nullptr, QuietLogger()};
      Built b{std::make_shared<FakeCore>(), QuietLogger(), c};
      std::lock_guard lock(builtMu);
      built.push_back(b);
      return RunCore{b.core, b.logger};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    if (ready) app->startup(shell->runtime());
  }
  void MakeSettingsApp() { MakeSettingsApp(BaseConfig()); }

  static std::string Args(std::initializer_list<std::string> values) {
    json::Value a = json::Value::array();
    for (const std::string& v : values) a.push_back(v);
    return a.dump();
  }

  std::string Payload(const config::Config& cfg) {
    Result<std::string> text = config::MarshalJSON(cfg);
    EXPECT_TRUE(text.has_value());
    return *text;
  }

  // The settings screen's JSON as the front end receives it.
  json::Value ConfigShown(std::string_view method = "GetConfig") {
    Answer a = Call(method);
    EXPECT_TRUE(a.status.has_value()) << a.error();
    return json::Value::parse(a.result.get<std::string>());
  }

  Result<config::Config> Stored() {
    auto loaded = config::LoadFromDatabaseWithDefaultBackfill(Context::Background(), repo.get());
    if (!loaded) return Unexpected(loaded.error());
    return loaded->first;
  }

  void CreateLogin(bool allowPlainExport = false) {
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(root.DBPath().string(), "alice", kSettingsPassword).has_value());
    if (!allowPlainExport) return;
    auto record = authmaterial::LoadRecordFromDBPath(root.DBPath().string());
    ASSERT_TRUE(record.has_value());
    record->AllowUnencryptedExport = true;
    ASSERT_TRUE(files::WriteFileAtomic(authmaterial::AuthFilePath(root.DBPath().string()),
                                       authmaterial::EncodeRecord(*record), 0600)
                    .has_value());
  }

  // A login file that exists but holds no user name: it seals nothing.
  void WriteUnusableLogin() {
    authmaterial::Record record;
    record.PasswordHash = "argon2id$whatever";
    ASSERT_TRUE(files::WriteFileAtomic(authmaterial::AuthFilePath(root.DBPath().string()),
                                       authmaterial::EncodeRecord(record), 0600)
                    .has_value());
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string path = (root.Root() / name).string();
    EXPECT_TRUE(files::WriteFileAtomic(path, content, 0600).has_value());
    return path;
  }

  // Settings with a torrent client and keys of a tracker and an image host, as a user has them.
  static config::Config WithAccounts(config::Config cfg) {
    config::TorrentClientConfig& client = cfg.TorrentClients["qbittorrent"];
    client.QbitURL = "localhost:8080";
    client.QbitUser = "zq-client-user";
    client.QbitPass = "zq-client-pass";
    cfg.ImageHosting.ImgBBAPI = "zq-imgbb-key";
    cfg.Trackers.Trackers["BLU"].APIKey = "zq-blu-key";
    cfg.MainSettings.TMDBAPI = "tmdb-before";
    return cfg;
  }

  // The exports imports kept in the data root.
  std::vector<std::string> Backups() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root.Root()))
      if (strings::HasPrefix(e.path().filename().string(), config::kImportBackupPrefix)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::mutex builtMu;
  std::vector<Built> built;
  Error buildErr;
  bool buildNoCore = false;
};

// ---- helpers ----

TEST(SettingsHelpersTest, ExportExtensionOnlyWhenTheLastElementHasNone) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/x/config", "/x/config.yaml"},
      {"/x/config.json", "/x/config.json"},
      {"/x/dir.d/config", "/x/dir.d/config.yaml"},
      {"config", "config.yaml"},
      // A backslash is part of the name here, not a separator.
      {"/x/a.b\\c", "/x/a.b\\c"},
  };
  for (const Case& c : cases) EXPECT_EQ(withExportExtension(c.in), c.out) << c.in;
}

TEST(SettingsHelpersTest, DialogCancellation) {
  EXPECT_TRUE(isDialogCancelledErr(errors::New("dialog: shellItem is nil")));
  EXPECT_FALSE(isDialogCancelledErr(errors::New("dialog broke")));
  EXPECT_FALSE(isDialogCancelledErr(Error()));
}

TEST(SettingsHelpersTest, MaskedSecretsComeBackFromTheStoredSettings) {
  config::Config stored;
  stored.MainSettings.TMDBAPI = "kept";
  stored.Trackers.Trackers["PTP"].Password = "pw";
  config::Config payload;
  payload.MainSettings.TMDBAPI = std::string(kMaskedSecret);
  payload.Trackers.Trackers["PTP"].Password = "typed-new";
  payload.Trackers.Trackers["NEW"].APIKey = std::string(kMaskedSecret);
  EXPECT_TRUE(hasMaskedSecrets(payload));
  restoreMaskedSecrets(payload, stored);
  EXPECT_EQ(payload.MainSettings.TMDBAPI, "kept");
  EXPECT_EQ(payload.Trackers.Trackers["PTP"].Password, "typed-new");
  EXPECT_EQ(payload.Trackers.Trackers["NEW"].APIKey, "");
  EXPECT_FALSE(hasMaskedSecrets(payload));
}

// ---- reading ----

TEST_F(SettingsTest, GetConfigOnAFreshDatabaseShowsTheRunningSettingsWithTrackerDefaults) {
  config::Config cfg = BaseConfig();
  cfg.Trackers.Trackers.clear();
  cfg.Trackers.DefaultTrackers.clear();
  MakeSettingsApp(cfg);
  json::Value shown = ConfigShown();
  EXPECT_EQ(shown["MainSettings"]["DBPath"], root.DBPath().string());
  ASSERT_TRUE(shown["Trackers"]["Trackers"].is_object());
  EXPECT_TRUE(shown["Trackers"]["Trackers"].contains("PTP"));
  EXPECT_TRUE(shown["Trackers"]["DefaultTrackers"].is_array());
}

TEST_F(SettingsTest, GetConfigFillsABlankStoredPathWithTheRunningOne) {
  config::Config stored = BaseConfig();
  stored.MainSettings.DBPath = "";
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &stored, repo.get(), root.DBPath().string()));
  MakeSettingsApp();
  EXPECT_EQ(ConfigShown()["MainSettings"]["DBPath"], root.DBPath().string());
}

TEST_F(SettingsTest, GetConfigShowsStoredSettingsNotEnvironmentOverrides) {
  config::Config stored = BaseConfig();
  stored.ScreenshotHandling.Screens = 4;
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &stored, repo.get(), root.DBPath().string()));
  config::Config running = stored;
  running.ScreenshotHandling.Screens = 9;
  MakeSettingsApp(running);
  EXPECT_EQ(ConfigShown()["ScreenshotHandling"]["Screens"], 4);
}

TEST_F(SettingsTest, SecretsNeverReachTheFrontEndInTheClear) {
  struct Case {
    std::string name;
    std::function<void()> login;
    bool sealed;
  } cases[] = {
      {"no login file", [] {}, false},
      {"unusable login file", [this] { WriteUnusableLogin(); }, false},
      {"usable login", [this] { CreateLogin(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    std::filesystem::remove(authmaterial::AuthFilePath(root.DBPath().string()));
    SetUp();
    c.login();
    config::Config cfg = BaseConfig();
    cfg.MainSettings.TMDBAPI = std::string(kSecret);
    // A password written into the client's address is shown as the password field is.
    cfg.TorrentClients["qbittorrent"].QbitURL = "http://admin:zqaddresspw01@127.0.0.1:8080";
    cfg.TorrentClients["qbittorrent"].QbitPass.clear();
    MakeSettingsApp(cfg);
    Answer a = Call("GetConfig");
    ASSERT_TRUE(a.status.has_value()) << a.error();
    std::string text = a.result.get<std::string>();
    EXPECT_EQ(text.find(kSecret), std::string::npos);
    EXPECT_EQ(text.find("zqaddresspw01"), std::string::npos);
    const json::Value answer = json::Value::parse(text);
    EXPECT_EQ(answer["TorrentClients"]["qbittorrent"]["QbitURL"], "http://127.0.0.1:8080");
    for (const std::string& shown : {answer["MainSettings"]["TMDBAPI"].get<std::string>(),
                                    answer["TorrentClients"]["qbittorrent"]["QbitPass"].get<std::string>()}) {
      if (c.sealed) {
        EXPECT_TRUE(config::IsSecretEnvelope(shown)) << shown;
      } else {
        EXPECT_EQ(shown, kMaskedSecret);
      }
    }
  }
}

// Every value the store seals lies under a path of the list the front end hides secrets by, so
// the two cannot drift: the torrent client's user name too, which no secret-like name gives away.
TEST_F(SettingsTest, EverySealedValueIsInTheSealedFieldList) {
  CreateLogin();
  config::Config cfg = BaseConfig();
  cfg.Trackers.Trackers.clear();
  cfg.Trackers.Trackers["AITHER"] = {};
  cfg.Trackers.Trackers["BTN"] = {};
  cfg.TorrentClients["qbittorrent"] = {};
  int n = 0;
  ASSERT_TRUE(config::walkSecretFields(&cfg, [&](const std::string& path, std::string& v) -> Status {
    // A proxy replaces the client's own login, which is what this looks at.
    if (!path.ends_with(".JynProxyURL")) v = Sprintf("value-%d", static_cast<int64_t>(++n));
    return OkStatus();
  }));
  MakeSettingsApp(cfg);
  Answer listed = Call("ListSealedSettingFields");
  ASSERT_TRUE(listed.status.has_value()) << listed.error();
  std::vector<std::vector<std::string>> patterns;
  for (const auto& p : listed.result) patterns.push_back(strings::Split(p.get<std::string>(), "."));
  auto covered = [&](const std::vector<std::string>& path) {
    for (const auto& pat : patterns) {
      if (pat.size() != path.size()) continue;
      bool all = true;
      for (size_t i = 0; i < pat.size() && all; ++i) all = pat[i] == config::kAnySettingEntry || pat[i] == path[i];
      if (all) return true;
    }
    return false;
  };
  std::vector<std::vector<std::string>> sealed;
  std::function<void(const json::Value&, std::vector<std::string>)> walk = [&](const json::Value& v,
                                                                               std::vector<std::string> at) {
    if (v.is_string() && config::IsSecretEnvelope(v.get<std::string>())) sealed.push_back(at);
    if (!v.is_object()) return;
    for (const auto& [k, child] : v.items()) {
      at.push_back(k);
      walk(child, at);
      at.pop_back();
    }
  };
  walk(ConfigShown(), {});
  ASSERT_GT(n, 0);
  EXPECT_NE(std::find(sealed.begin(), sealed.end(), std::vector<std::string>{"TorrentClients", "qbittorrent", "QbitUser"}),
            sealed.end());
  for (const auto& path : sealed) EXPECT_TRUE(covered(path)) << strings::Join(path, ".");
  EXPECT_TRUE(covered({"TorrentClients", "qbittorrent", "QbitUser"}));
  EXPECT_FALSE(covered({"TorrentClients", "qbittorrent", "QbitURL"}));
}

// A password typed into a client's address is stored as the client's password, sealed, and the
// save says so.
TEST_F(SettingsTest, AnAddressWithAPasswordIsSavedWithoutIt) {
  CreateLogin();
  MakeSettingsApp();
  config::Config cfg = BaseConfig();
  config::TorrentClientConfig& qb = cfg.TorrentClients["qb"];
  qb.QbitURL = "http://admin:zqaddresspw02@127.0.0.1:8080";
  Answer saved = Call("SaveConfig", Args({Payload(cfg)}));
  ASSERT_TRUE(saved.status.has_value()) << saved.error();
  EXPECT_EQ(saved.result["notes"],
            json::Value::array({"The password in the address of torrent client qb was taken out of it: it is kept sealed "
                                "as the client's password."}));
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(after->TorrentClients.at("qb").QbitURL, "http://127.0.0.1:8080");
  EXPECT_EQ(after->TorrentClients.at("qb").QbitUser, "admin");
  EXPECT_EQ(after->TorrentClients.at("qb").QbitPass, "zqaddresspw02");
  EXPECT_EQ(ConfigShown().dump().find("zqaddresspw02"), std::string::npos);
  Answer again = Call("SaveConfig", Args({ConfigShown().dump()}));
  ASSERT_TRUE(again.status.has_value()) << again.error();
  EXPECT_FALSE(again.result.contains("notes")) << again.result.dump();
}

TEST_F(SettingsTest, AMaskedSecretSavedBackKeepsTheStoredValue) {
  WriteUnusableLogin();
  config::Config stored = BaseConfig();
  stored.MainSettings.TMDBAPI = std::string(kSecret);
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &stored, repo.get(), root.DBPath().string()));
  MakeSettingsApp(stored);
  json::Value shown = ConfigShown();
  ASSERT_EQ(shown["MainSettings"]["TMDBAPI"], kMaskedSecret);
  shown["ScreenshotHandling"]["Screens"] = 5;
  Answer saved = Call("SaveConfig", Args({shown.dump()}));
  ASSERT_TRUE(saved.status.has_value()) << saved.error();
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(after->MainSettings.TMDBAPI, kSecret);
  EXPECT_EQ(after->ScreenshotHandling.Screens, 5);
}

TEST_F(SettingsTest, SealedSettingsRoundTripThroughTheFrontEnd) {
  CreateLogin();
  config::Config cfg = BaseConfig();
  cfg.MainSettings.TMDBAPI = std::string(kSecret);
  MakeSettingsApp(cfg);
  json::Value shown = ConfigShown();
  Answer saved = Call("SaveConfig", Args({shown.dump()}));
  ASSERT_TRUE(saved.status.has_value()) << saved.error();
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(after->MainSettings.TMDBAPI, kSecret);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].cfg.MainSettings.TMDBAPI, kSecret);
}

TEST_F(SettingsTest, GetDefaultConfigIsTheEmbeddedDefaults) {
  MakeSettingsApp();
  json::Value shown = ConfigShown("GetDefaultConfig");
  Result<config::Config> defaults = config::LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(shown["ScreenshotHandling"]["Screens"], defaults->ScreenshotHandling.Screens);
  EXPECT_EQ(shown["Trackers"]["Trackers"].size(), defaults->Trackers.Trackers.size());
}

// ---- saving ----

TEST_F(SettingsTest, SaveSwapsInTheRebuiltRuntimeAndStoresTheStoredForm) {
  ScopedEnv env("ZQ_DEFAULT_SCREENS", "7");
  MakeSettingsApp(BaseConfig(), errors::New("screens must be greater than zero"));
  ASSERT_FALSE(app->runtime().requireRuntime().has_value());

  Result<std::string> logID = app->logStreams().StartLogStream();
  ASSERT_TRUE(logID.has_value());

  config::Config edited = BaseConfig();
  edited.ScreenshotHandling.Screens = 3;
  edited.MainSettings.DBPath = "";  // blank keeps the database in use
  Answer saved = Call("SaveConfig", Args({Payload(edited)}));
  ASSERT_TRUE(saved.status.has_value()) << saved.error();

  ASSERT_EQ(built.size(), 1u);
  // The runtime is built from the effective form: overrides applied, path in use.
  EXPECT_EQ(built[0].cfg.ScreenshotHandling.Screens, 7);
  EXPECT_EQ(built[0].cfg.MainSettings.DBPath, root.DBPath().string());
  EXPECT_EQ(app->runtime().currentCore(), built[0].core);
  EXPECT_EQ(app->runtime().currentLogger(), built[0].logger);
  EXPECT_EQ(app->runtime().currentConfig().ScreenshotHandling.Screens, 7);
  EXPECT_TRUE(app->runtime().requireRuntime().has_value());

  // The database holds the stored form.
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(after->ScreenshotHandling.Screens, 3);
  EXPECT_EQ(after->MainSettings.DBPath, root.DBPath().string());

  // The open log stream now follows the new logger.
  EXPECT_EQ(app->logStreams().logStreamIDs(), std::vector<std::string>{*logID});
  built[0].logger->Infof("after the save");
  EXPECT_TRUE(shell->WaitForEvents(std::string(internal::kLogStreamEventPrefix) + *logID, 1, std::chrono::seconds(10)));
}

TEST_F(SettingsTest, SaveClosesTheRuntimeItReplaced) {
  MakeSettingsApp();
  ASSERT_TRUE(Call("SaveConfig", Args({Payload(BaseConfig())})).status.has_value());
  EXPECT_EQ(core->closes.load(), 1);
  ASSERT_TRUE(Call("SaveConfig", Args({Payload(BaseConfig())})).status.has_value());
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].core->closes.load(), 1);
  EXPECT_EQ(built[1].core->closes.load(), 0);
}

TEST_F(SettingsTest, RefusedPayloadsChangeNothing) {
  config::Config otherDB = BaseConfig();
  otherDB.MainSettings.DBPath = (root.Root() / "elsewhere" / "db.sqlite").string();
  config::Config invalid = BaseConfig();
  invalid.ScreenshotHandling.Screens = 0;
  config::Config valid = BaseConfig();
  // Ports are refused naming their field: one past the range, and 0 typed where it would drop
  // the stored port.
  config::Config client = BaseConfig();
  config::TorrentClientConfig& qb = client.TorrentClients["qb"];
  qb.QbitURL = "http://127.0.0.1";
  qb.QbitUser = "admin";
  qb.QbitPass = "pw";
  qb.QbitPort = 99999;
  const std::string portTooHigh = Payload(client);
  qb.QbitPort = 8080;
  json::Value typedZero = json::Value::parse(Payload(client));
  typedZero["TorrentClients"]["qb"]["QbitPort"] = 0;
  struct Case {
    std::string name;
    std::string payload;
    std::string error;
    const char* env = nullptr;
  } cases[] = {
      {"port 99999", portTooHigh, "gui: config: torrent_clients.qb.qbit_port must be between 1 and 65535"},
      {"port typed 0", typedZero.dump(), "gui: config: torrent_clients.qb.qbit_port must be between 1 and 65535"},
      {"blank", "  \n", "config payload is required"},
      {"not json", "{nope", "gui: config import: unmarshal json: "},
      {"other database", Payload(otherDB),
       "changing main_settings.db_path requires restart and is not supported in the GUI"},
      {"invalid", Payload(invalid), "gui: config: screenshot_handling.screens must be greater than zero"},
      {"invalid once overridden", Payload(valid), "gui: config: screenshot_handling.screens must be greater than zero",
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScopedEnv> env;
    if (c.env) env.emplace("ZQ_DEFAULT_SCREENS", c.env);
    MakeSettingsApp();
    Answer a = Call("SaveConfig", Args({c.payload}));
    ASSERT_FALSE(a.status.has_value());
    EXPECT_EQ(a.error().substr(0, c.error.size()), c.error);
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(app->runtime().currentCore(), core);
    Result<config::Config> after = Stored();
    ASSERT_FALSE(after.has_value());
    EXPECT_TRUE(errors::Is(after.error(), ErrNotFound));
  }
}

TEST_F(SettingsTest, SamePathWrittenDifferentlyIsAccepted) {
  MakeSettingsApp();
  config::Config edited = BaseConfig();
  edited.MainSettings.DBPath = (root.DBPath().parent_path() / "." / "db.sqlite").string();
  ASSERT_TRUE(Call("SaveConfig", Args({Payload(edited)})).status.has_value());
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->MainSettings.DBPath, root.DBPath().string());
}

TEST_F(SettingsTest, FailedStepsKeepTheRunningRuntime) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    bool builtOne;
  } cases[] = {
      {"build fails", [this] { buildErr = errors::New("no core for you"); }, "gui: no core for you", false},
      {"build gives no core", [this] { buildNoCore = true; }, "gui: runtime builder returned no core or logger", false},
      {"cookie migration fails",
       [this] {
         app->settings().setSharedCookieMigrator(
             [](const Context&, std::string_view, std::shared_ptr<api::Logger>) -> Status {
               return Unexpected(errors::New("cookies jammed"));
             });
       },
       "gui: cookie migration failed: cookies jammed", true},
      {"store fails",
       [this] {
         auto [ctx, cancel] = WithCancel(Context::Background());
         cancel();
         app->startup(ctx);
         app->settings().setSharedCookieMigrator(
             [](const Context&, std::string_view, std::shared_ptr<api::Logger>) -> Status { return OkStatus(); });
       },
       "gui: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buildErr = Error();
    buildNoCore = false;
    built.clear();
    MakeSettingsApp();
    c.arrange();
    Answer a = Call("SaveConfig", Args({Payload(BaseConfig())}));
    ASSERT_FALSE(a.status.has_value());
    EXPECT_EQ(a.error().substr(0, c.error.size()), c.error) << a.error();
    EXPECT_EQ(app->runtime().currentCore(), core);
    EXPECT_EQ(app->runtime().currentLogger(), logger);
    EXPECT_EQ(core->closes.load(), 0);
    ASSERT_EQ(built.size(), c.builtOne ? 1u : 0u);
    if (c.builtOne) {
      EXPECT_EQ(built[0].core->closes.load(), 1) << "the new core is closed";
    }
    Result<config::Config> after = Stored();
    EXPECT_FALSE(after.has_value());
  }
}

TEST_F(SettingsTest, WithoutLoginMaterialTheCookieStepsOnlyLog) {
  MakeSettingsApp();
  ASSERT_TRUE(Call("SaveConfig", Args({Payload(BaseConfig())})).status.has_value());
  ASSERT_EQ(built.size(), 1u);
  bool noted = false;
  for (const logging::Entry& e : built[0].logger->Recent(0)) {
    noted = noted || (e.Level == "debug" && e.Message.find("web auth helper unavailable") != std::string::npos);
  }
  EXPECT_TRUE(noted);
}

TEST_F(SettingsTest, ConcurrentSavesCloseWhatTheyReplacedAndStoreWhatRuns) {
  MakeSettingsApp();
  config::Config three = BaseConfig();
  three.ScreenshotHandling.Screens = 3;
  config::Config four = BaseConfig();
  four.ScreenshotHandling.Screens = 4;
  std::thread t1([&] { EXPECT_TRUE(Call("SaveConfig", Args({Payload(three)})).status.has_value()); });
  std::thread t2([&] { EXPECT_TRUE(Call("SaveConfig", Args({Payload(four)})).status.has_value()); });
  t1.join();
  t2.join();
  // The save that swapped last is also the one stored.
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->ScreenshotHandling.Screens, app->runtime().currentConfig().ScreenshotHandling.Screens);
  ASSERT_EQ(built.size(), 2u);
  std::shared_ptr<api::Core> current = app->runtime().currentCore();
  int closed = core->closes.load();
  for (const Built& b : built) {
    EXPECT_EQ(b.core->closes.load(), b.core == current ? 0 : 1);
    closed += b.core->closes.load();
  }
  EXPECT_EQ(core->closes.load(), 1);
  EXPECT_EQ(closed, 2);
}

// ---- export ----

TEST_F(SettingsTest, ExportDialogAnswers) {
  struct Case {
    std::string name;
    Result<std::string> answer;
    std::string error;
  } cases[] = {
      {"cancelled", std::string(), ""},
      {"blank", std::string("   "), ""},
      {"dismissed", Unexpected(errors::New("dialog: shellItem is nil")), ""},
      {"broken", Unexpected(errors::New("no display")), "gui: save config dialog: no display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSettingsApp();
    shell->QueueSaveAnswer(c.answer);
    Answer a = Call("ExportConfig");
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.result, "");
  }
  std::optional<platform::SaveDialogOptions> opts = shell->last_save_options();
  ASSERT_TRUE(opts.has_value());
  EXPECT_EQ(opts->default_filename, "config-export.yaml");
  EXPECT_EQ(opts->title, "Export configuration");
  ASSERT_EQ(opts->filters.size(), 1u);
  EXPECT_EQ(opts->filters[0].display_name, "YAML files");
  EXPECT_EQ(opts->filters[0].pattern, "*.yaml;*.yml");
  EXPECT_EQ(opts->default_directory, "");
}

TEST_F(SettingsTest, ExportWritesYAMLUnderTheChosenName) {
  struct Case {
    std::string chosen, written;
  } cases[] = {
      {"out/settings", "out/settings.yaml"},
      {"out/settings.json", "out/settings.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    MakeSettingsApp();
    std::string chosen = (root.Root() / c.chosen).string();
    std::string want = (root.Root() / c.written).string();
    shell->QueueSaveAnswer(" " + chosen + " ");
    Answer a = Call("ExportConfig");
    ASSERT_TRUE(a.status.has_value()) << a.error();
    EXPECT_EQ(a.result, want);
    Result<std::string> content = files::ReadFile(want, 1 << 20);
    ASSERT_TRUE(content.has_value());
    EXPECT_NE(content->find("main_settings:"), std::string::npos) << "YAML, whatever the extension";
    struct stat st {};
    ASSERT_EQ(::stat(want.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(SettingsTest, ExportSealsSecretsUnlessTheLoginAllowsPlainText) {
  struct Case {
    std::string name;
    std::function<void()> login;
    std::string error;
    bool plain;
  } cases[] = {
      {"plain text allowed", [this] { CreateLogin(true); }, "", true},
      {"sealed", [this] { CreateLogin(false); }, "", false},
      // Without a login file the program makes its own material rather than write secrets out.
      {"no login yet", [] {}, "", false},
      {"nothing can seal",
       [this] { WriteUnusableLogin(); },
       "gui: config export: encrypt secrets: config secret encryption helper unavailable", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    std::filesystem::remove(authmaterial::AuthFilePath(root.DBPath().string()));
    SetUp();
    c.login();
    config::Config cfg = BaseConfig();
    cfg.MainSettings.TMDBAPI = std::string(kSecret);
    MakeSettingsApp(cfg);
    std::string path = (root.Root() / (c.name + ".yaml")).string();
    shell->QueueSaveAnswer(path);
    Answer a = Call("ExportConfig");
    if (!c.error.empty()) {
      EXPECT_EQ(a.error(), c.error);
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    ASSERT_TRUE(a.status.has_value()) << a.error();
    Result<std::string> content = files::ReadFile(path, 1 << 20);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->find(kSecret) != std::string::npos, c.plain);
    EXPECT_EQ(content->find(config::kSecretEnvelopePrefix) != std::string::npos, !c.plain);
  }
}

// ---- import ----

TEST_F(SettingsTest, ImportDialogAnswers) {
  struct Case {
    std::string name;
    Result<std::string> answer;
    std::string error;
  } cases[] = {
      {"cancelled", std::string(), ""},
      {"dismissed", Unexpected(errors::New("shellItem is nil")), ""},
      {"broken", Unexpected(errors::New("no display")), "gui: import config dialog: no display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSettingsApp();
    shell->QueueFileAnswer(c.answer);
    Answer a = Call("ImportConfig");
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.result, json::Value::parse(R"({"message":"","warnings":null})"));
  }
  std::optional<platform::OpenDialogOptions> opts = shell->last_open_options();
  ASSERT_TRUE(opts.has_value());
  EXPECT_EQ(opts->title, "Import configuration");
  ASSERT_EQ(opts->filters.size(), 2u);
  EXPECT_EQ(opts->filters[0].display_name, "Config files");
  EXPECT_EQ(opts->filters[0].pattern, "*.py;*.yaml;*.yml;*.json");
  EXPECT_EQ(opts->filters[1].display_name, "All files");
  EXPECT_EQ(opts->filters[1].pattern, "*.*");
}

TEST_F(SettingsTest, ImportKeepsTheDatabaseInUseAndReportsWarnings) {
  MakeSettingsApp(BaseConfig(), errors::New("invalid at start"));
  std::string file = WriteFile("imported.yaml",
                               "main_settings:\n"
                               "  db_path: /somewhere/else/db.sqlite\n"
                               "screenshot_handling:\n"
                               "  screens: 6\n"
                               "trackers:\n"
                               "  BLU:\n"
                               "    img_rehost: true\n");
  shell->QueueFileAnswer(file);
  Answer a = Call("ImportConfig");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result["message"], "imported config from imported.yaml (1 warnings)");
  EXPECT_EQ(a.result["warnings"], json::Value::parse(R"(["disabled unsupported img_rehost for tracker: BLU"])"));
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(after->MainSettings.DBPath, root.DBPath().string());
  EXPECT_EQ(after->ScreenshotHandling.Screens, 6);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(app->runtime().currentCore(), built[0].core);
  EXPECT_TRUE(app->runtime().requireRuntime().has_value());
}

TEST_F(SettingsTest, ImportOfAnOlderFormatFileCountsItsWarnings) {
  MakeSettingsApp();
  std::string file = WriteFile("old-config.py",
                               "config = {\n"
                               "  \"DEFAULT\": {\"screens\": \"5\", \"level\": \"debug\", "
                               "\"input_history_limit\": 5, \"made_up\": 1},\n"
                               "}\n");
  shell->QueueFileAnswer(file);
  Answer a = Call("ImportConfig");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result["message"], "imported config from old-config.py (3 warnings)");
  ASSERT_EQ(a.result["warnings"].size(), 3u);
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(after->ScreenshotHandling.Screens, 5);
}

TEST_F(SettingsTest, ImportFailures) {
  struct Case {
    std::string name;
    std::string file;
    std::string content;
    std::string error;
  } cases[] = {
      {"invalid", "bad.yaml", "screenshot_handling:\n  screens: -1\n",
       "validate imported config: config: screenshot_handling.screens must be greater than zero"},
      {"too large", "big.yaml", std::string(2097153, '#'), "gui: import config: file is too large"},
      {"missing", "", "", "gui: import config: stat file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSettingsApp();
    std::string path = c.file.empty() ? (root.Root() / "absent.yaml").string() : WriteFile(c.file, c.content);
    shell->QueueFileAnswer(path);
    Answer a = Call("ImportConfig");
    EXPECT_EQ(a.error().substr(0, c.error.size()), c.error) << a.error();
    EXPECT_TRUE(built.empty());
    EXPECT_FALSE(Stored().has_value());
  }
}

// Every settings file that is not well-formed is refused through Import… with its name and
// place, never its text, and neither the stored settings nor the runtime change.
TEST_F(SettingsTest, BrokenImportFilesAreRefusedAndChangeNothing) {
  config::Config cfg = WithAccounts(BaseConfig());
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &cfg, repo.get(), root.DBPath().string()));
  MakeSettingsApp(cfg);
  const std::string before = *config::MarshalJSON(*Stored());
  for (const auto& doc : pomex::testing::BrokenSettingsDocuments()) {
    SCOPED_TRACE(doc.file);
    shell->QueueFileAnswer(WriteFile(doc.file, doc.text));
    Answer a = Call("ImportConfig");
    const std::string form = doc.file.ends_with(".json") ? "json" : "yaml";
    const std::string head = "gui: import config: unmarshal " + form + ": " + doc.file + ": " + doc.refusal;
    EXPECT_EQ(a.error().substr(0, head.size()), head);
    EXPECT_EQ(a.error().find(pomex::testing::kBrokenSettingsCanary), std::string::npos);
    EXPECT_EQ(*config::MarshalJSON(*Stored()), before);
    EXPECT_TRUE(built.empty());
    EXPECT_TRUE(Backups().empty());
  }
}

// An import that would empty a torrent client or a key asks first and imports nothing; agreed
// to, it keeps the settings it replaces in the data root, says what it cleared, and an import
// of that export brings everything back.
TEST_F(SettingsTest, AnImportThatClearsAsksFirstAndKeepsWhatItReplaced) {
  CreateLogin();
  config::Config cfg = WithAccounts(BaseConfig());
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &cfg, repo.get(), root.DBPath().string()));
  MakeSettingsApp(cfg);
  const std::string file = WriteFile("only-tmdb.yaml", "main_settings:\n  tmdb_api: fresh\n");
  const json::Value cleared = json::Value::parse(
      R"(["torrent_clients.qbittorrent", "image_hosting.imgbb_api", "trackers.BLU.api_key"])");

  shell->QueueFileAnswer(file);
  Answer asked = Call("ImportConfig");
  ASSERT_TRUE(asked.status.has_value()) << asked.error();
  EXPECT_EQ(asked.result["message"], "");
  EXPECT_EQ(asked.result["cleared"], cleared);
  EXPECT_EQ(asked.result["confirm"], file);
  EXPECT_FALSE(asked.result.contains("backup"));
  EXPECT_TRUE(built.empty());
  EXPECT_EQ(Stored()->TorrentClients.size(), 1u);
  EXPECT_TRUE(Backups().empty());

  Answer done = Call("ImportConfigFile", "[\"" + file + "\", true]");
  ASSERT_TRUE(done.status.has_value()) << done.error();
  EXPECT_EQ(done.result["message"], "imported config from only-tmdb.yaml");
  EXPECT_EQ(done.result["cleared"], cleared);
  const std::string backup = done.result["backup"].get<std::string>();
  EXPECT_EQ(Backups(), std::vector<std::string>{backup});
  EXPECT_TRUE(strings::HasPrefix(fs::path(backup).filename().string(), "config-before-import-"));
  EXPECT_EQ(fs::path(backup).extension(), ".yaml");
  struct stat st {};
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Sealed as an export is: no secret stands in it in the clear.
  const std::string kept = *files::ReadFile(backup, 1 << 20);
  for (std::string_view secret : {"zq-client-pass", "zq-imgbb-key", "zq-blu-key"}) EXPECT_EQ(kept.find(secret), std::string::npos) << secret;
  Result<config::Config> after = Stored();
  EXPECT_TRUE(after->TorrentClients.empty());
  EXPECT_EQ(after->MainSettings.TMDBAPI, "fresh");
  EXPECT_EQ(after->ImageHosting.ImgBBAPI, "");

  // The kept settings clear nothing that is set now: they come back without a question.
  Answer back = Call("ImportConfigFile", "[\"" + backup + "\", false]");
  ASSERT_TRUE(back.status.has_value()) << back.error();
  EXPECT_EQ(back.result["message"], "imported config from " + fs::path(backup).filename().string());
  EXPECT_FALSE(back.result.contains("cleared"));
  Result<config::Config> restored = Stored();
  ASSERT_EQ(restored->TorrentClients.size(), 1u);
  EXPECT_EQ(restored->TorrentClients.at("qbittorrent").QbitPass, "zq-client-pass");
  EXPECT_EQ(restored->ImageHosting.ImgBBAPI, "zq-imgbb-key");
  EXPECT_EQ(restored->Trackers.Trackers.at("BLU").APIKey, "zq-blu-key");
  EXPECT_EQ(restored->MainSettings.TMDBAPI, "tmdb-before");
  EXPECT_EQ(Backups().size(), 2u);
}

TEST_F(SettingsTest, AnImportOfAPipeIsRefusedBeforeItIsRead) {
  MakeSettingsApp();
  const std::string fifo = (root.Root() / "pipe.yaml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Call("ImportConfigFile", "[\"" + fifo + "\", true]").error(), "gui: import config: pipe.yaml is not a regular file");
  EXPECT_TRUE(built.empty());
}

// An import of the very settings held changes nothing stored and keeps no copy, by the page's
// chooser or the window's Import…; each import that changes something keeps one, and the data
// root holds the newest ten. Every import answers what it applied, as the save does.
TEST_F(SettingsTest, AnImportKeepsWhatItReplacesOnlyWhenItChangesSomethingAndTheNewestTen) {
  CreateLogin();
  config::Config cfg = WithAccounts(BaseConfig());
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &cfg, repo.get(), root.DBPath().string()));
  MakeSettingsApp(cfg);
  Answer exported = Call("ExportConfigTo", json::Value::array({root.Root().string(), "held.yaml", false}).dump());
  ASSERT_TRUE(exported.status.has_value()) << exported.error();
  const std::string held = exported.result["path"].get<std::string>();

  Answer same = Call("ImportConfigFile", json::Value::array({held, false}).dump());
  ASSERT_TRUE(same.status.has_value()) << same.error();
  EXPECT_EQ(same.result["message"], "imported config from held.yaml");
  EXPECT_FALSE(same.result.contains("backup"));
  EXPECT_FALSE(same.result.contains("cleared"));
  EXPECT_EQ(same.result["applied"]["changed"], false);
  shell->QueueFileAnswer(held);
  same = Call("ImportConfig");
  ASSERT_TRUE(same.status.has_value()) << same.error();
  EXPECT_FALSE(same.result.contains("backup"));
  EXPECT_TRUE(Backups().empty());

  std::vector<std::string> kept;
  for (int i = 0; i < 12; ++i) {
    const std::string file = WriteFile("limit.yaml", Sprintf("main_settings:\n  input_history_limit: %d\n", 30 + i));
    Answer a;
    if (i == 0) {
      // The first one empties the client and the keys: agreed to.
      a = Call("ImportConfigFile", json::Value::array({file, true}).dump());
    } else if (i % 2 == 1) {
      shell->QueueFileAnswer(file);
      a = Call("ImportConfig");
    } else {
      a = Call("ImportConfigFile", json::Value::array({file, false}).dump());
    }
    ASSERT_TRUE(a.status.has_value()) << i << ": " << a.error();
    ASSERT_TRUE(a.result.contains("backup")) << i << ": " << a.result.dump();
    EXPECT_EQ(a.result["applied"]["changed"], true);
    kept.push_back(a.result["backup"].get<std::string>());
  }
  EXPECT_EQ(Stored()->MainSettings.InputHistoryLimit, 41);
  std::vector<std::string> newest(kept.end() - 10, kept.end());
  std::sort(newest.begin(), newest.end());
  EXPECT_EQ(Backups(), newest);
  EXPECT_FALSE(fs::exists(kept[0]));
  EXPECT_FALSE(fs::exists(kept[1]));
}

// A save and an import answer what they applied, the same as the event the other pages get,
// numbered, with how ready the program is: an import that empties the torrent clients says so.
TEST_F(SettingsTest, SavesAndImportsAnswerWhatTheyAppliedAndTheReadiness) {
  config::Config cfg = WithAccounts(BaseConfig());
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &cfg, repo.get(), root.DBPath().string()));
  MakeSettingsApp(cfg, errors::New("config: torrent_clients.qbittorrent.url or qbit_url is required"));
  Answer ready = Call("GetReadiness");
  ASSERT_TRUE(ready.status.has_value()) << ready.error();
  EXPECT_EQ(ready.result, json::Value::parse(R"({"core": "core unavailable: config: torrent_clients.qbittorrent.url or qbit_url is required", "torrentClients": 1})"));

  Answer saved = Call("SaveConfig", Args({Payload(cfg)}));
  ASSERT_TRUE(saved.status.has_value()) << saved.error();
  auto events = shell->events_named(internal::kEventSettingsApplied);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::Value::parse(events[0].payload), saved.result);
  EXPECT_EQ(saved.result["seq"], 1);
  EXPECT_EQ(saved.result["readiness"], json::Value::parse(R"({"core": "", "torrentClients": 1})"));

  const std::string file = WriteFile("bare.yaml", "main_settings:\n  input_history_limit: 3\n");
  Answer imported = Call("ImportConfigFile", json::Value::array({file, true}).dump());
  ASSERT_TRUE(imported.status.has_value()) << imported.error();
  events = shell->events_named(internal::kEventSettingsApplied);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(json::Value::parse(events[1].payload), imported.result["applied"]);
  EXPECT_EQ(imported.result["applied"]["seq"], 2);
  EXPECT_EQ(imported.result["applied"]["readiness"], json::Value::parse(R"({"core": "", "torrentClients": 0})"));
  EXPECT_EQ(Call("GetReadiness").result, imported.result["applied"]["readiness"]);
  // The client went: the duplicate search and what is sent read it.
  const json::Value rerun = imported.result["applied"]["rerun"];
  EXPECT_NE(std::find(rerun.begin(), rerun.end(), "dupes"), rerun.end()) << rerun.dump();
}

// Only the steps that read what a save changed are to be run again.
TEST(SettingsAppliedTest, OnlyTheStepsThatReadWhatChangedRunAgain) {
  Result<config::Config> defaults = config::LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(defaults.has_value());
  config::Config base = *defaults;
  base.TorrentClients["qbittorrent"].QbitURL = "localhost:8080";
  base.Trackers.Trackers["BLU"].APIKey = "zq-blu-key";
  base.Trackers.Trackers["BLU"].ImageHost = "imgbox";
  base.ImageHosting.ImgBBAPI = "zq-imgbb-key";
  base.MainSettings.TMDBAPI = "zq-tmdb-key";
  struct Case {
    std::string name;
    std::function<void(config::Config&)> edit;
    std::vector<std::string> rerun;
  } cases[] = {
      {"nothing", [](config::Config&) {}, {}},
      {"the log level", [](config::Config& c) { c.Logging.Level = "debug"; }, {}},
      // A new key is read by every step that reads the old one, the preparation with them.
      {"a new value of a key that was set", [](config::Config& c) { c.Trackers.Trackers["BLU"].APIKey = "zq-new"; },
       {"metadata", "description", "dupes", "dryrun"}},
      {"a new TMDB key", [](config::Config& c) { c.MainSettings.TMDBAPI = "zq-tmdb-new"; },
       {"metadata", "description", "dupes", "dryrun"}},
      {"the first image host", [](config::Config& c) { c.ImageHosting.Host1 = "ptpimg"; }, {"images", "description", "dryrun"}},
      {"a tracker's image host", [](config::Config& c) { c.Trackers.Trackers["BLU"].ImageHost = "ptpimg"; },
       {"images", "description", "dryrun"}},
      {"an image host key emptied", [](config::Config& c) { c.ImageHosting.ImgBBAPI.clear(); }, {"images", "description", "dryrun"}},
      // The preview searches the clients for the release.
      {"a torrent client", [](config::Config& c) { c.TorrentClients["qbittorrent"].QbitURL = "localhost:9090"; },
       {"metadata", "description", "dupes", "dryrun"}},
      {"the clients searched", [](config::Config& c) { c.ClientSetup.SearchClients = {"none"}; },
       {"metadata", "description", "dupes", "dryrun"}},
      {"a client's category", [](config::Config& c) { c.TorrentClients["qbittorrent"].QbitCategoryValue = "zq"; },
       {"dryrun"}},
      {"a description setting", [](config::Config& c) { c.Description.AddLogo = !c.Description.AddLogo; },
       {"description", "dryrun"}},
      {"the number of screenshots", [](config::Config& c) { c.ScreenshotHandling.Screens += 2; },
       {"screenshots", "description", "dryrun"}},
      {"the menu items", [](config::Config& c) { c.ScreenshotHandling.MaxMenuItems += 2; }, {"menus"}},
      // How long or how many at once changes nothing made.
      {"the hand-over delay", [](config::Config& c) { c.PostUpload.InjectDelay += 5; }, {}},
      {"images sent at once", [](config::Config& c) { c.ScreenshotHandling.MaxConcurrentUploads = 3; }, {}},
      {"hashing threads", [](config::Config& c) { c.TorrentCreation.HalynThreads += 2; }, {}},
      // The client search judges the torrents it finds by the piece size asked for.
      {"the torrent's piece size", [](config::Config& c) { c.TorrentCreation.PreferMax16 = !c.TorrentCreation.PreferMax16; },
       {"metadata", "description", "dupes", "dryrun"}},
      {"a tracker's anonymous upload", [](config::Config& c) { c.Trackers.Trackers["BLU"].Anon = !c.Trackers.Trackers["BLU"].Anon; },
       {"dryrun"}},
      {"what the metadata step reads", [](config::Config& c) { c.Metadata.CheckPredb = !c.Metadata.CheckPredb; },
       {"metadata", "description", "dupes", "dryrun"}},
      {"a tracker key set where none was", [](config::Config& c) { c.Trackers.Trackers["BLU"].APIKey.clear(); },
       {"metadata", "description", "dupes", "dryrun"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config after = config::cloneConfig(base);
    c.edit(after);
    internal::settingsApplied applied = internal::compareAppliedSettings(base, after);
    EXPECT_EQ(applied.rerun, c.rerun);
    // The prepared records stay exactly when the metadata step is not to run again.
    const bool prepares = !c.rerun.empty() && c.rerun.front() == "metadata";
    EXPECT_EQ(applied.preparedKept, !prepares);
    EXPECT_EQ(applied.preparationChanged.empty(), !prepares);
  }
}

// The export of browser mode: into a folder chosen in the page, under a plain file name, with
// the window's extension rule; an existing file is replaced only when asked.
TEST_F(SettingsTest, ExportToAChosenFolder) {
  CreateLogin();
  config::Config cfg = WithAccounts(BaseConfig());
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &cfg, repo.get(), root.DBPath().string()));
  MakeSettingsApp(cfg);
  pomex::testing::TempDir out;
  const std::string dir = fs::canonical(out.Path()).string();
  auto exportTo = [&](const std::string& folder, const std::string& name, bool replace) {
    json::Value args = json::Value::array({folder, name, replace});
    return Call("ExportConfigTo", args.dump());
  };
  Answer a = exportTo(dir, "settings", false);
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result, json::Value({{"path", dir + "/settings.yaml"}, {"replaces", ""}}));
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/settings.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = *files::ReadFile(dir + "/settings.yaml", 1 << 20);
  EXPECT_EQ(text.find("zq-blu-key"), std::string::npos);
  EXPECT_NE(text.find("torrent_clients:"), std::string::npos);

  ASSERT_TRUE(files::WriteFileAtomic(dir + "/config-export.yaml", "mine", 0644).has_value());
  a = exportTo(dir, "", false);
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result, json::Value({{"path", ""}, {"replaces", dir + "/config-export.yaml"}}));
  EXPECT_EQ(*files::ReadFile(dir + "/config-export.yaml", 100), "mine");
  a = exportTo(dir, "config-export.yaml", true);
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result["path"], dir + "/config-export.yaml");
  ASSERT_EQ(::stat((dir + "/config-export.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  fs::create_directories(dir + "/taken.yaml");
  fs::create_symlink(dir + "/settings.yaml", dir + "/link.yaml");
  struct Case {
    std::string folder, name, error;
  } refused[] = {
      {dir, "../up.yaml", "gui: export config: the file name must be a plain name in the folder"},
      {dir, "..", "gui: export config: the file name must be a plain name in the folder"},
      {dir + "/absent", "x.yaml", "gui: export config: stat " + dir + "/absent: no such file or directory"},
      {dir + "/settings.yaml", "x.yaml", "gui: export config: " + dir + "/settings.yaml is not a folder"},
      {"  ", "x.yaml", "gui: export config: a folder is required"},
      {dir, "taken.yaml", "gui: export config: " + dir + "/taken.yaml is not a file"},
      {dir, "link.yaml", "gui: export config: " + dir + "/link.yaml is not a file"},
  };
  for (const Case& c : refused) EXPECT_EQ(exportTo(c.folder, c.name, true).error(), c.error) << c.name;
  EXPECT_TRUE(fs::is_symlink(dir + "/link.yaml"));
}

// ---- forms' tables and guards ----

TEST_F(SettingsTest, KnownTrackersAndImageHostTables) {
  MakeSettingsApp();
  Answer trackers = Call("ListKnownTrackers");
  ASSERT_TRUE(trackers.status.has_value());
  ASSERT_EQ(trackers.result.size(), 67u);
  EXPECT_EQ(trackers.result[0], "A4K");
  EXPECT_EQ(trackers.result[66], "ZNTH");

  Answer policy = Call("GetImageHostPolicyMetadata");
  ASSERT_TRUE(policy.status.has_value());
  std::vector<std::string> keys;
  for (const auto& [k, _] : policy.result.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"UploadHosts", "TrackerUploadHosts", "OwnedHosts"}));
  EXPECT_EQ(policy.result["OwnedHosts"]["lostimg"], "LST");
  EXPECT_EQ(policy.result["TrackerUploadHosts"]["HDB"], json::Value::parse(R"(["hdb"])"));
}

TEST_F(SettingsTest, GuardsAnswerTheirTexts) {
  MakeSettingsApp(BaseConfig(), Error(), /*withRepo=*/false);
  for (std::string method : {"GetConfig", "SaveConfig", "ExportConfig", "ImportConfig"}) {
    EXPECT_EQ(Call(method, Args({"{}"})).error(), "config repository not initialized") << method;
  }
  // Settings need no core.
  MakeSettingsApp(BaseConfig(), errors::New("invalid"));
  EXPECT_TRUE(Call("GetConfig").status.has_value());
  // A call after the object is gone.
  app->shutdown(Context::Background());
  app.reset();
  for (std::string method : {"GetConfig", "ListKnownTrackers", "GetImageHostPolicyMetadata"}) {
    EXPECT_EQ(Call(method).error(), "app not initialized") << method;
  }
}

TEST_F(SettingsTest, AnAdaptersStoredTokenIsWrittenUnderTheLockAndTheFrontEndIsTold) {
  CreateLogin();
  config::Config cfg = BaseConfig();
  cfg.Trackers.Trackers["RTF"].APIKey = "old";
  cfg.Trackers.Trackers["RTF"].Username = "alice";
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &cfg, repo.get(), root.DBPath().string()));
  MakeSettingsApp(cfg);
  Status st = trackers::UpdateStoredTrackerSettings(Context::Background(), root.DBPath().string(), "RTF",
                                                    [](config::TrackerConfig& tc) { tc.APIKey = "new"; });
  ASSERT_TRUE(st) << st.error().Message();
  Result<config::Config> after = Stored();
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  const std::string key = "RTF";
  EXPECT_EQ(after->Trackers.Trackers[key].APIKey, "new");
  EXPECT_EQ(after->Trackers.Trackers[key].Username, "alice");
  EXPECT_TRUE(built.empty()) << "a stored token does not rebuild the runtime";
  auto events = shell->events_named("settings:tracker-stored");
  ASSERT_EQ(events.size(), 1u);
  json::Value payload = json::Value::parse(events[0].payload);
  ASSERT_EQ(payload["paths"].size(), 1u) << payload.dump();
  EXPECT_EQ(payload["paths"][0], json::Value::array({"Trackers", "Trackers", key, "APIKey"}));
  // The front end's fresh copy holds the new value at that path (sealed, so not in the clear).
  json::Value shown = ConfigShown();
  EXPECT_NE(shown["Trackers"]["Trackers"][key]["APIKey"], "old");

  // The same token again changes nothing: no event sends the front end back for the settings.
  st = trackers::UpdateStoredTrackerSettings(Context::Background(), root.DBPath().string(), "RTF",
                                             [](config::TrackerConfig& tc) { tc.APIKey = "new"; });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(shell->events_named("settings:tracker-stored").size(), 1u);
}

// A wrong qBittorrent password is told when it is checked, not at the end of an upload.
TEST_F(AppFixture, CheckTorrentClientLoginsSaysWhatTheClientAnswered) {
  pomex::testing::FakeServer qbit;
  qbit.Respond("POST", "/api/v2/auth/login", pomex::testing::FakeResponse::Text("Fails."));
  MakeApp();
  config::Config cfg = app->runtime().currentConfig();
  cfg.TorrentClients["qbit"].Type = "qbit";
  cfg.TorrentClients["qbit"].URL = qbit.BaseURL();
  cfg.TorrentClients["qbit"].Username = "admin";
  cfg.TorrentClients["qbit"].Password = "wrong";
  (void)app->runtime().replaceRuntime(core, logger, cfg);
  Answer a = Call("CheckTorrentClientLogins");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(
      a.result,
      json::Value::parse(Sprintf(
          R"([{"client":"qbit","ok":false,"message":"qBittorrent at %s refused the login: the user name or the password is wrong."}])",
          qbit.BaseURL())));
}

}  // namespace
}  // namespace pomex::guiapp
