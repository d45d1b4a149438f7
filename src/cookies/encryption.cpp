#include "cookies/encryption.h"

#include <nlohmann/json.hpp>

#include "authmaterial/authmaterial.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"

namespace pomex::cookies {

const Error ErrAuthHelperUnavailable = errors::New("cookie encryption auth helper unavailable");
const Error ErrNilContext = errors::New("cookies: nil context provided");

namespace {

using db::Executor;

constexpr std::string_view kSelectSection = "SELECT data FROM config_settings WHERE section = ?";
constexpr std::string_view kUpsertSection =
    "INSERT OR REPLACE INTO config_settings (section, data, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP)";

// The tables whose values are encrypted under the cookie key, with the columns naming a row.
struct EncryptedTable {
  std::string_view name;
  std::string_view key_column;
  std::string_view what;  // for error texts
};
constexpr EncryptedTable kEncryptedTables[] = {
    {"tracker_cookies", "cookie_name", "cookie"},
    {"tracker_auth_state", "state_key", "auth state"},
};

struct Candidate {
  std::string Helper;
  std::string Fingerprint;
};

struct AuthState {
  std::string Fingerprint;
  bool has_helper = false;
};

std::string Trim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

struct KeyWiper {
  Bytes& key;
  ~KeyWiper() { authmaterial::ZeroBytes(key); }
};

Result<std::vector<Candidate>> loadAuthHelpers(std::string_view db_path) {
  auto material = authmaterial::LoadFromDBPath(db_path);
  if (!material) {
    if (errors::Is(material.error(), authmaterial::ErrMaterialUnavailable)) return Unexpected(ErrAuthHelperUnavailable);
    return Unexpected(Errorf("failed loading web auth helper: %w", material.error()));
  }
  auto primary = material->PrimaryHelper();
  if (!primary) {
    if (errors::Is(primary.error(), authmaterial::ErrMaterialUnavailable)) return Unexpected(ErrAuthHelperUnavailable);
    return Unexpected(Errorf("failed deriving primary web auth helper: %w", primary.error()));
  }
  std::vector<Candidate> out{{primary->helper, primary->fingerprint}};
  if (auto legacy = material->LegacyHelper(); legacy && legacy->fingerprint != primary->fingerprint) {
    out.push_back({legacy->helper, legacy->fingerprint});
  }
  for (const auto& prev : material->Previous) {
    bool seen = false;
    for (const auto& c : out) seen = seen || c.Fingerprint == prev.fingerprint;
    if (!seen) out.push_back({prev.helper, prev.fingerprint});
  }
  return out;
}

// The row's JSON object, or nullopt when there is no row.
Result<std::optional<json::Value>> readSection(const Context& ctx, Executor& tx, std::string_view section,
                                               std::string_view query_err, std::string_view parse_err) {
  auto rows = tx.Query(ctx, kSelectSection, {section});
  if (!rows) return Unexpected(Errorf("%s: %w", query_err, rows.error()));
  if (!rows->Next()) {
    if (auto st = rows->Err(); !st) return Unexpected(Errorf("%s: %w", query_err, st.error()));
    return std::optional<json::Value>();
  }
  auto parsed = json::Parse(rows->Text(0));
  if (!parsed) return Unexpected(Errorf("%s: %w", parse_err, parsed.error()));
  return std::optional<json::Value>(std::move(*parsed));
}

Status writeSection(const Context& ctx, Executor& tx, std::string_view section, const json::Value& data,
                    std::string_view write_err) {
  auto r = tx.Exec(ctx, kUpsertSection, {section, json::Marshal(data)});
  if (!r) return Unexpected(Errorf("%s: %w", write_err, r.error()));
  return {};
}

Result<std::string> ensureSalt(const Context& ctx, Executor& tx) {
  POMEX_ASSIGN_OR_RETURN(auto row, readSection(ctx, tx, kSaltSection, "failed to query database", "failed to parse JSON from database"));
  if (row) {
    std::string salt = Trim(json::GetString(*row, "salt"));
    if (!salt.empty()) return salt;
  }
  auto bytes = GenerateRandomBytes(static_cast<int64_t>(kSaltRandomBytes));
  if (!bytes) return Unexpected(Errorf("failed to generate salt: %w", bytes.error()));
  std::string salt = authmaterial::HexEncode(*bytes);
  json::Value data = json::Value::object();
  data["salt"] = salt;
  POMEX_RETURN_IF_ERROR(writeSection(ctx, tx, kSaltSection, data, "failed to save salt to database"));
  return salt;
}

Result<AuthState> getAuthState(const Context& ctx, Executor& tx) {
  POMEX_ASSIGN_OR_RETURN(auto row, readSection(ctx, tx, kAuthStateSection, "failed to query auth state", "failed to parse auth state JSON"));
  AuthState state;
  if (row) {
    state.Fingerprint = Trim(json::GetString(*row, "fingerprint"));
    state.has_helper = !Trim(json::GetString(*row, "helper")).empty();
  }
  return state;
}

Status storeAuthState(const Context& ctx, Executor& tx, const std::string& fingerprint, std::string_view err) {
  json::Value data = json::Value::object();
  data["fingerprint"] = fingerprint;
  if (auto st = writeSection(ctx, tx, kAuthStateSection, data, "failed to save auth state"); !st) {
    return Unexpected(Errorf("%s: %w", err, st.error()));
  }
  return {};
}

bool TableExists(const Context& ctx, Executor& tx, std::string_view table) {
  auto rows = tx.Query(ctx, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
  return rows && rows->Next();
}

// Re-encrypts every row of every table under the cookie key, all on the caller's transaction, so
// that either every row moves to the new key or, after the caller's rollback, none does.
Status reencryptTx(const Context& ctx, Executor& tx, const Bytes& old_key, const Bytes& new_key) {
  for (const EncryptedTable& table : kEncryptedTables) {
    if (table.name != "tracker_cookies" && !TableExists(ctx, tx, table.name)) continue;
    struct Row {
      std::string tracker, key;
      EncodedEncryptedCookie enc;
    };
    std::vector<Row> rows;
    auto cursor = tx.Query(ctx, Sprintf("SELECT tracker_id, %s, encrypted_value, nonce, auth_tag FROM %s", table.key_column, table.name));
    if (!cursor) return Unexpected(Errorf("failed to query %ss: %w", table.what, cursor.error()));
    while (cursor->Next()) {
      rows.push_back({cursor->Text(0), cursor->Text(1), {cursor->Text(2), cursor->Text(3), cursor->Text(4)}});
    }
    if (auto st = cursor->Err(); !st) return Unexpected(Errorf("failed iterating %s rows: %w", table.what, st.error()));
    for (const Row& row : rows) {
      auto decoded = DecodeFromStorage(row.enc);
      if (!decoded) {
        return Unexpected(Errorf("failed to decode encrypted %s for tracker %s %s %s: %w", table.what, row.tracker, table.what,
                                 row.key, decoded.error()));
      }
      auto plain = DecryptCookieValue(&*decoded, old_key);
      if (!plain) {
        return Unexpected(Errorf("failed to decrypt %s for tracker %s %s %s: %w", table.what, row.tracker, table.what, row.key,
                                 plain.error()));
      }
      auto sealed = EncryptCookieValue(*plain, new_key);
      if (!sealed) {
        return Unexpected(Errorf("failed to encrypt %s for tracker %s %s %s: %w", table.what, row.tracker, table.what, row.key,
                                 sealed.error()));
      }
      EncodedEncryptedCookie enc = EncodeForStorage(&*sealed);
      auto r = tx.Exec(ctx,
                       Sprintf("UPDATE %s SET encrypted_value = ?, nonce = ?, auth_tag = ?, updated_at = CURRENT_TIMESTAMP "
                               "WHERE tracker_id = ? AND %s = ?",
                               table.name, table.key_column),
                       {enc.CiphertextB64, enc.NonceB64, enc.AuthTagB64, row.tracker, row.key});
      if (!r) {
        return Unexpected(Errorf("failed to update re-encrypted %s for tracker %s %s %s: %w", table.what, row.tracker,
                                 table.what, row.key, r.error()));
      }
    }
  }
  return {};
}

}  // namespace

Result<Bytes> DeriveEncryptionKey(std::string_view helper, std::string_view salt) {
  const std::string h = Trim(helper);
  if (h.size() < kMinHelperBytes) return Unexpected(Errorf("password must be at least %d characters", static_cast<int64_t>(kMinHelperBytes)));
  if (salt.size() < kMinSaltBytes) return Unexpected(Errorf("salt must be at least %d bytes", static_cast<int64_t>(kMinSaltBytes)));
  return authmaterial::DeriveKey(h, salt);
}

Result<Bytes> GenerateRandomBytes(int64_t n) {
  if (n <= 0) return Unexpected(Errorf("invalid length %d", n));
  auto bytes = authmaterial::RandomBytes(static_cast<size_t>(n));
  if (!bytes) return Unexpected(Errorf("failed to generate random bytes: %w", bytes.error()));
  return bytes;
}

Result<EncryptedCookie> EncryptCookieValue(std::string_view plain, const Bytes& key) {
  if (key.size() != authmaterial::kAESKeyBytes) return Unexpected(errors::New("encryption key must be 32 bytes (256 bits)"));
  auto nonce = GenerateRandomBytes(static_cast<int64_t>(authmaterial::kGCMNonceBytes));
  if (!nonce) return Unexpected(Errorf("failed to generate nonce: %w", nonce.error()));
  auto sealed = authmaterial::SealGCM(key, *nonce, plain);
  if (!sealed) return Unexpected(Errorf("failed to create GCM: %w", sealed.error()));
  const auto split = sealed->end() - static_cast<std::ptrdiff_t>(authmaterial::kGCMTagBytes);
  return EncryptedCookie{Bytes(sealed->begin(), split), std::move(*nonce), Bytes(split, sealed->end())};
}

Result<std::string> DecryptCookieValue(const EncryptedCookie* cookie, const Bytes& key) {
  if (cookie == nullptr) return Unexpected(errors::New("encrypted cookie is nil"));
  if (key.size() != authmaterial::kAESKeyBytes) return Unexpected(errors::New("encryption key must be 32 bytes (256 bits)"));
  if (cookie->Nonce.size() != authmaterial::kGCMNonceBytes) return Unexpected(errors::New("nonce must be 12 bytes"));
  if (cookie->AuthTag.size() != authmaterial::kGCMTagBytes) return Unexpected(errors::New("auth tag must be 16 bytes"));
  Bytes sealed = cookie->Ciphertext;
  sealed.insert(sealed.end(), cookie->AuthTag.begin(), cookie->AuthTag.end());
  auto plain = authmaterial::OpenGCM(key, cookie->Nonce, sealed);
  if (!plain) return Unexpected(Errorf("decryption failed (possibly corrupted or tampered data): %w", plain.error()));
  return plain;
}

EncodedEncryptedCookie EncodeForStorage(const EncryptedCookie* cookie) {
  if (cookie == nullptr) return {};
  return {authmaterial::Base64Encode(cookie->Ciphertext), authmaterial::Base64Encode(cookie->Nonce),
          authmaterial::Base64Encode(cookie->AuthTag)};
}

Result<EncryptedCookie> DecodeFromStorage(const EncodedEncryptedCookie& stored) {
  auto c = authmaterial::Base64Decode(stored.CiphertextB64);
  if (!c) return Unexpected(Errorf("failed to decode ciphertext: %w", c.error()));
  auto n = authmaterial::Base64Decode(stored.NonceB64);
  if (!n) return Unexpected(Errorf("failed to decode nonce: %w", n.error()));
  auto t = authmaterial::Base64Decode(stored.AuthTagB64);
  if (!t) return Unexpected(Errorf("failed to decode auth tag: %w", t.error()));
  if (n->size() != authmaterial::kGCMNonceBytes) return Unexpected(errors::New("stored nonce has wrong length"));
  if (t->size() != authmaterial::kGCMTagBytes) return Unexpected(errors::New("stored auth tag has wrong length"));
  return EncryptedCookie{std::move(*c), std::move(*n), std::move(*t)};
}

Result<Bytes> initializeEncryptionKey(const Context* ctx, Executor& tx, std::string_view db_path, bool derive) {
  if (ctx == nullptr) return Unexpected(ErrNilContext);
  auto candidates = loadAuthHelpers(db_path);
  if (!candidates) {
    if (candidates.error() == ErrAuthHelperUnavailable) return Unexpected(ErrAuthHelperUnavailable);
    return Unexpected(Errorf("failed to load auth helper: %w", candidates.error()));
  }
  const Candidate& primary = candidates->front();
  auto salt = ensureSalt(*ctx, tx);
  if (!salt) return Unexpected(Errorf("failed to ensure salt: %w", salt.error()));
  auto state = getAuthState(*ctx, tx);
  if (!state) return Unexpected(Errorf("failed to load auth state: %w", state.error()));
  if (state->Fingerprint.empty()) {
    POMEX_RETURN_IF_ERROR(storeAuthState(*ctx, tx, primary.Fingerprint, "failed to store initial auth state"));
  } else if (state->Fingerprint == primary.Fingerprint) {
    if (state->has_helper) POMEX_RETURN_IF_ERROR(storeAuthState(*ctx, tx, primary.Fingerprint, "failed to normalize auth state"));
  } else {
    const Candidate* old = nullptr;
    for (const Candidate& c : *candidates) {
      if (Trim(c.Fingerprint) == state->Fingerprint) old = &c;
    }
    if (old == nullptr) return Unexpected(ErrAuthHelperUnavailable);
    auto old_key = DeriveEncryptionKey(old->Helper, *salt);
    if (!old_key) return Unexpected(Errorf("failed to derive old encryption key: %w", old_key.error()));
    KeyWiper wipe_old{*old_key};
    auto new_key = DeriveEncryptionKey(primary.Helper, *salt);
    if (!new_key) return Unexpected(Errorf("failed to derive new encryption key: %w", new_key.error()));
    if (auto st = reencryptTx(*ctx, tx, *old_key, *new_key); !st) {
      return Unexpected(Errorf("failed to re-encrypt cookies after auth update: %w", st.error()));
    }
    POMEX_RETURN_IF_ERROR(storeAuthState(*ctx, tx, primary.Fingerprint, "failed to persist updated auth state"));
    return new_key;
  }
  if (!derive) return Bytes();
  auto key = DeriveEncryptionKey(primary.Helper, *salt);
  if (!key) return Unexpected(Errorf("failed to derive key: %w", key.error()));
  return key;
}

namespace {

Result<Bytes> initializeInTransaction(const std::shared_ptr<db::Handle>& handle, const Context* ctx,
                                      std::string_view db_path, bool derive) {
  auto tx = handle->Begin(*ctx);
  if (!tx) return Unexpected(Errorf("failed to begin cookie encryption transaction: %w", tx.error()));
  auto key = initializeEncryptionKey(ctx, *tx, db_path, derive);
  if (!key) {
    (void)tx->Rollback();
    return key;
  }
  if (auto st = tx->Commit(); !st) {
    authmaterial::ZeroBytes(*key);
    return Unexpected(Errorf("failed to commit cookie encryption transaction: %w", st.error()));
  }
  return key;
}

}  // namespace

KeyManager::KeyManager(std::shared_ptr<db::Handle> handle) : handle_(std::move(handle)) {}

Result<Bytes> KeyManager::InitializeEncryptionKey(const Context* ctx, std::string_view db_path) {
  if (ctx == nullptr) return Unexpected(ErrNilContext);
  return initializeInTransaction(handle_, ctx, db_path, true);
}

Status SyncCookieEncryptionWithAuth(const Context* ctx, std::shared_ptr<db::Handle> handle, std::string_view db_path) {
  if (ctx == nullptr) return Unexpected(errors::New("cookies: context is required"));
  auto key = initializeInTransaction(handle, ctx, db_path, false);
  if (!key) return Unexpected(key.error());
  authmaterial::ZeroBytes(*key);
  return {};
}

Status SyncCookieEncryptionWithAuthTx(const Context* ctx, Executor* tx, std::string_view db_path) {
  if (ctx == nullptr) return Unexpected(errors::New("cookies: context is required"));
  if (tx == nullptr) return Unexpected(errors::New("cookies: transaction is required"));
  auto key = initializeEncryptionKey(ctx, *tx, db_path, false);
  if (!key) return Unexpected(key.error());
  authmaterial::ZeroBytes(*key);
  return {};
}

}  // namespace pomex::cookies
