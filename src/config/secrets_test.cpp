#include "config/secrets.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "authmaterial/authmaterial.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/export.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::config {
namespace {

constexpr std::string_view kHelper = "stable:alice:seed-seed-seed";

struct Root {
  testing::TempDir dir;
  std::string db = dir.Join("db.sqlite").string();
  void Login() { ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password")); }
  Config Settings() const {
    Config cfg;
    cfg.MainSettings.DBPath = db;
    return cfg;
  }
};

TEST(SecretStringTest, SealAndOpen) {
  auto a = encryptSecretString("value", kHelper);
  auto b = encryptSecretString("value", kHelper);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->starts_with("pomex-enc:v1:"));
  EXPECT_NE(*a, *b);
  auto env = parseSecretEnvelope(*a);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->V, 2);
  EXPECT_EQ(env->S.size(), 24u);
  EXPECT_EQ(env->N.size(), 16u);
  EXPECT_EQ(env->T.size(), 24u);
  EXPECT_EQ(*decryptSecretString(*a, kHelper), "value");
  auto wrong = decryptSecretString(*a, "stable:bob:other-seed");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Message().starts_with("secrets: decrypt value: "));
  EXPECT_EQ(encryptSecretString("v", " short7 ").error().Message(), "secret helper must be at least 8 characters");
}

TEST(SecretStringTest, EnvelopeReaderChecks) {
  auto record = [](std::string_view json_text) {
    return std::string(kSecretEnvelopePrefix) + authmaterial::Base64Encode(json_text);
  };
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"pomex-enc:v1:!!", "decode secret envelope: "},
      {record("[]"), "unmarshal secret envelope: "},
      {record(R"({"s":"x"})"), "invalid secret envelope: missing V"},
      {record(R"({"v":2,"s":" "})"), "invalid secret envelope: missing S"},
      {record(R"({"v":2,"s":"a","c":"b"})"), "invalid secret envelope: missing N"},
      {record(R"({"v":1,"s":"a","c":"b","n":"c","t":"d"})"), "unsupported secret envelope version: 1"},
  };
  for (const Case& c : cases) {
    auto r = decryptSecretString(c.text, kHelper);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().Message().starts_with(c.message)) << r.error().Message();
  }
}

// Debian's argon2 tool derives the same key from the envelope's salt, and that key opens it.
TEST(SecretStringTest, EnvelopeOpensWithArgon2ToolKey) {
  POMEX_REQUIRE_TOOL(tool, "argon2");
  for (int attempt = 0; attempt < 32; ++attempt) {
    auto sealed = encryptSecretString("tracker-api-key", kHelper);
    ASSERT_TRUE(sealed);
    auto env = parseSecretEnvelope(*sealed);
    auto salt = authmaterial::Base64Decode(env->S);
    const std::string salt_text(authmaterial::AsText(*salt));
    if (salt_text.find('\0') != std::string::npos) continue;  // argv cannot carry a NUL byte
    ProcessResult out;
    ASSERT_NO_FATAL_FAILURE(testing::RunToolOk(
        {"sh", "-c", "printf %s \"$1\" | argon2 \"$2\" -id -t 2 -k 19456 -p 1 -l 32 -r", "sh", std::string(kHelper), salt_text},
        &out));
    const std::string hex(strings::TrimSpace(out.stdout_text));
    authmaterial::Bytes key;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) key.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    auto sealed_bytes = *authmaterial::Base64Decode(env->C);
    auto tag = *authmaterial::Base64Decode(env->T);
    sealed_bytes.insert(sealed_bytes.end(), tag.begin(), tag.end());
    auto plain = authmaterial::OpenGCM(key, *authmaterial::Base64Decode(env->N), sealed_bytes);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "tracker-api-key");
    return;
  }
  FAIL() << "no salt without a NUL byte";
}

TEST(WalkSecretFieldsTest, OrderAndPaths) {
  Config cfg;
  cfg.Trackers.Trackers["btn"] = {};
  cfg.Trackers.Trackers["AITHER"] = {};
  cfg.TorrentClients["q"] = {};
  std::vector<std::string> paths;
  ASSERT_TRUE(walkSecretFields(&cfg, [&](const std::string& p, std::string&) -> Status {
    paths.push_back(p);
    return {};
  }));
  ASSERT_EQ(paths.size(), 22u + 17u + 18u + 5u);
  EXPECT_EQ(paths[0], "MainSettings[0]");
  EXPECT_EQ(paths[1], "MainSettings[1]");
  EXPECT_EQ(paths[12], "ImageHosting[10]");
  EXPECT_EQ(paths[20], "ArrIntegration[7]");
  EXPECT_EQ(paths[21], "Metadata[0]");
  EXPECT_EQ(paths[22], "Trackers.AITHER.APIKey");
  EXPECT_EQ(paths[22 + 17 + 17], "Trackers.btn.URL");
  EXPECT_EQ(paths.back(), "TorrentClients.q.QbitPass");
}

TEST(ConfigSecretsTest, SealOpenWithLoginMaterial) {
  Root root;
  ASSERT_NO_FATAL_FAILURE(root.Login());
  Config cfg = root.Settings();
  cfg.MainSettings.TMDBAPI = "  tmdb  ";
  cfg.MainSettings.TVDBAPI = "tvdb-key";
  cfg.ImageHosting.ImgBBAPI = "   ";
  cfg.Trackers.Trackers["BLU"].APIKey = "blu-key";
  cfg.Trackers.Trackers["BLU"].URL = "https://blu.example";
  cfg.Trackers.Trackers["BTN"].URL = "https://btn.example/key";
  auto sealed = EncryptConfigSecrets(&cfg);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  EXPECT_EQ(cfg.MainSettings.TMDBAPI, "  tmdb  ");  // the input is not touched
  EXPECT_TRUE(IsSecretEnvelope(sealed->MainSettings.TMDBAPI));
  EXPECT_TRUE(IsSecretEnvelope(sealed->MainSettings.TVDBAPI));
  EXPECT_EQ(sealed->ImageHosting.ImgBBAPI, "   ");
  EXPECT_TRUE(IsSecretEnvelope(sealed->Trackers.Trackers.at("BLU").APIKey));
  EXPECT_EQ(sealed->Trackers.Trackers.at("BLU").URL, "https://blu.example");
  EXPECT_TRUE(IsSecretEnvelope(sealed->Trackers.Trackers.at("BTN").URL));
  // Sealing again leaves envelopes as they are.
  auto twice = EncryptConfigSecrets(&*sealed);
  EXPECT_EQ(twice->MainSettings.TMDBAPI, sealed->MainSettings.TMDBAPI);

  auto opened = DecryptConfigSecrets(&*sealed);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->MainSettings.TMDBAPI, "tmdb");
  EXPECT_EQ(opened->MainSettings.TVDBAPI, "tvdb-key");
  EXPECT_EQ(opened->Trackers.Trackers.at("BLU").APIKey, "blu-key");
  EXPECT_EQ(opened->Trackers.Trackers.at("BTN").URL, "https://btn.example/key");
}

TEST(ConfigSecretsTest, WrongHelperNamesFirstFailingPath) {
  Config cfg;
  cfg.Trackers.Trackers["BLU"].APIKey = *encryptSecretString("a", "stable:other:helper-x");
  cfg.Trackers.Trackers["AITHER"].APIKey = *encryptSecretString("b", "stable:other:helper-x");
  auto r = decryptConfigSecretsWithHelper(cfg, kHelper);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("config secret decryption: Trackers.AITHER.APIKey: secrets: decrypt value: "))
      << r.error().Message();
}

// The BTN site address the defaults ship is public: it stays in the clear under any spelling of
// the id, while an address the user changed (it may carry a key) is sealed.
TEST(ConfigSecretsTest, ShippedDefaultsStayInTheClear) {
  auto defaults = LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(defaults) << defaults.error().Message();
  const std::string shipped = defaults->Trackers.Trackers.at("BTN").URL;
  ASSERT_FALSE(shipped.empty());
  struct Case {
    std::string id, url;
    bool sealed;
  };
  const Case cases[] = {
      {"BTN", shipped, false},
      {"btn", "  " + shipped + " ", false},
      {"Btn", shipped + "/?authkey=k", true},
  };
  Config cfg;
  for (const Case& c : cases) cfg.Trackers.Trackers[c.id].URL = c.url;
  auto sealed = encryptConfigSecretsWithHelper(cfg, kHelper);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  for (const Case& c : cases) {
    const std::string& got = sealed->Trackers.Trackers.at(c.id).URL;
    EXPECT_EQ(IsSecretEnvelope(got), c.sealed) << c.id;
    if (!c.sealed) {
      EXPECT_EQ(got, c.url) << c.id;
    }
  }
  EXPECT_FALSE(isPublicSecretDefault("Trackers.BTN.Password", shipped));

  // Settings stored sealed by older versions still open.
  Config old;
  old.Trackers.Trackers["BTN"].URL = *encryptSecretString(shipped, kHelper);
  auto opened = decryptConfigSecretsWithHelper(old, kHelper);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->Trackers.Trackers.at("BTN").URL, shipped);
}

// Many values are sealed and opened side by side: each must come back in its own field, and a
// failure names the first failing field in walk order whichever value fails first in time.
TEST(ConfigSecretsTest, ManyValuesKeepTheirFieldsAndFirstFailureInWalkOrder) {
  Config cfg;
  std::map<std::string, std::string> want;
  for (int i = 0; i < 20; ++i) {
    const std::string id = Sprintf("T%02d", static_cast<int64_t>(i));
    cfg.Trackers.Trackers[id].APIKey = "key-" + id;
    cfg.Trackers.Trackers[id].Passkey = "pass-" + id;
    want[id] = "key-" + id;
  }
  cfg.MainSettings.TMDBAPI = "tmdb";
  auto sealed = encryptConfigSecretsWithHelper(cfg, kHelper);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  std::set<std::string> envelopes;
  for (const auto& [id, entry] : sealed->Trackers.Trackers) {
    ASSERT_TRUE(IsSecretEnvelope(entry.APIKey) && IsSecretEnvelope(entry.Passkey)) << id;
    envelopes.insert(entry.APIKey);
    envelopes.insert(entry.Passkey);
  }
  EXPECT_EQ(envelopes.size(), 40u);  // fresh salt and nonce for each value
  auto opened = decryptConfigSecretsWithHelper(*sealed, kHelper);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->MainSettings.TMDBAPI, "tmdb");
  for (const auto& [id, key] : want) {
    EXPECT_EQ(opened->Trackers.Trackers.at(id).APIKey, key);
    EXPECT_EQ(opened->Trackers.Trackers.at(id).Passkey, "pass-" + id);
  }

  // Values sealed under another helper late and later in the walk: the earlier one is named.
  Config mixed = *sealed;
  mixed.Trackers.Trackers["T17"].Passkey = *encryptSecretString("x", "stable:other:helper-x");
  mixed.Trackers.Trackers["T09"].APIKey = *encryptSecretString("y", "stable:other:helper-x");
  auto failed = decryptConfigSecretsWithHelper(mixed, kHelper);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("config secret decryption: Trackers.T09.APIKey: secrets: decrypt value: "))
      << failed.error().Message();
}

TEST(ConfigSecretsTest, WithoutLoginMaterial) {
  Root root;
  Config cfg = root.Settings();
  cfg.MainSettings.TMDBAPI = "plain";
  auto same = EncryptConfigSecrets(&cfg);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->MainSettings.TMDBAPI, "plain");
  EXPECT_TRUE(DecryptConfigSecrets(&cfg));

  Config with_envelope = cfg;
  with_envelope.Metadata.BTNAPI = std::string(kSecretEnvelopePrefix) + "junk";
  EXPECT_EQ(EncryptConfigSecrets(&with_envelope).error().Message(), "config secret encryption helper unavailable");
  EXPECT_TRUE(errors::Is(DecryptConfigSecrets(&with_envelope).error(), ErrSecretHelperUnavailable));

  Config pending = cfg;
  pending.secretReencryptionRequired = true;
  EXPECT_TRUE(errors::Is(EncryptConfigSecrets(&pending).error(), ErrSecretHelperUnavailable));

  // A login file that exists but cannot be parsed is an error, not a missing helper.
  root.dir.WriteFile("web-auth.json", "{broken");
  auto broken = EncryptConfigSecrets(&cfg);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message().starts_with("config secret helper: failed to parse web auth file: "));
  // A file with unusable material counts as none.
  root.dir.WriteFile("web-auth.json", R"({"username":"","password_hash":"h"})");
  EXPECT_TRUE(EncryptConfigSecrets(&cfg));
}

TEST(ConfigSecretsTest, ImportedEnvelopesMarkForResealing) {
  Root root;
  ASSERT_NO_FATAL_FAILURE(root.Login());
  Config cfg = root.Settings();
  cfg.MainSettings.TMDBAPI = "k";
  auto sealed = EncryptConfigSecrets(&cfg);
  auto opened = DecryptImportedConfigSecrets(&*sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->secretReencryptionRequired);
  EXPECT_EQ(opened->MainSettings.TMDBAPI, "k");
  EXPECT_FALSE(DecryptImportedConfigSecrets(&cfg)->secretReencryptionRequired);
  // Once opened, losing the login material must not let them be stored in the clear.
  ASSERT_EQ(::unlink(authmaterial::AuthFilePath(root.db).c_str()), 0);
  EXPECT_TRUE(errors::Is(EncryptConfigSecrets(&*opened).error(), ErrSecretHelperUnavailable));
}

TEST(ExportTest, FilesAndJSON) {
  Root root;
  ASSERT_NO_FATAL_FAILURE(root.Login());
  Config cfg = root.Settings();
  cfg.MainSettings.TMDBAPI = "secret-value";
  const std::string path = root.dir.Join("out/deeper/settings.yaml").string();
  ASSERT_TRUE(ExportToYAML(&cfg, path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(strings::Contains(root.dir.ReadFile("out/deeper/settings.yaml"), "secret-value"));

  // Replacing a wider file still leaves it private.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(ExportToPlaintextYAML(&cfg, path));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(strings::Contains(root.dir.ReadFile("out/deeper/settings.yaml"), "secret-value"));

  auto text = ExportToJSON(&cfg);
  ASSERT_TRUE(text);
  EXPECT_TRUE(strings::Contains(*text, "\"TMDBAPI\": \"pomex-enc:v1:"));
  auto back = ImportFromJSONEncrypted(*text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->MainSettings.TMDBAPI, "secret-value");

  EXPECT_EQ(ImportFromJSONEncrypted("").error().Message(), "config import: empty json");
  EXPECT_TRUE(ImportFromJSONEncrypted("{}"));
  EXPECT_EQ(ExportToYAML(&cfg, "").error().Message(), "config export: empty path");
  EXPECT_EQ(ExportToJSON(nullptr).error(), ErrInvalidInput);
}

// Counts the real derivations behind deriveSecretKey while it lives.
struct DerivationCounter {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  SecretKeyDeriver previous;
  DerivationCounter() {
    ForgetSealingWork();
    previous = SetSecretKeyDeriver([c = count](std::string_view helper, std::string_view salt) {
      ++*c;
      return authmaterial::DeriveKey(helper, salt);
    });
  }
  ~DerivationCounter() {
    SetSecretKeyDeriver(previous);
    ForgetSealingWork();
  }
  int Take() { return count->exchange(0); }
};

// The settings screen's reads and saves: a value is derived for once in the process; sealing the
// opened settings again (each read of the screen) keeps every envelope, and a save re-seals only
// the value that changed.
TEST(SecretSealingWork, KeysAreDerivedOnceAndUnchangedValuesKeepTheirEnvelopes) {
  Root root;
  root.Login();
  Config cfg = root.Settings();
  cfg.MainSettings.TMDBAPI = "tmdb-key";
  cfg.MainSettings.TVDBAPI = "tvdb-key";
  cfg.TorrentClients["qbit"].Password = "qbit-password";
  auto sealed = EncryptConfigSecrets(&cfg);
  ASSERT_TRUE(sealed) << sealed.error().Message();

  DerivationCounter counter;
  auto opened = DecryptConfigSecrets(&*sealed);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->TorrentClients["qbit"].Password, "qbit-password");
  EXPECT_EQ(counter.Take(), 3) << "the first read derives each value's key";
  ASSERT_TRUE(DecryptConfigSecrets(&*sealed));
  EXPECT_EQ(counter.Take(), 0) << "a second read derives nothing";

  for (int read = 0; read < 2; ++read) {
    auto again = EncryptConfigSecrets(&*opened);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_EQ(again->MainSettings.TMDBAPI, sealed->MainSettings.TMDBAPI);
    EXPECT_EQ(again->TorrentClients["qbit"].Password, sealed->TorrentClients["qbit"].Password);
  }
  EXPECT_EQ(counter.Take(), 0) << "sealing unchanged values derives nothing";

  Config changed = *opened;
  changed.TorrentClients["qbit"].Password = "mended-password";
  auto saved = EncryptConfigSecrets(&changed);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(counter.Take(), 1) << "only the changed value is sealed anew";
  EXPECT_EQ(saved->MainSettings.TVDBAPI, sealed->MainSettings.TVDBAPI);
  EXPECT_NE(saved->TorrentClients["qbit"].Password, sealed->TorrentClients["qbit"].Password);
  auto reopened = DecryptConfigSecrets(&*saved);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->TorrentClients["qbit"].Password, "mended-password");
  EXPECT_EQ(counter.Take(), 0);
  // Same field, same value, other material: never the other material's envelope.
  auto other = encryptConfigSecretsWithHelper(*opened, "stable:bob:other-seed-seed");
  ASSERT_TRUE(other);
  EXPECT_NE(other->MainSettings.TMDBAPI, sealed->MainSettings.TMDBAPI);
}

}  // namespace
}  // namespace pomex::config
