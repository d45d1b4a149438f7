/*
 * Exercises the login file on disk in temporary directories: load errors, helper strings, the hash
 * format, first creation and the swap of generated material for a user's login. The code under
 * test is given the database path while the tests read and write web-auth.json directly, so they
 * also pin down where that file lies; no database is ever created. One test compares the derived
 * key with the argon2 command-line tool, which guards against settings that agree only with
 * themselves.
 */
#include "authmaterial/authmaterial.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "authmaterial/crypto.h"
#include "base/strings.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::authmaterial {
namespace {

TEST(AuthFileTest, MissingBlankAndUnusable) {
  testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  // A blank path and a directory without the file must look the same to callers: no login
  // material.
  for (const std::string& path : {std::string("   "), db}) {
    EXPECT_TRUE(errors::Is(LoadRecordFromDBPath(path).error(), ErrMaterialUnavailable));
    EXPECT_TRUE(errors::Is(LoadFromDBPath(path).error(), ErrMaterialUnavailable));
  }
  // Valid JSON with a blank name must read as having no material, whereas the broken JSON after it
  // must be reported as a parse error, so the two stay distinguishable.
  dir.WriteFile("web-auth.json", R"({"username":"  ","password_hash":"h"})");
  EXPECT_TRUE(errors::Is(LoadFromDBPath(db).error(), ErrMaterialUnavailable));
  dir.WriteFile("web-auth.json", "{not json");
  auto bad = LoadFromDBPath(db);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse web auth file: ")) << bad.error().Message();
  EXPECT_EQ(AuthFilePath(" /a/b/db.sqlite "), "/a/b/web-auth.json");
  EXPECT_EQ(AuthFilePath(""), "web-auth.json");
}

TEST(AuthFileTest, HelpersAndFingerprints) {
  testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  // Keys match without regard to case; blanks around values do not change the helpers.
  dir.WriteFile("web-auth.json", R"({"USERNAME":" alice ","password_hash":" h1 ","extra":1})");
  auto legacy = LoadFromDBPath(db);
  ASSERT_TRUE(legacy) << legacy.error().Message();
  // This file has no seed, so there is no stable helper and the primary one falls back to name and
  // hash.
  EXPECT_FALSE(legacy->StableHelper());
  auto primary = legacy->PrimaryHelper();
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->helper, "alice:h1");
  EXPECT_EQ(primary->fingerprint, SHA256Hex("alice:h1"));

  dir.WriteFile("web-auth.json", R"({"username":"alice","password_hash":"h1","encryption_key_seed":"s33d"})");
  auto seeded = LoadFromDBPath(db);
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->PrimaryHelper()->helper, "stable:alice:s33d");
  EXPECT_EQ(seeded->PrimaryHelper()->fingerprint, SHA256Hex("stable:alice:s33d"));
  // Adding a seed changes the primary helper but leaves the legacy one derivable, which data
  // sealed before the seed still depends on.
  EXPECT_EQ(seeded->LegacyHelper()->helper, "alice:h1");
  EXPECT_EQ(seeded->WithSeed(" x ").EncryptionKeySeed, "x");
}

TEST(HashPasswordTest, LengthRuleAndFormat) {
  // Three blanks and eleven letters make 14 bytes, but 11 after trimming, one short of the limit.
  EXPECT_EQ(HashPassword("   abcdefghijk").error().Message(), "password must be at least 12 characters");
  // Six two-byte characters make twelve bytes.
  EXPECT_TRUE(HashPassword("éééééé"));
  auto hash = HashPassword("correct horse battery");
  ASSERT_TRUE(hash);
  auto parts = strings::Split(*hash, "$");
  // The text has no leading "$", so the split gives five parts and not six. The last is a 32-byte
  // key, 256 bits at 6 per character, hence 43 without padding.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0], "argon2id");
  EXPECT_EQ(parts[1], "v=19");
  EXPECT_EQ(parts[2], "m=19456,t=2,p=1");
  EXPECT_EQ(parts[3].size(), 16u);
  EXPECT_EQ(parts[4].size(), 43u);
}

// Debian's argon2 tool must derive the same key from the salt text our hash carries.
TEST(HashPasswordTest, MatchesArgon2Tool) {
  POMEX_REQUIRE_TOOL(tool, "argon2");
  const std::string password = "correct horse battery";
  auto hash = HashPassword(password);
  ASSERT_TRUE(hash);
  auto parts = strings::Split(*hash, "$");
  ProcessResult out;
  // Password and salt travel as positional arguments, so the shell does not interpret their
  // characters; the second "sh" only fills $0. printf %s adds no newline, which would become part
  // of the password and change the key. The costs given must equal those HashPassword uses.
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk(
      {"sh", "-c", "printf %s \"$1\" | argon2 \"$2\" -id -t 2 -k 19456 -p 1 -l 32 -r", "sh", password, parts[3]}, &out));
  auto key = Base64Decode(parts[4], false, false);
  ASSERT_TRUE(key);
  EXPECT_EQ(std::string(strings::TrimSpace(out.stdout_text)), HexEncode(*key));
}

TEST(BootstrapTest, CreatesPrivateFileOnce) {
  testing::TempDir dir;
  // Nothing in the test makes the sub directory, so the successful call further down also proves
  // that it gets created.
  const std::string db = dir.Join("sub/db.sqlite").string();
  EXPECT_EQ(BootstrapAuthFile(db, "  ", "a long enough password").error().Message(), "web auth: user name is required");
  EXPECT_FALSE(std::filesystem::exists(AuthFilePath(db))) << "a blank user makes no file";
  ASSERT_TRUE(BootstrapAuthFile(db, "  bob ", "a long enough password"));
  struct stat st {};
  ASSERT_EQ(::stat(AuthFilePath(db).c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions, which must shut out group and
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string before = dir.ReadFile("sub/web-auth.json");
  auto record = LoadRecordFromDBPath(db);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Username, "bob");
  EXPECT_EQ(record->EncryptionKeySeed.size(), 43u);
  EXPECT_FALSE(record->CreatedAt.IsZero());
  // Exactly the four keys, no trailing newline.
  EXPECT_TRUE(before.starts_with("{\n  \"username\": \"bob\",\n  \"password_hash\": \"argon2id$"));
  EXPECT_TRUE(strings::Contains(before, "\"encryption_key_seed\""));
  EXPECT_FALSE(strings::Contains(before, "browse_root"));
  EXPECT_TRUE(before.ends_with("}"));

  EXPECT_EQ(BootstrapAuthFile(db, "eve", "another long password").error().Message(), "web auth: user already exists");
  // The refused call must leave the file byte for byte as it was; a new salt or seed alone would
  // show here.
  EXPECT_EQ(dir.ReadFile("sub/web-auth.json"), before);
}

TEST(RecordTest, RoundTripKeepsPendingUpgradeAndEscapes) {
  Record r;
  r.Username = "a<b>&c";
  r.PasswordHash = "h";
  r.BrowseRoot = "/x";
  r.Pending = std::make_shared<PendingUpgrade>();
  r.Pending->Stage = "s";
  r.Pending->Target.Username = "t";
  // The last argument is in nanoseconds: 500000000 is half a second and is written as .5, with
  // trailing zeros dropped.
  r.CreatedAt = Time::Date(2024, 1, 2, 3, 4, 5, 500000000);
  std::string text = EncodeRecord(r);
  EXPECT_TRUE(strings::Contains(text, R"("a\u003cb\u003e\u0026c")"));
  EXPECT_TRUE(strings::Contains(text, R"("created_at": "2024-01-02T03:04:05.5Z")"));
  auto back = DecodeRecord(text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Username, r.Username);
  ASSERT_TRUE(back->Pending);
  EXPECT_EQ(back->Pending->Target.Username, "t");
  // Comparing the second encoding with the first covers the fields that are not checked one by
  // one, such as BrowseRoot and the stage.
  EXPECT_EQ(EncodeRecord(*back), text);
}

}  // namespace
}  // namespace pomex::authmaterial

namespace pomex::authmaterial {
namespace {

TEST(GeneratedMaterialTest, CreatedOnceAndReplaceableByTheUser) {
  testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  ASSERT_TRUE(EnsureGeneratedMaterial(db));
  auto generated = LoadFromDBPath(db);
  ASSERT_TRUE(generated);
  EXPECT_EQ(generated->Username, "pomex-local");
  const std::string before = dir.ReadFile("web-auth.json");
  ASSERT_TRUE(EnsureGeneratedMaterial(db));
  // A second run that made new material would draw another seed, so equal bytes show that the file
  // was left alone.
  EXPECT_EQ(dir.ReadFile("web-auth.json"), before);

  ASSERT_TRUE(BootstrapAuthFile(db, "alice", "a long enough password"));
  auto user = LoadFromDBPath(db);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->Username, "alice");
  // One stable and one legacy helper, both taken from the generated record.
  ASSERT_EQ(user->Previous.size(), 2u);
  // Index 0 must be the helper that was primary while the generated material was in use.
  EXPECT_EQ(user->Previous[0].helper, generated->PrimaryHelper()->helper);
  // A login the user made is never replaced.
  EXPECT_EQ(BootstrapAuthFile(db, "eve", "another long password").error().Message(), "web auth: user already exists");
}

}  // namespace
}  // namespace pomex::authmaterial
