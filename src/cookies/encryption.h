// Tracker cookies (and tracker login state) are encrypted with AES-256-GCM under one key per
// installation, derived with Argon2id from the login material's primary helper and a salt kept in
// the database. The key manager keeps the salt and the helper's fingerprint, and re-encrypts the
// stored rows when the helper changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "authmaterial/crypto.h"
#include "base/context.h"
#include "base/error.h"
#include "db/sqlite.h"

namespace pomex::cookies {

using authmaterial::Bytes;

inline constexpr size_t kMinHelperBytes = 12;
inline constexpr size_t kMinSaltBytes = 16;
inline constexpr size_t kSaltRandomBytes = 16;
inline constexpr std::string_view kSaltSection = "cookies_encryption_salt";
inline constexpr std::string_view kAuthStateSection = "cookies_encryption_auth_state";

// "cookie encryption auth helper unavailable": no cookie key can be derived.
extern const Error ErrAuthHelperUnavailable;
// "cookies: nil context provided".
extern const Error ErrNilContext;

struct EncryptedCookie {
  Bytes Ciphertext;
  Bytes Nonce;
  Bytes AuthTag;
};

struct EncodedEncryptedCookie {
  std::string CiphertextB64;
  std::string NonceB64;
  std::string AuthTagB64;
};

Result<Bytes> DeriveEncryptionKey(std::string_view helper, std::string_view salt);
Result<Bytes> GenerateRandomBytes(int64_t n);
Result<EncryptedCookie> EncryptCookieValue(std::string_view plain, const Bytes& key);
Result<std::string> DecryptCookieValue(const EncryptedCookie* cookie, const Bytes& key);
EncodedEncryptedCookie EncodeForStorage(const EncryptedCookie* cookie);
Result<EncryptedCookie> DecodeFromStorage(const EncodedEncryptedCookie& stored);

class KeyManager {
 public:
  // handle must not be null.
  explicit KeyManager(std::shared_ptr<db::Handle> handle);
  // The current key; runs the key initialisation in a transaction of its own.
  Result<Bytes> InitializeEncryptionKey(const Context* ctx, std::string_view db_path);

 private:
  std::shared_ptr<db::Handle> handle_;
};

// The key initialisation on a transaction the caller owns (neither committed nor rolled back).
// Without derive the stored state is still brought in line with the login (re-encrypting what
// a changed login needs), but an unchanged key is not derived and comes back empty.
Result<Bytes> initializeEncryptionKey(const Context* ctx, db::Executor& tx, std::string_view db_path,
                                      bool derive = true);

// Bring the stored state in line with the login; they derive the key only when cookies must be
// re-encrypted, so a start with unchanged login material runs no derivation here.
Status SyncCookieEncryptionWithAuth(const Context* ctx, std::shared_ptr<db::Handle> handle, std::string_view db_path);
Status SyncCookieEncryptionWithAuthTx(const Context* ctx, db::Executor* tx, std::string_view db_path);

}  // namespace pomex::cookies
