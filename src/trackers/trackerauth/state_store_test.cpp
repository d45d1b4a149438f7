/*
 * Exercises saving, loading and deleting sealed tracker values through the free functions, against
 * the database of the shared fixture. Tests that need a key call Login() first; those that leave
 * it out check the behaviour without login material. Some open the database directly to read or
 * alter the row between two calls, because the functions themselves show neither timestamps nor
 * nonces.
 */
#include "trackers/trackerauth/state_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cookies/encryption.h"
#include "db/sqlite.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"
#include "trackers/trackerauth/auth_env_test.h"

namespace pomex::trackerauth {
namespace {

class StateStoreTest : public AuthEnvTest {};

TEST_F(StateStoreTest, RoundTripSealedAndAddressedByNormalisedNames) {
  ASSERT_NO_FATAL_FAILURE(Login());
  // The blanks at both ends are part of the value: the names are trimmed on the way in, the value
  // must not be.
  const std::string secret = " Zq9AuthKeyValue ";
  ASSERT_TRUE(SaveAuthState(&ctx, db, " ar ", " auth_key ", secret));
  auto back = LoadAuthState(&ctx, db, "AR", "auth_key");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, secret);  // blanks kept
  EXPECT_EQ(RawDatabase().find("Zq9AuthKeyValue"), std::string::npos);
  // Another letter case of the key is another row.
  EXPECT_EQ(LoadAuthState(&ctx, db, "AR", "Auth_Key").error(), ErrAuthStateNotFound);
}

// A value saved or loaded is held for masking; a deleted one is let go.
TEST_F(StateStoreTest, ValuesAreHeldForMasking) {
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveAuthState(&ctx, db, "ar", "auth_key", "zqauthkey00001"));
  EXPECT_EQ(redaction::RedactValue("page zqauthkey00001"), "page [REDACTED]");
  // Drops what the save registered, under a label built from the normalised names. The masking
  // checked next can then only come from the load.
  redaction::ForgetSecretValues("auth state AR auth_key");
  ASSERT_TRUE(LoadAuthState(&ctx, db, "AR", "auth_key"));
  EXPECT_EQ(redaction::RedactValue("page zqauthkey00001"), "page [REDACTED]");
  ASSERT_TRUE(DeleteAuthState(&ctx, db, "AR", "auth_key"));
  EXPECT_EQ(redaction::RedactValue("page zqauthkey00001"), "page zqauthkey00001");
}

// A second save under the same names must update the row in place: created_at stays, while
// updated_at, the nonce and the value change.
TEST_F(StateStoreTest, SavingAgainKeepsCreationAndChangesNonce) {
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveAuthState(&ctx, db, "AR", "k", "one"));
  // Reads the first row as created_at, updated_at and nonce. The test keeps a single row in the
  // table, so the query needs no filter.
  auto read = [&] {
    auto h = db::Handle::Open(db);
    auto rows = (*h)->Query(ctx, "SELECT created_at, updated_at, nonce FROM tracker_auth_state");
    EXPECT_TRUE(rows && rows->Next());
    std::vector<std::string> v{rows->Text(0), rows->Text(1), rows->Text(2)};
    return v;
  };
  // CURRENT_TIMESTAMP has whole seconds: the first save is moved into the past instead of waiting.
  {
    auto h = db::Handle::Open(db);
    ASSERT_TRUE(h);
    ASSERT_TRUE((*h)->Exec(ctx, "UPDATE tracker_auth_state SET created_at = '2001-02-03 04:05:06', "
                                "updated_at = '2001-02-03 04:05:06'"));
  }
  // Taken after the back-dating, so created_at is the 2001 time in both readings and a fresh
  // updated_at is sure to differ.
  auto first = read();
  ASSERT_TRUE(SaveAuthState(&ctx, db, "AR", "k", "two"));
  auto second = read();
  EXPECT_EQ(first[0], second[0]);
  EXPECT_NE(first[1], second[1]);
  EXPECT_NE(first[2], second[2]);
  EXPECT_EQ(*LoadAuthState(&ctx, db, "AR", "k"), "two");
}

TEST_F(StateStoreTest, RowMovedToAnotherNameIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveAuthState(&ctx, db, "AR", "auth_key", "v"));
  {
    // Renames the row behind the store's back. The load below then finds a row for "FF", but its
    // sealed text is still bound to "AR", so the result is a decryption error and not the
    // not-found one.
    auto h = db::Handle::Open(db);
    ASSERT_TRUE(h);
    ASSERT_TRUE((*h)->Exec(ctx, "UPDATE tracker_auth_state SET tracker_id = 'FF'"));
  }
  auto got = LoadAuthState(&ctx, db, "FF", "auth_key");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "tracker auth state: decrypt: encrypted payload identity mismatch");
}

TEST_F(StateStoreTest, SurvivesAChangeOfLoginMaterial) {
  // The program's own material first; the user's login then replaces it, and the stored rows
  // are sealed again under the new key.
  ASSERT_TRUE(authmaterial::EnsureGeneratedMaterial(db));
  ASSERT_TRUE(SaveAuthState(&ctx, db, "AR", "auth_key", "kept"));
  ASSERT_NO_FATAL_FAILURE(Login("second long password"));
  // Nothing is saved again after the login, so this load depends on the stored row having been
  // resealed.
  auto back = LoadAuthState(&ctx, db, "AR", "auth_key");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, "kept");
}

TEST_F(StateStoreTest, WithoutLoginMaterial) {
  auto saved = SaveAuthState(&ctx, db, "AR", "auth_key", "v");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(errors::Is(saved.error(), cookies::ErrAuthHelperUnavailable)) << saved.error().Message();
  // rfind with position 0 can match only at the start, so this tests that the message begins with
  // the prefix.
  EXPECT_EQ(saved.error().Message().rfind("tracker auth state: initialize encryption key: ", 0), 0u);
  EXPECT_TRUE(errors::Is(LoadAuthState(&ctx, db, "AR", "auth_key").error(), cookies::ErrAuthHelperUnavailable));
  // Deleting needs no key, and a missing row is no failure.
  EXPECT_TRUE(DeleteAuthState(&ctx, db, "AR", "auth_key"));
}

// Login() is left out on purpose: without a key a valid load or save would fail with the helper
// error, so these messages show that the arguments are checked before the key is asked for.
TEST_F(StateStoreTest, InputsCheckedFirst) {
  // A state key of one blank counts as empty, since names are trimmed before the check.
  EXPECT_EQ(LoadAuthState(&ctx, db, "AR", " ").error().Message(), "Load: trackerID and stateKey must be non-empty");
  EXPECT_EQ(SaveAuthState(nullptr, db, "AR", "k", "v").error().Message(), "tracker auth state: context is required");
  EXPECT_EQ(DeleteAuthState(&ctx, db, "", "k").error().Message(), "Delete: trackerID and stateKey must be non-empty");
}

}  // namespace
}  // namespace pomex::trackerauth
