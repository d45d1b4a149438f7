/*
 * Drives the two login methods through the application's call table, as the front end would, and
 * checks both the JSON answers and the file left on disk. Each test starts from the fixture's
 * fresh application; some then write a record or other text straight to the login file, or swap
 * the configuration, before calling. Answers are mostly compared through a reduced object of five
 * fields, so that a difference in state and its message shows up together. Refusals are checked by
 * their exact words, including whether the "gui: " prefix is there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "guiapp/app_fixture_for_test.h"

namespace pomex::guiapp {
namespace {

using testing::AppFixture;

// Has 21 characters, above the minimum of 12, and is distinctive enough to be searched for in
// answers, the file and the log.
constexpr std::string_view kLoginPassword = "correct horse battery";
// Spelled out again because the constant in login.cpp is local to that file; a change of wording
// there must be made here too.
constexpr std::string_view kNoFileMessage =
    "No web-auth.json exists yet; create a local login to enable secret encryption.";

class LoginTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    MakeApp();
  }

  std::string AuthPath() { return authmaterial::AuthFilePath(root.DBPath().string()); }

  // Builds the positional argument list as JSON text, for example ["alice","secret"], in the order
  // CreateWebAuth takes its parameters.
  static std::string Args(std::string_view user, std::string_view password) {
    json::Value a = json::Value::array();
    a.push_back(std::string(user));
    a.push_back(std::string(password));
    return a.dump();
  }

  // The answer with the fields a test does not care about left out.
  static json::Value Flags(const json::Value& status) {
    json::Value v = json::Value::object();
    for (const char* key : {"exists", "usable", "canCreate", "encryptionEnabled", "message"}) v[key] = status[key];
    return v;
  }
  // Sets the same five keys in the same order as the overload above, so an expected status and a
  // real one can be compared whole.
  static json::Value Flags(bool exists, bool usable, bool canCreate, bool encryption, std::string_view message) {
    json::Value v = json::Value::object();
    v["exists"] = exists;
    v["usable"] = usable;
    v["canCreate"] = canCreate;
    v["encryptionEnabled"] = encryption;
    v["message"] = std::string(message);
    return v;
  }

  // Writes the file directly, so a test can store records that CreateWebAuth would refuse, such as
  // one without a user name. A failed assertion here ends just this helper, not the test that
  // called it.
  void WriteRecord(const authmaterial::Record& record) {
    ASSERT_TRUE(files::WriteFileAtomic(AuthPath(), authmaterial::EncodeRecord(record), 0600).has_value());
  }
};

TEST_F(LoginTest, StatusBeforeAnyLoginFile) {
  Answer a = Call("GetWebAuthStatus");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(Flags(a.result), Flags(false, false, true, false, kNoFileMessage));
  EXPECT_EQ(a.result["path"], (root.DBPath().parent_path() / "web-auth.json").string());
  std::vector<std::string> keys;
  for (const auto& [k, _] : a.result.items()) keys.push_back(k);
  // Comparing vectors checks the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "exists", "usable", "canCreate", "username",
                                            "allowUnencryptedExport", "browseRoot", "allowUnrestrictedBrowse",
                                            "encryptionEnabled", "message"}));
}

// The user name goes in with spaces around it and must be reported trimmed. The second creation
// must fail and leave the first user in place.
TEST_F(LoginTest, CreateOnceThenRefuse) {
  Answer created = Call("CreateWebAuth", Args("  alice  ", kLoginPassword));
  ASSERT_TRUE(created.status.has_value()) << created.error();
  EXPECT_EQ(Flags(created.result),
            Flags(true, true, false, true, "Secret encryption is enabled for this installation."));
  EXPECT_EQ(created.result["username"], "alice");
  EXPECT_EQ(created.result["allowUnencryptedExport"], false);
  struct stat st {};
  ASSERT_EQ(::stat(AuthPath().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Answer again = Call("CreateWebAuth", Args("bob", kLoginPassword));
  EXPECT_EQ(again.error(), "gui: web auth: user already exists");
  EXPECT_EQ(again.result["path"], "") << "an empty status travels beside the error";
  EXPECT_EQ(Call("GetWebAuthStatus").result["username"], "alice");
}

TEST_F(LoginTest, RefusedCreationsLeaveNoFile) {
  // "elevenchars" is one character short of the minimum. With three spaces on each side it has 17,
  // yet is still refused, which shows that the length is counted after trimming.
  struct Case {
    std::string name, user, password, error;
  } cases[] = {
      {"short password", "alice", "elevenchars", "gui: password must be at least 12 characters"},
      {"password short once trimmed", "alice", "   elevenchars   ", "gui: password must be at least 12 characters"},
      // Material without a user name would seal nothing, leaving secrets stored in the clear.
      {"empty user", "", std::string(kLoginPassword), "gui: web auth: user name is required"},
      {"blank user", "   ", std::string(kLoginPassword), "gui: web auth: user name is required"},
      {"white space user", "\t\n \u3000", std::string(kLoginPassword), "gui: web auth: user name is required"},
  };
  // The cases share one application and directory, so each relies on the earlier ones having left
  // no file; the checks at the end of the loop confirm that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = Call("CreateWebAuth", Args(c.user, c.password));
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.result["exists"], false);
    EXPECT_FALSE(std::filesystem::exists(AuthPath()));
    EXPECT_EQ(Flags(Call("GetWebAuthStatus").result), Flags(false, false, true, false, kNoFileMessage));
  }
}

// Looks for the plain password in the three places it could leak to: the answer, the stored file
// and the log entries.
TEST_F(LoginTest, ThePasswordIsNeitherAnsweredNorLogged) {
  Answer a = Call("CreateWebAuth", Args("alice", kLoginPassword));
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result.dump().find(kLoginPassword), std::string::npos);
  Result<std::string> file = files::ReadFile(AuthPath(), 1 << 20);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->find(kLoginPassword), std::string::npos);
  for (const logging::Entry& e : logger->Recent(0)) EXPECT_EQ(e.Message.find(kLoginPassword), std::string::npos);
}

TEST_F(LoginTest, StatusOfExistingFiles) {
  authmaterial::Record noUser;
  noUser.PasswordHash = "argon2id$x";
  authmaterial::Record browse;
  // The spaces check that the status trims a stored user name, not just one that came through
  // CreateWebAuth.
  browse.Username = " carol ";
  browse.PasswordHash = "argon2id$x";
  browse.EncryptionKeySeed = "seed-seed-seed";
  browse.AllowUnencryptedExport = true;
  browse.BrowseRoot = "/media";
  browse.AllowUnrestrictedBrowse = true;
  struct Case {
    std::string name;
    authmaterial::Record record;
    json::Value flags;
  } cases[] = {
      {"no user name", noUser,
       Flags(true, false, false, false, "web-auth.json exists but is not usable for secret encryption.")},
      {"usable with browse policy", browse,
       Flags(true, true, false, true, "Secret encryption is enabled for this installation.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the file of the previous case, so the second case starts from its own record alone.
    WriteRecord(c.record);
    Answer a = Call("GetWebAuthStatus");
    ASSERT_TRUE(a.status.has_value()) << a.error();
    EXPECT_EQ(Flags(a.result), c.flags);
    // The unusable record returns before these fields are filled in, so they are checked for
    // usable material only.
    if (c.flags["usable"]) {
      EXPECT_EQ(a.result["username"], "carol");
      EXPECT_EQ(a.result["allowUnencryptedExport"], true);
      EXPECT_EQ(a.result["browseRoot"], "/media");
      EXPECT_EQ(a.result["allowUnrestrictedBrowse"], true);
    }
    // An existing file is never replaced.
    EXPECT_EQ(Call("CreateWebAuth", Args("dave", kLoginPassword)).error(), "gui: web auth: user already exists");
  }
}

TEST_F(LoginTest, GeneratedMaterialMayBeReplacedOnce) {
  ASSERT_TRUE(authmaterial::EnsureGeneratedMaterial(root.DBPath().string()).has_value());
  Answer before = Call("GetWebAuthStatus");
  ASSERT_TRUE(before.status.has_value()) << before.error();
  // Generated material is the one state in which usable and canCreate are both true: secrets are
  // already sealed, but no user has claimed the login.
  EXPECT_EQ(Flags(before.result), Flags(true, true, true, true, "Secret encryption is enabled for this installation."));

  Answer created = Call("CreateWebAuth", Args("erin", kLoginPassword));
  ASSERT_TRUE(created.status.has_value()) << created.error();
  EXPECT_EQ(created.result["username"], "erin");
  // The user's record is no longer in the generated stage, so the offer is withdrawn and the next
  // creation is refused like any other.
  EXPECT_EQ(created.result["canCreate"], false);
  EXPECT_EQ(Call("CreateWebAuth", Args("frank", kLoginPassword)).error(), "gui: web auth: user already exists");
}

TEST_F(LoginTest, UnreadableFilesAnswerErrorsWithAnEmptyStatus) {
  // The file exists, so stat succeeds and the status is partly filled in before parsing fails. The
  // error must discard that, which is why path and exists are expected empty and false below.
  ASSERT_TRUE(files::WriteFileAtomic(AuthPath(), "{not json", 0600).has_value());
  Answer a = Call("GetWebAuthStatus");
  // A result of 0 from rfind with start 0 means the text begins with this prefix; the parser's own
  // words after it are left open.
  EXPECT_EQ(a.error().rfind("web auth status: failed to parse web auth file: ", 0), 0u) << a.error();
  EXPECT_EQ(a.result["path"], "");
  EXPECT_EQ(a.result["exists"], false);

  // A database path below a regular file cannot even be examined.
  std::string blocker = (root.Root() / "plainfile").string();
  // With a regular file where a directory is needed, stat fails with ENOTDIR rather than ENOENT,
  // which reaches the branch that reports an error instead of "no file".
  ASSERT_TRUE(files::WriteFileAtomic(blocker, "x", 0600).has_value());
  config::Config cfg = app->runtime().currentConfig();
  cfg.MainSettings.DBPath = blocker + "/db.sqlite";
  app->runtime().replaceRuntime(core, logger, cfg);
  Answer stat = Call("GetWebAuthStatus");
  EXPECT_EQ(stat.error().rfind("web auth status: stat auth file: ", 0), 0u) << stat.error();
}

TEST_F(LoginTest, WithoutADatabasePath) {
  config::Config cfg = app->runtime().currentConfig();
  // Spaces rather than an empty string, to check that the path is trimmed before it is tested.
  cfg.MainSettings.DBPath = "   ";
  app->runtime().replaceRuntime(core, logger, cfg);
  Answer status = Call("GetWebAuthStatus");
  ASSERT_TRUE(status.status.has_value());
  EXPECT_EQ(Flags(status.result), Flags(false, false, false, false, "Database path is not configured."));
  EXPECT_EQ(status.result["path"], "");
  EXPECT_EQ(Call("CreateWebAuth", Args("alice", kLoginPassword)).error(), "database path is not configured");
}

TEST_F(LoginTest, NeedsNoCore) {
  // Builds the application again, this time with an error. Both methods still answer, because they
  // need just the current configuration and the login file, and use the logger only if there is
  // one.
  MakeApp(errors::New("settings invalid"));
  EXPECT_TRUE(Call("GetWebAuthStatus").status.has_value());
  EXPECT_TRUE(Call("CreateWebAuth", Args("alice", kLoginPassword)).status.has_value());
  app->shutdown(Context::Background());
  // Once the application object is gone the call itself is refused, before the controller is
  // reached.
  app.reset();
  EXPECT_EQ(Call("GetWebAuthStatus").error(), "app not initialized");
  EXPECT_EQ(Call("CreateWebAuth", Args("alice", kLoginPassword)).error(), "app not initialized");
}

}  // namespace
}  // namespace pomex::guiapp
