// A password written into an address, on every road settings come in by (the screen's save, its
// Import, a -config file): found by its form whatever it holds, sealed where it logs in, and in
// no written form anywhere the program writes or answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "authmaterial/authmaterial.h"
#include "authmaterial/crypto.h"
#include "base/format.h"
#include "clients/service.h"
#include "configstore/configstore.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/shown_text.h"
#include "testing/qbittorrent_nox.h"
#include "web/url.h"

namespace pomex::guiapp {
// A namespace of its own: the test files of this area are compiled together.
namespace address_roads {
namespace {

using testing::AppFixture;

// Every character a URL parser ends or escapes the user part at: "#", "/", "?", "@", ":" and a
// percent sign that reads as an escape.
constexpr std::string_view kPassword = "Zq7#Hid/e?n@p:w%41";
constexpr std::string_view kLoginPassword = "a long enough password";

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string EscapeEvery(std::string_view s) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
  return out;
}

// The forms a secret can be written in: plain, percent-encoded (as typed here, as a path or a
// query escapes it, every byte), base64 and hex.
std::vector<std::string> WrittenForms(std::string_view secret) {
  const authmaterial::Bytes bytes(secret.begin(), secret.end());
  std::string upperHex = authmaterial::HexEncode(bytes);
  for (char& c : upperHex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {std::string(secret),
          web::PathEscape(secret),
          web::QueryEscape(secret),
          EscapeEvery(secret),
          "Zq7%23Hid%2Fe%3Fn%40p%3Aw%2541",
          authmaterial::Base64Encode(secret),
          authmaterial::Base64Encode(secret, true, false),
          authmaterial::HexEncode(bytes),
          upperHex};
}

void ExpectNoWrittenForm(std::string_view where, const std::string& text) {
  for (const std::string& form : WrittenForms(kPassword)) {
    EXPECT_EQ(text.find(form), std::string::npos) << where << " holds " << form;
  }
}

struct Lines : logging::Writer {
  Status Write(std::string_view data) override {
    std::lock_guard lock(mu);
    text += data;
    return OkStatus();
  }
  std::string all() {
    std::lock_guard lock(mu);
    return text;
  }
  std::mutex mu;
  std::string text;
};

// The typed forms of one password: as it stands (its "%" escaped), and every special byte escaped.
struct Typed {
  std::string name, userPart;
};
const Typed kTyped[] = {
    {"as typed", "admin:Zq7#Hid/e?n@p:w%2541"},
    {"escaped", "admin:Zq7%23Hid%2Fe%3Fn%40p%3Aw%2541"},
};

enum class Road { kSave, kImport, kConfigFlag };

class AddressRoadsTest : public AppFixture {
 protected:
  static void SetUpTestSuite() {
    profile_ = new pomex::testing::TempDir();
    qbit_ = new pomex::testing::QbittorrentNox(profile_->Path(), {"admin", std::string(kPassword)});
    ready_ = qbit_->WaitReady();
  }
  static void TearDownTestSuite() {
    delete qbit_;
    delete profile_;
  }

  // The settings of one case: every address setting holds the typed user part; the client's is
  // the one it logs in with.
  config::Config Settings(const std::string& userPart, const std::string& dbPath) {
    Result<config::Config> cfg = config::LoadEmbeddedDefaultConfig();
    EXPECT_TRUE(cfg.has_value());
    cfg->MainSettings.DBPath = dbPath;
    cfg->TorrentClients.clear();
    config::TorrentClientConfig& qb = cfg->TorrentClients["qb"];
    qb.Type = "qbit";
    const std::string address = Sprintf("http://%s@127.0.0.1:%d", userPart, static_cast<int64_t>(qbit_->WebPort()));
    qb.QbitURL = address;
    const std::string elsewhere = "http://" + userPart + "@127.0.0.1:1";
    auto& arr = cfg->ArrIntegration;
    for (std::string* a : {&arr.SonarrURL, &arr.SonarrURL1, &arr.SonarrURL2, &arr.SonarrURL3, &arr.RadarrURL,
                           &arr.RadarrURL1, &arr.RadarrURL2, &arr.RadarrURL3}) {
      *a = elsewhere;
    }
    cfg->ImageHosting.ZiplineURL = elsewhere;
    cfg->ImageHosting.ShareXURL = elsewhere;
    cfg->Trackers.Trackers["BLU"].URL = elsewhere;
    cfg->Trackers.Trackers["BLU"].FaviconURL = elsewhere;
    return *cfg;
  }

  // An object whose settings saves hand out fake cores over the fixture's logger, so that what
  // the saves log reaches the test's lines.
  void MakeRoadsApp() {
    AppParts parts;
    parts.root = Context::Background();
    Result<config::Config> cfg = config::LoadEmbeddedDefaultConfig();
    ASSERT_TRUE(cfg.has_value());
    cfg->MainSettings.DBPath = root.DBPath().string();
    cfg->TorrentClients.clear();
    parts.cfg = *cfg;
    parts.core = core;
    parts.logger = logger;
    parts.repo = repo;
    parts.buildRuntime = [this](const Context&, std::shared_ptr<db::SQLiteRepository>,
                                const config::Config&) -> Result<RunCore> {
      return RunCore{std::make_shared<testing::FakeCore>(), logger};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(shell->runtime());
  }

  static inline pomex::testing::TempDir* profile_ = nullptr;
  static inline pomex::testing::QbittorrentNox* qbit_ = nullptr;
  static inline bool ready_ = false;
};

// The addresses that keep no password: each is named in the road's words, and dropped.
const std::vector<std::string> kDroppedSettings = {
    "arr_integration.sonarr_url",   "arr_integration.sonarr_url_1", "arr_integration.sonarr_url_2",
    "arr_integration.sonarr_url_3", "arr_integration.radarr_url",   "arr_integration.radarr_url_1",
    "arr_integration.radarr_url_2", "arr_integration.radarr_url_3", "image_hosting.zipline_url",
    "image_hosting.sharex_url",     "trackers.BLU.url",             "trackers.BLU.favicon_url",
};

// A road's words (a save's notes, an import's warnings) name each address a password was taken from.
void ExpectSaysEveryMove(const json::Value& lines) {
  std::vector<std::string> said;
  for (const auto& l : lines) said.push_back(l.get<std::string>());
  auto says = [&](const std::string& line) { return std::find(said.begin(), said.end(), line) != said.end(); };
  EXPECT_TRUE(says("The password in the address of torrent client qb was taken out of it: it is kept sealed as the "
                   "client's password."))
      << lines.dump();
  for (const std::string& setting : kDroppedSettings) {
    const config::AddressLoginMove dropped{setting, "", config::AddressLoginMove::Outcome::kDropped};
    EXPECT_TRUE(says(internal::addressLoginMovedWords(dropped))) << setting << "\n" << lines.dump();
  }
}

TEST_F(AddressRoadsTest, APasswordInAnAddressIsSealedOnEveryRoadAndLogsIn) {
  ASSERT_TRUE(ready_) << "qbittorrent-nox did not start";
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(root.DBPath().string(), "alice", std::string(kLoginPassword)));
  auto lines = std::make_shared<Lines>();
  logger->SetConsoleOutput(lines, lines);
  MakeRoadsApp();
  for (const Road road : {Road::kSave, Road::kImport, Road::kConfigFlag}) {
    for (const std::string_view key : {"qbit_url", "url"}) {
      for (const Typed& typed : kTyped) {
        const std::string roadName = road == Road::kSave ? "save" : road == Road::kImport ? "import" : "-config";
        SCOPED_TRACE(roadName + " " + std::string(key) + " " + typed.name);
        // Each road starts from settings without the client, so its password is moved, not kept.
        pomex::testing::TempDataRoot other;
        const std::string dbPath = road == Road::kConfigFlag ? other.DBPath().string() : root.DBPath().string();
        if (road == Road::kConfigFlag) {
          ASSERT_TRUE(authmaterial::BootstrapAuthFile(dbPath, "alice", std::string(kLoginPassword)));
        }
        // The settings as the road's text holds them, the client's address under the key of the case.
        json::Value text = json::Value::parse(*config::MarshalJSON(Settings(typed.userPart, dbPath)));
        if (key == "url") {
          json::Value& qb = text["TorrentClients"]["qb"];
          qb["URL"] = qb["QbitURL"];
          qb.erase("QbitURL");
        }
        const std::string setting = Sprintf("torrent_clients.qb.%s", key);
        std::string page;  // every answer the page was given
        if (road == Road::kSave) {
          json::Value none = text;
          none["TorrentClients"] = json::Value::object();
          ASSERT_TRUE(Call("SaveConfig", testing::Args({none.dump()})).status);
          Answer saved = Call("SaveConfig", testing::Args({text.dump()}));
          ASSERT_TRUE(saved.status.has_value()) << saved.error();
          page += saved.result.dump();
          ExpectSaysEveryMove(saved.result["notes"]);
        } else {
          const std::filesystem::path file = other.Root() / "given.json";
          std::ofstream(file) << text.dump();
          if (road == Road::kImport) {
            Answer imported = Call("ImportConfigFile", testing::Args({file.string(), true}));
            ASSERT_TRUE(imported.status.has_value()) << imported.error();
            page += imported.result.dump();
            ExpectSaysEveryMove(imported.result["warnings"]);
          } else {
            Result<configstore::BootstrapResult> boot =
                configstore::Bootstrap(Context::Background(), file.string(), true);
            ASSERT_TRUE(boot.has_value()) << boot.error().Message();
            const auto& said = boot->settings.addressLoginMoves;
            EXPECT_NE(std::find(said.begin(), said.end(),
                                config::AddressLoginMove{setting, "qb", config::AddressLoginMove::Outcome::kSealed}),
                      said.end());
            EXPECT_EQ(said.size(), kDroppedSettings.size() + 1);
          }
          std::filesystem::remove(file);
        }

        // What is stored holds the address without its user part and the password sealed; it logs in.
        Result<config::Config> stored = configstore::LoadFromDBPath(Context::Background(), dbPath);
        ASSERT_TRUE(stored.has_value()) << stored.error().Message();
        const config::TorrentClientConfig& qb = stored->TorrentClients.at("qb");
        EXPECT_EQ(qb.QbitHost(), qbit_->BaseURL());
        EXPECT_EQ(qb.QbitUsername(), "admin");
        EXPECT_EQ(qb.QbitPassword(), kPassword);
        EXPECT_EQ(stored->ArrIntegration.SonarrURL, "http://127.0.0.1:1");
        EXPECT_EQ(stored->Trackers.Trackers.at("BLU").FaviconURL, "http://127.0.0.1:1");
        for (const clients::ClientLoginCheck& c : clients::CheckClientLogins(Context::Background(), *stored)) {
          EXPECT_TRUE(c.OK) << c.Client << ": " << c.Message;
        }

        // No written form anywhere: the database and its -wal, the screen's settings, an
        // export, the log.
        const std::string db = ReadAll(dbPath) + ReadAll(dbPath + "-wal");
        ExpectNoWrittenForm("db.sqlite and its -wal", db);
        if (road != Road::kConfigFlag) {
          Answer shown = Call("GetConfig");
          ASSERT_TRUE(shown.status.has_value()) << shown.error();
          page += shown.result.dump();
          Answer exported =
              Call("ExportConfigTo", testing::Args({other.Root().string(), "export.yaml", true}));
          ASSERT_TRUE(exported.status.has_value()) << exported.error();
          ExpectNoWrittenForm("the export", ReadAll(exported.result["path"].get<std::string>()));
        }
        ExpectNoWrittenForm("the page", page);
      }
    }
  }
  ExpectNoWrittenForm("the log", lines->all());
}

// An address that cannot be told apart into a user part and a host is refused on each road,
// naming its setting and never echoing its text.
TEST_F(AddressRoadsTest, AnAddressThatCannotBeReadIsRefusedNamingItsField) {
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(root.DBPath().string(), "alice", std::string(kLoginPassword)));
  MakeRoadsApp();
  config::Config cfg = Settings("admin:pw", root.DBPath().string());
  json::Value payload = json::Value::parse(*config::MarshalJSON(cfg));
  payload["TorrentClients"]["qb"]["QbitURL"] = "http://admin:Zq7#Hid/e?n@";
  Answer saved = Call("SaveConfig", testing::Args({payload.dump()}));
  ASSERT_FALSE(saved.status.has_value());
  EXPECT_NE(saved.error().find("torrent_clients.qb.qbit_url cannot be read as an address"), std::string::npos)
      << saved.error();
  ExpectNoWrittenForm("the refusal", saved.error());
  EXPECT_EQ(saved.error().find("Zq7"), std::string::npos) << saved.error();

  pomex::testing::TempDir dir;
  const std::filesystem::path file = dir.Path() / "bad.yaml";
  std::ofstream(file) << "torrent_clients:\n  qb:\n    type: qbit\n    qbit_url: \"http://admin:Zq7#Hid/e?n@\"\n";
  Answer imported = Call("ImportConfigFile", testing::Args({file.string(), true}));
  ASSERT_FALSE(imported.status.has_value());
  EXPECT_NE(imported.error().find("torrent_clients.qb.qbit_url cannot be read as an address"), std::string::npos)
      << imported.error();
  EXPECT_EQ(imported.error().find("Zq7"), std::string::npos) << imported.error();
}

}  // namespace
}  // namespace address_roads
}  // namespace pomex::guiapp
