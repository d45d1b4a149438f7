/*
 * Checks the cookie cipher on its own, then the key manager against a real SQLite database in a
 * temporary folder. The key manager tests write a web-auth.json beside the database, initialise
 * the key, and in some cases seal rows under it, change the login and initialise again. They then
 * look at the stored fingerprint and at which key, old or new, opens the rows.
 */
#include "cookies/encryption.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "authmaterial/authmaterial.h"
#include "base/json.h"
#include "db/repository.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::cookies {
namespace {

// The sizes follow from AES-GCM and padded Base64: a 12-byte nonce takes 16 characters and a
// 16-byte tag takes 24. An empty value has no ciphertext but still carries a tag.
TEST(CookieCryptoTest, ValuesAndEncoding) {
  auto key = DeriveEncryptionKey("stable:alice:seed-of-length", "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(key);
  auto empty = EncryptCookieValue("", *key);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Ciphertext.empty());
  EXPECT_EQ(empty->AuthTag.size(), 16u);
  EncodedEncryptedCookie enc = EncodeForStorage(&*empty);
  EXPECT_EQ(enc.CiphertextB64, "");
  EXPECT_EQ(enc.NonceB64.size(), 16u);
  EXPECT_EQ(enc.AuthTagB64.size(), 24u);
  auto decoded = DecodeFromStorage(enc);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*DecryptCookieValue(&*decoded, *key), "");

  auto sealed = EncryptCookieValue("session=abc", *key);
  EncodedEncryptedCookie stored = EncodeForStorage(&*sealed);
  EXPECT_EQ(stored.CiphertextB64.size(), 16u);  // 4 * ceil(11 / 3)
  auto round = DecodeFromStorage(stored);
  EXPECT_EQ(*DecryptCookieValue(&*round, *key), "session=abc");
  // One flipped key bit makes the GCM tag check fail, so a wrong key gives an error and not
  // garbled text.
  Bytes other = *key;
  other[0] ^= 1;
  EXPECT_TRUE(DecryptCookieValue(&*sealed, other).error().Message().starts_with("decryption failed (possibly corrupted or tampered data): "));

  // The helper has 13 bytes with its outer spaces and 11 without, so this error shows that the
  // length is counted after trimming. The next line pairs exactly 12 bytes with a 15-byte salt, so
  // only the salt can be refused.
  EXPECT_EQ(DeriveEncryptionKey(" 11-bytes-xx ", "0123456789abcdef").error().Message(), "password must be at least 12 characters");
  EXPECT_EQ(DeriveEncryptionKey("twelve-bytes", "0123456789abcde").error().Message(), "salt must be at least 16 bytes");
  EXPECT_EQ(GenerateRandomBytes(0).error().Message(), "invalid length 0");
  EXPECT_EQ(EncryptCookieValue("x", Bytes(16)).error().Message(), "encryption key must be 32 bytes (256 bits)");
  EXPECT_EQ(DecryptCookieValue(nullptr, *key).error().Message(), "encrypted cookie is nil");
  stored.NonceB64 = authmaterial::Base64Encode(std::string(13, 'n'));
  EXPECT_EQ(DecodeFromStorage(stored).error().Message(), "stored nonce has wrong length");
}

// The cookie key of a known helper and salt matches Debian's argon2 tool.
TEST(CookieCryptoTest, KeyMatchesArgon2Tool) {
  POMEX_REQUIRE_TOOL(tool, "argon2");
  const std::string helper = "stable:alice:seed-of-length", salt = "00112233445566778899aabbccddeeff";
  ProcessResult out;
  // printf %s adds no newline, which would otherwise become part of the password. Helper and salt
  // arrive as $1 and $2, so the shell does not parse their text; the second "sh" fills $0.
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk(
      {"sh", "-c", "printf %s \"$1\" | argon2 \"$2\" -id -t 2 -k 19456 -p 1 -l 32 -r", "sh", helper, salt}, &out));
  // The 32 key bytes print as 64 hex digits, and the cut drops what follows them. The salt is used
  // as its 32 text characters, not hex-decoded.
  EXPECT_EQ(out.stdout_text.substr(0, 64), authmaterial::HexEncode(*DeriveEncryptionKey(helper, salt)));
}

class KeyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = db::OpenContext(ctx_, db_);
    ASSERT_TRUE(repo) << repo.error().Message();
    repo_ = *repo;
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
    handle_ = repo_->RawDB();
  }
  // GoogleTest runs this even after a fatal failure in SetUp, when repo_ may still be null.
  void TearDown() override {
    if (repo_) (void)repo_->Close();
  }
  // An empty seed leaves the field out altogether. The seed is pasted in unescaped, so it must not
  // hold quotes or backslashes.
  void WriteLogin(std::string_view seed) {
    std::string text = R"({"username":"alice","password_hash":"argon2id$hash")";
    if (!seed.empty()) text += R"(,"encryption_key_seed":")" + std::string(seed) + "\"";
    dir_.WriteFile("web-auth.json", text + "}");
  }
  std::string Section(std::string_view name) {
    auto rows = handle_->Query(ctx_, "SELECT data FROM config_settings WHERE section = ?", {name});
    return rows && rows->Next() ? rows->Text(0) : "";
  }
  // A fatal assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test too.
  void InsertCookie(const Bytes& key, const std::string& name, const std::string& value) {
    auto sealed = EncryptCookieValue(value, key);
    auto enc = EncodeForStorage(&*sealed);
    ASSERT_TRUE(handle_->Exec(ctx_,
                              "INSERT INTO tracker_cookies (tracker_id, cookie_name, encrypted_value, nonce, auth_tag, created_at, "
                              "updated_at) VALUES ('PTP', ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
                              {name, enc.CiphertextB64, enc.NonceB64, enc.AuthTagB64}));
  }
  void InsertAuthState(const Bytes& key, const std::string& value) {
    auto sealed = EncryptCookieValue(value, key);
    auto enc = EncodeForStorage(&*sealed);
    ASSERT_TRUE(handle_->Exec(ctx_,
                              "INSERT INTO tracker_auth_state (tracker_id, state_key, encrypted_value, nonce, auth_tag, created_at, "
                              "updated_at) VALUES ('AR', 'auth', ?, ?, ?, 'x', 'x')",
                              {enc.CiphertextB64, enc.NonceB64, enc.AuthTagB64}));
  }
  // The query must select value, nonce and tag in that order; only the first row is read. Errors
  // come back in angle brackets, so a failed comparison prints the reason.
  std::string Decrypt(std::string_view sql, const Bytes& key) {
    auto rows = handle_->Query(ctx_, sql);
    if (!rows || !rows->Next()) return "<no row>";
    auto c = DecodeFromStorage({rows->Text(0), rows->Text(1), rows->Text(2)});
    auto plain = DecryptCookieValue(&*c, key);
    return plain ? *plain : "<" + plain.error().Message() + ">";
  }

  // Must stay above db_, whose initialiser uses it: members are built in declaration order.
  testing::TempDir dir_;
  std::string db_ = dir_.Join("db.sqlite").string();
  Context ctx_;
  std::shared_ptr<db::SQLiteRepository> repo_;
  std::shared_ptr<db::Handle> handle_;
};

TEST_F(KeyManagerTest, FirstInitialisationIsStable) {
  KeyManager km(handle_);
  EXPECT_EQ(km.InitializeEncryptionKey(&ctx_, db_).error(), ErrAuthHelperUnavailable);
  WriteLogin("seed");
  auto key = km.InitializeEncryptionKey(&ctx_, db_);
  ASSERT_TRUE(key) << key.error().Message();
  auto salt = json::Parse(Section(kSaltSection));
  ASSERT_TRUE(salt);
  EXPECT_EQ(json::GetString(*salt, "salt").size(), 32u);
  EXPECT_EQ(Section(kAuthStateSection), R"({"fingerprint":")" + authmaterial::Fingerprint("stable:alice:seed") + "\"}");
  // The second run has to reuse the stored salt; a fresh one would give another key and leave
  // earlier rows unreadable.
  EXPECT_EQ(*km.InitializeEncryptionKey(&ctx_, db_), *key);
  EXPECT_EQ(km.InitializeEncryptionKey(nullptr, db_).error(), ErrNilContext);
}

TEST_F(KeyManagerTest, SeedAppearingReencryptsEveryRow) {
  WriteLogin("");
  KeyManager km(handle_);
  auto legacy_key = km.InitializeEncryptionKey(&ctx_, db_);
  ASSERT_TRUE(legacy_key);
  ASSERT_NO_FATAL_FAILURE(InsertCookie(*legacy_key, "sid", "v1"));
  ASSERT_NO_FATAL_FAILURE(InsertAuthState(*legacy_key, "auth-value"));
  // User name and password hash stay the same and only the seed is new, so this is a change of
  // helper within one login.
  WriteLogin("new-seed");
  auto stable_key = km.InitializeEncryptionKey(&ctx_, db_);
  ASSERT_TRUE(stable_key) << stable_key.error().Message();
  EXPECT_NE(*stable_key, *legacy_key);
  EXPECT_EQ(Decrypt("SELECT encrypted_value, nonce, auth_tag FROM tracker_cookies", *stable_key), "v1");
  EXPECT_EQ(Decrypt("SELECT encrypted_value, nonce, auth_tag FROM tracker_auth_state", *stable_key), "auth-value");
  EXPECT_TRUE(Section(kAuthStateSection).find(authmaterial::Fingerprint("stable:alice:new-seed")) != std::string::npos);
}

TEST_F(KeyManagerTest, TamperedRowRollsEverythingBack) {
  WriteLogin("");
  KeyManager km(handle_);
  auto legacy_key = km.InitializeEncryptionKey(&ctx_, db_);
  ASSERT_NO_FATAL_FAILURE(InsertCookie(*legacy_key, "a", "1"));
  ASSERT_NO_FATAL_FAILURE(InsertCookie(*legacy_key, "b", "2"));
  // The forged tag has the right length of 16 bytes, so row b still decodes and fails only at the
  // GCM check.
  ASSERT_TRUE(handle_->Exec(ctx_, "UPDATE tracker_cookies SET auth_tag = ? WHERE cookie_name = 'b'",
                            {authmaterial::Base64Encode(std::string(16, 'x'))}));
  const std::string state = Section(kAuthStateSection);
  WriteLogin("seed");
  auto r = km.InitializeEncryptionKey(&ctx_, db_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with(
      "failed to re-encrypt cookies after auth update: failed to decrypt cookie for tracker PTP cookie b: "))
      << r.error().Message();
  EXPECT_EQ(Section(kAuthStateSection), state);
  // Rows and fingerprint must change together: had row a kept the new key while the fingerprint
  // stayed old, the next run would try the wrong key on it.
  EXPECT_EQ(Decrypt("SELECT encrypted_value, nonce, auth_tag FROM tracker_cookies WHERE cookie_name = 'a'", *legacy_key), "1");
}

TEST_F(KeyManagerTest, ReplacedLoginAndOlderHelperKey) {
  WriteLogin("seed");
  KeyManager km(handle_);
  ASSERT_TRUE(km.InitializeEncryptionKey(&ctx_, db_));
  // Puts a helper field beside a fingerprint that still matches; the next run must drop the field
  // although the login is unchanged.
  ASSERT_TRUE(handle_->Exec(ctx_, "UPDATE config_settings SET data = ? WHERE section = ?",
                            {R"({"fingerprint":")" + authmaterial::Fingerprint("stable:alice:seed") + R"(","helper":"old"})",
                             std::string(kAuthStateSection)}));
  ASSERT_TRUE(km.InitializeEncryptionKey(&ctx_, db_));
  EXPECT_EQ(Section(kAuthStateSection).find("helper"), std::string::npos);

  dir_.WriteFile("web-auth.json", R"({"username":"bob","password_hash":"h","encryption_key_seed":"other"})");
  const std::string state = Section(kAuthStateSection);
  // Bob's login does not match the fingerprint left by alice's, so the call refuses it, even with
  // no cookie rows stored, and leaves the state as it was.
  EXPECT_EQ(km.InitializeEncryptionKey(&ctx_, db_).error(), ErrAuthHelperUnavailable);
  EXPECT_EQ(Section(kAuthStateSection), state);
  EXPECT_EQ(SyncCookieEncryptionWithAuthTx(&ctx_, nullptr, db_).error().Message(), "cookies: transaction is required");
}

}  // namespace
}  // namespace pomex::cookies
