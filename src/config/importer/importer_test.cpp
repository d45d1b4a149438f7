/*
 * Runs whole imports, from text or from files in a temporary directory, and checks the resulting
 * settings, notes and error messages. Many messages are compared in full, with the prefix of each
 * stage they passed through, so rewording an error in the importer or in the code below it shows
 * up here. Several expectations also rest on the embedded defaults, such as BLU's URL and the
 * number of trackers, and change with them.
 */
#include "config/importer/importer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "authmaterial/authmaterial.h"
#include "base/strings.h"
#include "config/secrets.h"
#include "testing/temp_dir.h"

namespace pomex::config::importer {
namespace {

// A successful import gives "", so a case that expects a message also fails when the import
// wrongly succeeds.
std::string ErrorOf(std::string_view name, std::string_view content) {
  auto r = ImportFromContent(name, content);
  return r ? "" : r.error().Message();
}

// One document covers several merge rules at once: an upper-case extension, a null section, a
// custom tracker key, a client of the user's own and an option that gets switched off.
TEST(ImportTest, YAMLOverDefaults) {
  auto r = ImportFromContent("config.YML",
                             "main_settings:\n  tmdb_api: k\nmetadata: null\n"
                             "trackers:\n  BLU:\n    api_key: b\n    custom_knob: 3\n  NEWT:\n    url: https://n.example\n    zz: 1\n"
                             "  TL:\n    img_rehost: true\n"
                             "torrent_clients:\n  mine:\n    qbit_url: http://h:1\n");
  ASSERT_TRUE(r) << r.error().Message();
  const Config& c = r->settings;
  EXPECT_EQ(c.MainSettings.TMDBAPI, "k");
  EXPECT_TRUE(c.MainSettings.UpdateNotification);  // default kept
  EXPECT_TRUE(c.Metadata.KeepImages);
  EXPECT_EQ(c.Trackers.Trackers.at("BLU").APIKey, "b");
  // The file gives BLU no URL, so this one shows that a tracker entry is merged key by key and not
  // replaced whole.
  EXPECT_EQ(c.Trackers.Trackers.at("BLU").URL, "https://blutopia.cc");
  // custom_knob matches no tracker field and is carried in Unknown instead of being refused.
  ASSERT_TRUE(c.Trackers.Trackers.at("BLU").Unknown);
  EXPECT_EQ(c.Trackers.Trackers.at("NEWT").URL, "https://n.example");
  // Only the file's client is there, because the default ones are dropped before the merge.
  ASSERT_EQ(c.TorrentClients.size(), 1u);
  EXPECT_EQ(c.TorrentClients.at("mine").QbitURL, "http://h:1");
  // The file asked for true; finalize turned it off and left the note checked next.
  EXPECT_FALSE(c.Trackers.Trackers.at("TL").ImgRehost);
  EXPECT_EQ(r->notes, std::vector<std::string>{"disabled unsupported img_rehost for tracker: TL"});
}

TEST(ImportTest, EmptyDocumentsAndJSON) {
  auto empty = ImportFromContent("c.yaml", "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->settings.TorrentClients.empty());
  // The count is that of the embedded defaults, so adding or removing a tracker there means
  // changing it here.
  EXPECT_EQ(empty->settings.Trackers.Trackers.size(), 67u);

  // The JSON form uses the field names, and its tracker entries sit one level deeper than in YAML,
  // under Trackers.Trackers.
  auto js = ImportFromContent("c.json", R"({"MainSettings":{"TMDBAPI":"j"},"Trackers":{"Trackers":{"PTP":{"ApiKey":"p"}}},
      "TorrentClients":{"q":{"QbitUser":"u"}}})");
  ASSERT_TRUE(js) << js.error().Message();
  EXPECT_EQ(js->settings.MainSettings.TMDBAPI, "j");
  // PTP's ApiKey is expected in PTPAPIKey, whereas BLU's key above lands in APIKey.
  EXPECT_EQ(js->settings.Trackers.Trackers.at("PTP").PTPAPIKey, "p");
  EXPECT_EQ(js->settings.TorrentClients.at("q").QbitUser, "u");
  // Empty text is a syntax error in JSON, though it is a valid empty document in YAML.
  EXPECT_TRUE(ErrorOf("c.json", "").starts_with("import config: unmarshal json: "));
}

TEST(ImportTest, MergeErrors) {
  struct Case {
    const char* name;
    const char* content;
    const char* message;
  };
  // The first two fail on the extension before the content is parsed; in "a.d/config" the dot
  // belongs to a directory. The BLU and NEW cases pin one wording for two branches of the merge,
  // an entry already in base and a new one. The last fails because a client's keys are checked
  // against the schema map, while a tracker would have kept such a key.
  const Case cases[] = {
      {"config", "", "import config: unsupported file extension \"\" (supported: .py, .yaml, .yml, .json)"},
      {"a.d/config", "", "import config: unsupported file extension \"\" (supported: .py, .yaml, .yml, .json)"},
      {"c.yaml", "metadata: 5\n", "import config: merge yaml: cannot replace config object \"metadata\" with int"},
      {"c.yaml", "nonsense: {}\n", "import config: merge yaml: unknown config section \"nonsense\""},
      {"c.yaml", "main_settings:\n  nope: 1\n", "import config: merge yaml: unknown config key \"main_settings.nope\""},
      {"c.yaml", "trackers:\n  BLU: text\n", "import config: merge yaml: cannot replace config object \"trackers.BLU\" with string"},
      {"c.yaml", "trackers:\n  NEW: text\n", "import config: merge yaml: cannot replace config object \"trackers.NEW\" with string"},
      {"c.yaml", "torrent_clients:\n  q:\n    qbit_usr: u\n", "import config: merge yaml: unknown config key \"torrent_clients.q.qbit_usr\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.name, c.content), c.message) << c.content;
}

TEST(ImportTest, SizeLimit) {
  testing::TempDir dir;
  std::string content = "main_settings:\n  tmdb_api: k\n";
  // The padding is a YAML comment, so the document stays valid at full size. The 1 taken off
  // leaves room for the newline, which brings the total to exactly 2097152 bytes.
  content += std::string(kMaxImportBytes - content.size() - 1, '#') + "\n";
  ASSERT_EQ(content.size(), kMaxImportBytes);
  EXPECT_TRUE(ImportFromFile(dir.WriteFile("ok.yaml", content).string()));
  // One byte more gives 2097153, refused by the file's size before anything is parsed.
  auto big = ImportFromFile(dir.WriteFile("big.yaml", content + "#").string());
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Message(), "import config: file is too large (2097153 bytes, limit 2097152)");
  // A missing file fails at the stat, since the size check comes before the read.
  EXPECT_TRUE(ImportFromFile(dir.Join("missing.yaml").string()).error().Message().starts_with("import config: stat file: "));
}

// The refusal of a broken file names the file (its last element) and the place.
TEST(ImportTest, BrokenFilesNameTheFileAndThePlace) {
  testing::TempDir dir;
  auto r = ImportFromFile(dir.WriteFile("broken.yaml", "main_settings:\n  tmdb_api: \"open\n").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "import config: unmarshal yaml: broken.yaml: yaml: line 3, column 1: found unexpected end of stream while "
            "scanning a quoted scalar begun at line 2, column 13");
  // The text is 18 characters long, so the error stands just past it, at column 19.
  r = ImportFromFile(dir.WriteFile("cut.json", "{\"MainSettings\": {").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "import config: unmarshal json: cut.json: json: line 1, column 19: unexpected end of JSON input");
}

// A key out of line lands a secret where a number or a flag was expected: the refusal names the
// key's path and the value's place in the file, never the value.
TEST(ImportTest, MistypedValuesAreRefusedByPathAndPlace) {
  const std::string secret = "sk-zqcanary5521";
  // Starts the messages of values that pass the merge and fail the typed read. The last case is
  // refused before the merge, as its root is a list, so it has a different start.
  const std::string lead = "import config: unmarshal merged yaml: ";
  const std::string type = "yaml: unmarshal errors:\n  ";
  struct Case {
    std::string name;
    std::string content;
    std::string message;
  } cases[] = {
      {"a secret under a count", "main_settings:\n  tracker_pass_checks:\n    " + secret + "\n",
       lead + "config: decode main settings yaml: " + type +
           "line 3, column 5: main_settings.tracker_pass_checks: cannot unmarshal !!str into int64"},
      {"a secret as a flag", "metadata:\n  keep_images: " + secret + "\n",
       lead + type + "line 2, column 16: metadata.keep_images: cannot unmarshal !!str into bool"},
      {"a secret as a score", "metadata:\n  bluray_score: '" + secret + "'\n",
       lead + type + "line 2, column 17: metadata.bluray_score: cannot unmarshal !!str into float64"},
      {"a tracker's flag", "trackers:\n  BLU:\n    anon: \"" + secret + "\"\n",
       lead + "config: unmarshal tracker config from yaml: " + type +
           "line 3, column 11: trackers.BLU.anon: cannot unmarshal !!str into bool"},
      {"a client's port", "torrent_clients:\n  q:\n    qbit_port: " + secret + "\n",
       lead + type + "line 3, column 16: torrent_clients.q.qbit_port: cannot unmarshal !!str into int64"},
      {"a list where a text goes", "main_settings:\n  tmdb_api: [" + secret + "]\n",
       lead + "config: decode main settings yaml: " + type +
           "line 2, column 13: main_settings.tmdb_api: cannot unmarshal !!seq into string"},
      {"a list for the whole file", "- " + secret + "\n",
       "import config: unmarshal yaml: " + type + "line 1, column 1: cannot unmarshal !!seq into map[string]interface {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = ErrorOf("c.yaml", c.content);
    EXPECT_EQ(message, c.message);
    // The marker is only part of the secret, so a shortened quote of the value would be found too.
    // This check also holds if an expected message above is edited to include the secret.
    EXPECT_EQ(message.find("zqcanary"), std::string::npos);
  }
}

// An unknown key in the older format is skipped with a note, where a YAML section would refuse the
// whole file.
TEST(ImportTest, OlderFormatFile) {
  testing::TempDir dir;
  auto r = ImportFromFile(dir.WriteFile("config.py", "config = {'DEFAULT': {'screens': 7, 'odd': 1}}").string());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->settings.ScreenshotHandling.Screens, 7);
  EXPECT_EQ(r->notes, std::vector<std::string>{"skipped unknown DEFAULT key: odd"});
}

TEST(ImportTest, SealedValues) {
  testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  // The auth material has to exist before anything is sealed. Sealing and import then both reach
  // it through the same DBPath.
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
  Config sealed_src;
  sealed_src.MainSettings.DBPath = db;
  sealed_src.MainSettings.TMDBAPI = "secret";
  auto sealed = EncryptConfigSecrets(&sealed_src);
  ASSERT_TRUE(sealed);
  // The file carries db_path next to the sealed key, because decryption works from the imported
  // settings themselves.
  const std::string text = "main_settings:\n  db_path: " + db + "\n  tmdb_api: " + sealed->MainSettings.TMDBAPI + "\n";
  auto r = ImportFromContent("c.yaml", text);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->settings.MainSettings.TMDBAPI, "secret");
  EXPECT_TRUE(r->settings.secretReencryptionRequired);

  // Without db_path the same sealed value cannot be opened. The import must fail then, not hand
  // over the sealed text as if it were the key.
  const std::string no_db = "main_settings:\n  tmdb_api: " + sealed->MainSettings.TMDBAPI + "\n";
  EXPECT_EQ(ErrorOf("c.yaml", no_db), "import config: decrypt secrets: config secret encryption helper unavailable");
}

}  // namespace
}  // namespace pomex::config::importer
