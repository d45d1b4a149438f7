#include "config/secrets.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "authmaterial/authmaterial.h"
#include "base/format.h"
#include "base/regex.h"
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

// A derived key of any other length than 32 bytes is refused before any cipher is made.
TEST(SecretStringTest, KeysOfTheWrongLengthAreRefused) {
  auto sealed = encryptSecretString("value", kHelper);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  for (size_t length : {size_t{16}, size_t{31}, size_t{33}}) {
    ForgetSealingWork();
    SecretKeyDeriver previous = SetSecretKeyDeriver(
        [length](std::string_view, std::string_view) -> Result<authmaterial::Bytes> {
          return authmaterial::Bytes(length, 7);
        });
    auto seal = encryptSecretString("value", kHelper);
    auto open = decryptSecretString(*sealed, kHelper);
    SetSecretKeyDeriver(previous);
    ForgetSealingWork();
    ASSERT_FALSE(seal) << length;
    EXPECT_EQ(seal.error().Message(), "secret key must be 32 bytes") << length;
    ASSERT_FALSE(open) << length;
    EXPECT_EQ(open.error().Message(), "secret key must be 32 bytes") << length;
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

// What replacing the settings empties, named by the keys a settings file would give.
TEST(ClearedSettingsTest, NamesEachClientThatGoesAndEachKeyThatEmpties) {
  Config before;
  before.MainSettings.TMDBAPI = "tmdb";
  before.ImageHosting.ImgBBAPI = "imgbb";
  before.ImageHosting.LensdumpAPI = "kept";
  before.Trackers.Trackers["BLU"].APIKey = "blu";
  before.Trackers.Trackers["BLU"].AnnounceURL = "https://blu/announce/key";
  before.Trackers.Trackers["OWN"].APIKey = "own";  // an entry the new settings no longer have
  before.TorrentClients["gone"].QbitPass = "p";
  before.TorrentClients["stays"].QbitUser = "u";
  before.TorrentClients["stays"].QbitPass = "p";
  Config after;
  after.ImageHosting.LensdumpAPI = "other";
  after.ImageHosting.PTScreensAPI = "new";
  after.Trackers.Trackers["BLU"].AnnounceURL = "https://blu/announce/key";
  after.TorrentClients["stays"].QbitUser = "u";
  EXPECT_EQ(ClearedSettings(before, after),
            (std::vector<std::string>{"torrent_clients.gone", "main_settings.tmdb_api", "image_hosting.imgbb_api",
                                      "trackers.BLU.api_key", "trackers.OWN.api_key",
                                      "torrent_clients.stays.qbit_pass"}));
  EXPECT_TRUE(ClearedSettings(before, before).empty());
  EXPECT_TRUE(ClearedSettings(Config{}, before).empty());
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

// An envelope made outside this code (the argon2 tool's key for kHelper and the salt
// "fixed-salt-16byt", AES-256-GCM with the nonce "fixed-nonce!") opens, and a new envelope has
// the same layout: the prefix and Base64 of {"v":2,"s":…,"c":…,"n":…,"t":…} in that order.
TEST(SecretStringTest, EnvelopeFormatStaysAsItWas) {
  constexpr std::string_view kSealedBefore =
      "pomex-enc:v1:eyJ2IjoyLCJzIjoiWm1sNFpXUXRjMkZzZEMweE5tSjVkQT09IiwiYyI6IjJGNWowS0didlV0RElQa21CdHlXc1lZckJpbH"
      "hEYUlyZ1E9PSIsIm4iOiJabWw0WldRdGJtOXVZMlVoIiwidCI6IjVjc05aQUV2QWl5dzZzaDhuYkZhemc9PSJ9";
  auto opened = decryptSecretString(kSealedBefore, kHelper);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(*opened, "tracker-key-sealed-before");

  Config cfg;
  cfg.Trackers.Trackers["BLU"].APIKey = std::string(kSealedBefore);
  cfg.Trackers.Trackers["AITHER"].APIKey = "fresh-key";
  auto sealed = encryptConfigSecretsWithHelper(cfg, kHelper);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  EXPECT_EQ(sealed->Trackers.Trackers.at("BLU").APIKey, kSealedBefore) << "an envelope is kept as it is";
  const std::string fresh = sealed->Trackers.Trackers.at("AITHER").APIKey;
  ASSERT_TRUE(fresh.starts_with(kSecretEnvelopePrefix));
  auto record = authmaterial::Base64Decode(fresh.substr(kSecretEnvelopePrefix.size()));
  ASSERT_TRUE(record);
  const std::string b64 = "[A-Za-z0-9+/]";
  const Regexp layout = Regexp::MustCompile("^\\{\"v\":2,\"s\":\"" + b64 + "{22}==\",\"c\":\"" + b64 +
                                            "+={0,2}\",\"n\":\"" + b64 + "{16}\",\"t\":\"" + b64 + "{22}==\"\\}$");
  EXPECT_TRUE(layout.MatchString(authmaterial::AsText(*record))) << authmaterial::AsText(*record);
  auto both = decryptConfigSecretsWithHelper(*sealed, kHelper);
  ASSERT_TRUE(both) << both.error().Message();
  EXPECT_EQ(both->Trackers.Trackers.at("BLU").APIKey, "tracker-key-sealed-before");
  EXPECT_EQ(both->Trackers.Trackers.at("AITHER").APIKey, "fresh-key");
}

// Runs the body once with the values handled one at a time and once side by side.
std::vector<std::string> underLimits(const std::function<std::string()>& body) {
  std::vector<std::string> out;
  for (size_t limit : {size_t{1}, size_t{6}}) {
    const size_t previous = SetSecretWorkerLimit(limit);
    out.push_back(body());
    SetSecretWorkerLimit(previous);
  }
  return out;
}

// A broken value among many fails the load with the error it has alone, named by its path, and
// side by side gives exactly what one at a time gives, however the work is spread.
TEST(ConfigSecretsTest, BrokenValueAmongManyFailsAsItDoesAlone) {
  Config good;
  for (int i = 0; i < 16; ++i)
    good.Trackers.Trackers[Sprintf("T%02d", static_cast<int64_t>(i))].APIKey =
        Sprintf("key-%d", static_cast<int64_t>(i));
  auto sealed = encryptConfigSecretsWithHelper(good, kHelper);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  const std::string valid = sealed->Trackers.Trackers.at("T03").APIKey;
  auto envelope = [](std::string_view json_text) {
    return std::string(kSecretEnvelopePrefix) + authmaterial::Base64Encode(json_text);
  };
  auto env = *parseSecretEnvelope(valid);
  auto rebuilt = [&](const secretEnvelope& e) {
    return envelope(Sprintf(R"({"v":%d,"s":"%s","c":"%s","n":"%s","t":"%s"})", e.V, e.S, e.C, e.N, e.T));
  };
  secretEnvelope tampered = env;
  tampered.T = authmaterial::Base64Encode(std::string(16, 'x'));
  secretEnvelope bad_salt = env;
  bad_salt.S = "!!";
  secretEnvelope old_version = env;
  old_version.V = 1;
  struct Case {
    std::string name, text;
  };
  const Case cases[] = {
      {"wrong key", *encryptSecretString("x", "stable:other:helper-x")},
      {"tampered tag", rebuilt(tampered)},
      {"undecodable salt", rebuilt(bad_salt)},
      {"old version", rebuilt(old_version)},
      {"not Base64", std::string(kSecretEnvelopePrefix) + "%%"},
  };
  for (const Case& c : cases) {
    auto alone = decryptSecretString(c.text, kHelper);
    ASSERT_FALSE(alone) << c.name;
    const std::string want = "config secret decryption: Trackers.T11.APIKey: " + alone.error().Message();
    Config mixed = *sealed;
    mixed.Trackers.Trackers["T11"].APIKey = c.text;
    mixed.Trackers.Trackers["T14"].APIKey = *encryptSecretString("y", "stable:other:helper-x");
    for (const std::string& got : underLimits([&] {
           auto r = decryptConfigSecretsWithHelper(mixed, kHelper);
           return r ? std::string("opened") : r.error().Message();
         })) {
      EXPECT_EQ(got, want) << c.name;
    }
  }
  // Without the broken ones every value comes back in its own field either way.
  std::string want;
  for (const auto& [id, entry] : good.Trackers.Trackers) want += id + "=" + entry.APIKey + ";";
  for (const std::string& got : underLimits([&] {
         auto r = decryptConfigSecretsWithHelper(*sealed, kHelper);
         if (!r) return r.error().Message();
         std::string joined;
         for (const auto& [id, entry] : r->Trackers.Trackers) joined += id + "=" + entry.APIKey + ";";
         return joined;
       })) {
    EXPECT_EQ(got, want);
  }
}

TEST(SecretWorkerLimitTest, CoresAndMemoryBound) {
  constexpr size_t MiB = size_t{1} << 20;
  struct Case {
    size_t jobs, cores, budget, want;
  };
  const Case cases[] = {
      {30, 8, 256 * MiB, 8},                           // the cores decide
      {30, 64, 256 * MiB, 12},                         // 12 work areas of 20 MiB fit
      {30, 8, 64 * MiB, 3},                            // the memory decides
      {30, 8, 10 * MiB, 1},                            // less than one work area still runs one
      {2, 8, 256 * MiB, 2},                            // never more workers than values
      {0, 8, 256 * MiB, 1},    {30, 0, 256 * MiB, 1},  // an unknown core count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secretWorkerLimit(c.jobs, c.cores, c.budget), c.want) << c.jobs << " " << c.cores << " " << c.budget;
  }
  EXPECT_EQ(authmaterial::kArgon2WorkAreaBytes, 20 * MiB);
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

// A value kept beside the settings (a torrent's download address) is sealed under the material
// beside its database, made when missing, and opens there again, also once a user's login
// replaced the generated material; a value an older build stored in the clear reads as it is.
TEST(StoredValueTest, SealedBesideItsDatabaseAndOpenedThere) {
  Root root;
  const std::string url = "https://u.example/torrent/download/7.0123456789abcdef0123456789abcdef";
  auto sealed = SealStoredValue("  " + url + "\n", root.db);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  EXPECT_TRUE(IsSecretEnvelope(*sealed));
  EXPECT_EQ(sealed->find("u.example"), std::string::npos);
  EXPECT_EQ(sealed->find("0123456789abcdef"), std::string::npos);
  struct stat st {};
  EXPECT_EQ(::stat(authmaterial::AuthFilePath(root.db).c_str(), &st), 0) << "the material is made beside the database";
  EXPECT_EQ(*OpenStoredValue(*sealed, root.db), url);
  ASSERT_NO_FATAL_FAILURE(root.Login());
  EXPECT_EQ(*OpenStoredValue(*sealed, root.db), url) << "the generated material's values still open";
  auto again = SealStoredValue(url, root.db);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(*OpenStoredValue(*again, root.db), url);

  struct Kept {
    std::string name, value, db;
  } kept[] = {
      {"nothing", "", root.db},
      {"an envelope", *sealed, root.db},
      {"a database in memory", url, ""},
  };
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.name);
    auto same = SealStoredValue(k.value, k.db);
    ASSERT_TRUE(same) << same.error().Message();
    EXPECT_EQ(*same, k.value);
  }
  for (const std::string& older : {url, std::string()}) EXPECT_EQ(*OpenStoredValue(older, root.db), older);

  // Material of another database, or none at all, opens nothing.
  Root other, none;
  ASSERT_NO_FATAL_FAILURE(other.Login());
  auto refused = OpenStoredValue(*again, other.db);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("open stored value: secrets: decrypt value: "))
      << refused.error().Message();
  EXPECT_TRUE(errors::Is(OpenStoredValue(*again, none.db).error(), ErrSecretHelperUnavailable));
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

// The derivations of one load run side by side, never more at once than the limit: each one waits
// until the limit is reached once (so a pool that ran them one by one would fail here).
TEST(SecretSealingWork, DerivationsRunSideBySideWithinTheLimit) {
  constexpr size_t kLimit = 3;
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    size_t in_flight = 0, most = 0, total = 0;
    bool reached = false;
  };
  auto gate = std::make_shared<Gate>();
  ForgetSealingWork();
  SecretKeyDeriver previous = SetSecretKeyDeriver([gate](std::string_view helper, std::string_view salt) {
    {
      std::unique_lock lock(gate->mu);
      ++gate->total;
      gate->most = std::max(gate->most, ++gate->in_flight);
      if (gate->in_flight == kLimit) gate->reached = true;
      gate->cv.notify_all();
      gate->cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate->reached; });
    }
    auto key = authmaterial::DeriveKey(helper, salt);
    std::lock_guard lock(gate->mu);
    --gate->in_flight;
    return key;
  });
  const size_t previous_limit = SetSecretWorkerLimit(kLimit);
  Config cfg;
  for (int i = 0; i < 10; ++i) cfg.Trackers.Trackers[Sprintf("T%d", static_cast<int64_t>(i))].APIKey = "k";
  auto sealed = encryptConfigSecretsWithHelper(cfg, kHelper);
  SetSecretWorkerLimit(previous_limit);
  SetSecretKeyDeriver(previous);
  ForgetSealingWork();
  ASSERT_TRUE(sealed) << sealed.error().Message();
  EXPECT_TRUE(gate->reached);
  EXPECT_EQ(gate->most, kLimit);
  EXPECT_EQ(gate->total, 10u);
}

}  // namespace
}  // namespace pomex::config
