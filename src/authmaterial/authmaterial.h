// The local login material: web-auth.json beside the database file, holding the local user's
// name, an Argon2id hash of the password and a random seed. Every encrypted store derives its key
// from a helper string built from it; only fingerprints of helpers are ever stored.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace pomex::authmaterial {

inline constexpr std::string_view kAuthFileName = "web-auth.json";
inline constexpr mode_t kAuthFileMode = 0600;
inline constexpr mode_t kConfigDirMode = 0755;
inline constexpr size_t kMinPasswordBytes = 12;
inline constexpr size_t kPasswordSaltChars = 16;
inline constexpr size_t kSeedBytes = 32;
// Largest login file we read.
inline constexpr size_t kMaxAuthFileBytes = 1024 * 1024;

// Login material the program makes itself, so that secrets are never stored in the clear before the
// user has created a login: it is marked by this pending-upgrade stage and may be replaced once by
// Bootstrap, which keeps the generated record as the previous helper source.
inline constexpr std::string_view kGeneratedUsername = "pomex-local";
inline constexpr std::string_view kGeneratedStage = "generated";
inline constexpr std::string_view kReplacedGeneratedStage = "replaced-generated";
inline constexpr size_t kGeneratedPasswordChars = 32;

// "web auth material unavailable": no usable login material.
extern const Error ErrMaterialUnavailable;

struct PendingUpgrade;
struct HelperResult {
  std::string helper;
  std::string fingerprint;
};

struct Record {
  std::string Username;
  std::string PasswordHash;
  std::string EncryptionKeySeed;
  bool AllowUnencryptedExport = false;
  std::string BrowseRoot;
  bool AllowUnrestrictedBrowse = false;
  std::shared_ptr<PendingUpgrade> Pending;  // read and kept; nothing acts on it
  Time CreatedAt;

  struct Material AuthMaterial() const;
};

struct PendingUpgrade {
  std::string Stage;
  Record Target;
  Time UpdatedAt;
};

struct Material {
  std::string Username;
  std::string PasswordHash;
  std::string EncryptionKeySeed;
  bool AllowUnencryptedExport = false;
  // Helpers of generated material that a user's login replaced; data sealed under them is still
  // opened and moved to the primary helper.
  std::vector<struct HelperResult> Previous;

  bool IsUsable() const;
  Material WithSeed(std::string_view seed) const;
  // "stable:<user>:<seed>"; nullopt without a user name or a seed.
  std::optional<HelperResult> StableHelper() const;
  // "<user>:<hash>"; ErrMaterialUnavailable without them.
  Result<HelperResult> LegacyHelper() const;
  // The stable helper when there is one, else the legacy helper.
  Result<HelperResult> PrimaryHelper() const;
};

// Hex SHA-256 of the trimmed helper.
std::string Fingerprint(std::string_view helper);

// The login file beside the database file ("web-auth.json" for a blank path).
std::string AuthFilePath(std::string_view db_path);
Result<Record> LoadRecordFromDBPath(std::string_view db_path);
Result<Material> LoadFromDBPath(std::string_view db_path);

Result<std::string> GenerateSeed();
Result<std::string> HashPassword(std::string_view password);

// The file's JSON text: two-space indentation, keys in record order, empty optional keys left out.
std::string EncodeRecord(const Record& record);
Result<Record> DecodeRecord(std::string_view text);

class Store {
 public:
  explicit Store(std::string path) : path_(std::move(path)) {}
  // Creates the file with the first user; fails when it exists.
  Status Bootstrap(std::string_view username, std::string_view password);
  const std::string& path() const { return path_; }
  // Writes generated material unless a file appeared meanwhile.
  Status SaveGenerated(const Record& record) {
    std::lock_guard lock(mu_);
    return SaveLocked(record);
  }

 private:
  Status SaveLocked(const Record& record);
  std::string path_;
  std::mutex mu_;
};

Result<std::unique_ptr<Store>> NewStore(std::string_view db_path);
// Makes generated login material beside the database when there is no login file at all; leaves
// an existing file (usable or not) alone.
Status EnsureGeneratedMaterial(std::string_view db_path);
Status BootstrapAuthFile(std::string_view db_path, std::string_view username, std::string_view password);

}  // namespace pomex::authmaterial
