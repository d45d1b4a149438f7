/*
 * Stores small secrets per tracker and state key in SQLite, sealed with the database's encryption
 * key. The free functions check their input, open and migrate the database, call the matching
 * AuthStateStore method and close the database again on return. Save and Load need the key, Delete
 * does not. Each method uses the normalised tracker id and the trimmed state key, both for the row
 * and for the name under which the masking layer holds the value, so the three always meet on the
 * same entry.
 */
#include "trackers/trackerauth/state_store.h"

#include <nlohmann/json.hpp>

#include "api/logger.h"
#include "base/format.h"
#include "base/json_parse_error.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "cookies/encryption.h"
#include "db/repository.h"
#include "db/sqlite.h"
#include "redaction/held_secrets.h"

namespace pomex::trackerauth {

// Load returns this unwrapped when there is no row, so a caller can tell "nothing saved" from a
// failed read.
const Error ErrAuthStateNotFound = errors::New("tracker auth state not found");

namespace {
const Error kErrStateContextRequired = errors::New("tracker auth state: context is required");

// Ciphertext, nonce and tag belong together and are replaced in one statement. On a conflict
// created_at keeps its first value and only updated_at moves.
constexpr std::string_view kUpsertAuthState =
    "INSERT INTO tracker_auth_state (tracker_id, state_key, encrypted_value, nonce, auth_tag, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    "ON CONFLICT(tracker_id, state_key) DO UPDATE SET encrypted_value = excluded.encrypted_value, "
    "nonce = excluded.nonce, auth_tag = excluded.auth_tag, updated_at = CURRENT_TIMESTAMP";

// The values go to the masking layer as they are saved or loaded: a site that echoes one never
// shows it in a log or a message.
std::string heldStateSource(const std::string& trackerID, const std::string& stateKey) {
  // Delete can release a value only under the exact name it was held by, so callers pass the
  // normalised id and trimmed key.
  return "auth state " + trackerID + " " + stateKey;
}

Status validateStateInputs(std::string_view op, std::string_view trackerID, std::string_view stateKey) {
  if (strings::TrimSpace(trackerID).empty() || strings::TrimSpace(stateKey).empty()) {
    return Unexpected(Errorf("%s: trackerID and stateKey must be non-empty", op));
  }
  return OkStatus();
}

// The id and state key are sealed together with the value. A row copied to another tracker still
// decrypts there, but the identity check in decryptAuthStateValue turns it down.
Result<cookies::EncryptedCookie> encryptAuthStateValue(std::string_view value, const authmaterial::Bytes& key,
                                                       const std::string& trackerID, const std::string& stateKey) {
  std::string payload;
  try {
    nlohmann::ordered_json j;
    j["tracker_id"] = trackerID;
    j["state_key"] = stateKey;
    j["value"] = std::string(value);
    // The strict handler throws on text that is not valid UTF-8, so such a value is reported as an
    // error instead of being saved altered.
    payload = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return Unexpected(Errorf("encode bound payload: %w", errors::New(e.what())));
  }
  auto sealed = cookies::EncryptCookieValue(payload, key);
  authmaterial::Bytes wipe(payload.begin(), payload.end());
  authmaterial::ZeroBytes(wipe);
  if (!sealed) return Unexpected(Errorf("encrypt bound payload: %w", sealed.error()));
  return sealed;
}

Result<std::string> decryptAuthStateValue(const cookies::EncryptedCookie& sealed, const authmaterial::Bytes& key,
                                          const std::string& trackerID, const std::string& stateKey) {
  auto plain = cookies::DecryptCookieValue(&sealed, key);
  if (!plain) return Unexpected(Errorf("decrypt bound payload: %w", plain.error()));
  try {
    auto j = nlohmann::json::parse(*plain);
    // This runs before the value is read, so a payload sealed for another tracker or state key
    // never gets out.
    if (j.value("tracker_id", std::string()) != trackerID || j.value("state_key", std::string()) != stateKey) {
      return Unexpected(errors::New("encrypted payload identity mismatch"));
    }
    // A missing "value" or one that is not a string throws and ends as a decode error below.
    return j.at("value").get<std::string>();
  } catch (const std::exception& e) {
    return Unexpected(Errorf("decode bound payload: %w", errors::New(pomex::json::ParseErrorText(e))));
  }
}

// Ties the key and the open database to one lifetime. The destructor body runs before the members
// are destroyed, on error returns as well as on success. It is passed around by unique_ptr, so
// that cleanup happens once.
struct openedStore {
  std::shared_ptr<db::SQLiteRepository> repo;
  std::unique_ptr<AuthStateStore> store;
  authmaterial::Bytes key;
  ~openedStore() {
    authmaterial::ZeroBytes(key);
    if (repo) (void)repo->Close();  // a failure to close changes nothing for the caller
  }
};

Result<std::unique_ptr<openedStore>> openAuthStateStoreWithoutKey(const Context& ctx, std::string_view dbPath) {
  auto repo = db::OpenWithLoggerContext(ctx, dbPath, std::make_shared<api::NopLogger>());
  if (!repo) return Unexpected(Errorf("tracker auth state: open db: %w", repo.error()));
  auto out = std::make_unique<openedStore>();
  // Handed over before the migration, so that the destructor closes the database if a later step
  // fails.
  out->repo = *repo;
  if (auto m = out->repo->MigrateContext(ctx); !m) {
    return Unexpected(Errorf("tracker auth state: migrate db: %w", m.error()));
  }
  if (!out->repo->RawDB()) return Unexpected(errors::New("tracker auth state: nil database connection"));
  out->store = std::make_unique<AuthStateStore>(out->repo->RawDB());
  return out;
}

// The key manager works on the same connection, so it runs only after the migration has succeeded.
Result<std::unique_ptr<openedStore>> openAuthStateStore(const Context& ctx, std::string_view dbPath) {
  POMEX_ASSIGN_OR_RETURN(auto opened, openAuthStateStoreWithoutKey(ctx, dbPath));
  cookies::KeyManager km(opened->repo->RawDB());
  auto key = km.InitializeEncryptionKey(&ctx, dbPath);
  if (!key) return Unexpected(Errorf("tracker auth state: initialize encryption key: %w", key.error()));
  opened->key = std::move(*key);
  return opened;
}
}  // namespace

Status AuthStateStore::Save(const Context* ctx, std::string_view trackerID, std::string_view stateKey,
                            std::string_view value, const authmaterial::Bytes& key) {
  if (ctx == nullptr) return Unexpected(kErrStateContextRequired);
  POMEX_RETURN_IF_ERROR(validateStateInputs("Save", trackerID, stateKey));
  if (key.size() != authmaterial::kAESKeyBytes) return Unexpected(errors::New("Save: invalid encryption key"));
  std::string id = NormalizeTrackerID(trackerID);
  std::string sk(strings::TrimSpace(stateKey));
  // Sealed under the normalised names, because Load compares the payload with names normalised the
  // same way. The raw ones could fail that check.
  auto sealed = encryptAuthStateValue(value, key, id, sk);
  if (!sealed) return Unexpected(Errorf("tracker auth state: encrypt: %w", sealed.error()));
  cookies::EncodedEncryptedCookie enc = cookies::EncodeForStorage(&*sealed);
  auto r = db_->Exec(*ctx, kUpsertAuthState, {id, sk, enc.CiphertextB64, enc.NonceB64, enc.AuthTagB64});
  if (!r) return Unexpected(Errorf("tracker auth state: save: %w", r.error()));
  // Reached only once the row is written, so a failed save leaves the masking layer as it was.
  redaction::HoldSecretValues(heldStateSource(id, sk), {std::string(value)});
  return OkStatus();
}

Result<std::string> AuthStateStore::Load(const Context* ctx, std::string_view trackerID, std::string_view stateKey,
                                         const authmaterial::Bytes& key) {
  if (ctx == nullptr) return Unexpected(kErrStateContextRequired);
  POMEX_RETURN_IF_ERROR(validateStateInputs("Load", trackerID, stateKey));
  if (key.size() != authmaterial::kAESKeyBytes) return Unexpected(errors::New("Load: invalid encryption key"));
  std::string id = NormalizeTrackerID(trackerID);
  std::string sk(strings::TrimSpace(stateKey));
  cookies::EncodedEncryptedCookie enc;
  {
    // The braces end the query's result before decoding starts; only the three copied texts are
    // needed after that.
    auto rows = db_->Query(*ctx,
                           "SELECT encrypted_value, nonce, auth_tag FROM tracker_auth_state "
                           "WHERE tracker_id = ? AND state_key = ?",
                           {id, sk});
    if (!rows) return Unexpected(Errorf("tracker auth state: load: %w", rows.error()));
    if (!rows->Next()) {
      // Next() is false both at the end of the rows and on a failure. Err() is asked first, so
      // that a broken read is not reported as a missing state.
      if (auto err = rows->Err(); !err) return Unexpected(Errorf("tracker auth state: load: %w", err.error()));
      return Unexpected(ErrAuthStateNotFound);
    }
    enc = {rows->Text(0), rows->Text(1), rows->Text(2)};
  }
  auto sealed = cookies::DecodeFromStorage(enc);
  if (!sealed) return Unexpected(Errorf("tracker auth state: decode: %w", sealed.error()));
  auto value = decryptAuthStateValue(*sealed, key, id, sk);
  if (!value) return Unexpected(Errorf("tracker auth state: decrypt: %w", value.error()));
  // Masking starts before the caller gets the value and can pass it on.
  redaction::HoldSecretValues(heldStateSource(id, sk), {*value});
  return value;
}

Status AuthStateStore::Delete(const Context* ctx, std::string_view trackerID, std::string_view stateKey) {
  if (ctx == nullptr) return Unexpected(kErrStateContextRequired);
  POMEX_RETURN_IF_ERROR(validateStateInputs("Delete", trackerID, stateKey));
  // Deleting a row that does not exist also succeeds, since SQL does not treat zero matches as an
  // error.
  auto r = db_->Exec(*ctx, "DELETE FROM tracker_auth_state WHERE tracker_id = ? AND state_key = ?",
                     {NormalizeTrackerID(trackerID), std::string(strings::TrimSpace(stateKey))});
  if (!r) return Unexpected(Errorf("tracker auth state: delete: %w", r.error()));
  // Done only after the delete has succeeded: while the row may still exist, its value stays
  // masked.
  redaction::ForgetSecretValues(
      heldStateSource(NormalizeTrackerID(trackerID), std::string(strings::TrimSpace(stateKey))));
  return OkStatus();
}

Status SaveAuthState(const Context* ctx, std::string_view dbPath, std::string_view trackerID, std::string_view stateKey,
                     std::string_view value) {
  if (ctx == nullptr) return Unexpected(kErrStateContextRequired);
  // Checked before the database is opened, so bad input causes no migration and no key setup. The
  // method repeats the check for callers that use the store directly.
  POMEX_RETURN_IF_ERROR(validateStateInputs("Save", trackerID, stateKey));
  POMEX_ASSIGN_OR_RETURN(auto opened, openAuthStateStore(*ctx, dbPath));
  return opened->store->Save(ctx, trackerID, stateKey, value, opened->key);
}

Result<std::string> LoadAuthState(const Context* ctx, std::string_view dbPath, std::string_view trackerID,
                                  std::string_view stateKey) {
  if (ctx == nullptr) return Unexpected(kErrStateContextRequired);
  POMEX_RETURN_IF_ERROR(validateStateInputs("Load", trackerID, stateKey));
  POMEX_ASSIGN_OR_RETURN(auto opened, openAuthStateStore(*ctx, dbPath));
  // The result is complete before opened is destroyed, so closing the database does not affect it.
  return opened->store->Load(ctx, trackerID, stateKey, opened->key);
}

Status DeleteAuthState(const Context* ctx, std::string_view dbPath, std::string_view trackerID,
                       std::string_view stateKey) {
  if (ctx == nullptr) return Unexpected(kErrStateContextRequired);
  POMEX_RETURN_IF_ERROR(validateStateInputs("Delete", trackerID, stateKey));
  // Opened without the key, so a state can still be removed when the encryption key cannot be
  // initialised.
  POMEX_ASSIGN_OR_RETURN(auto opened, openAuthStateStoreWithoutKey(*ctx, dbPath));
  return opened->store->Delete(ctx, trackerID, stateKey);
}

}  // namespace pomex::trackerauth
