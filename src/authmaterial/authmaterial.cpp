/*
 * Reads, creates and replaces the JSON login file beside a database, and builds from it the helper
 * strings that keys are derived from. Loading opens the file, reads it up to a size limit, decodes
 * it and tests that name and hash are present; a missing file and one lacking either give the same
 * ErrMaterialUnavailable. Writing goes through Store, whose mutex spans both the look at an
 * existing file and the save in Bootstrap. When generated material came first, Bootstrap nests it
 * inside the user's new record, and AuthMaterial later turns that nested record into the previous
 * helpers.
 */
#include "authmaterial/authmaterial.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "redaction/redaction.h"

namespace pomex::authmaterial {

const Error ErrMaterialUnavailable = errors::New("web auth material unavailable");

namespace {

std::string Trim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Gives "." for a bare file name or a blank path, so callers can create the directory or join to
// it without a special case.
std::string DirOf(std::string_view db_path) {
  std::string p = Trim(db_path);
  std::string dir = std::filesystem::path(p).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Calls itself for the target of a pending upgrade, so nested records are written to their full
// depth. What is left out here, false flags and empty strings, equals the defaults of a fresh
// Record and so survives a round trip.
json::Value RecordToJSON(const Record& r) {
  json::Value v = json::Value::object();
  v["username"] = r.Username;
  v["password_hash"] = r.PasswordHash;
  if (!r.EncryptionKeySeed.empty()) v["encryption_key_seed"] = r.EncryptionKeySeed;
  if (r.AllowUnencryptedExport) v["allow_unencrypted_export"] = true;
  if (!r.BrowseRoot.empty()) v["browse_root"] = r.BrowseRoot;
  if (r.AllowUnrestrictedBrowse) v["allow_unrestricted_browse"] = true;
  if (r.Pending) {
    json::Value p = json::Value::object();
    p["stage"] = r.Pending->Stage;
    p["target"] = RecordToJSON(r.Pending->Target);
    p["updated_at"] = r.Pending->UpdatedAt.UTC().FormatRFC3339Nano();
    v["pending_upgrade"] = std::move(p);
  }
  v["created_at"] = r.CreatedAt.UTC().FormatRFC3339Nano();
  return v;
}

// A missing or null key counts as success and leaves out at its former value; a value of another
// type or an unparsable time is an error.
Status ReadTime(const json::Value& obj, std::string_view key, Time& out) {
  const json::Value* m = json::Find(obj, key);
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_string()) return Unexpected(json::TypeError(*m, key, "time.Time"));
  auto t = Time::ParseRFC3339(m->get<std::string>());
  if (!t) return Unexpected(t.error());
  out = *t;
  return {};
}

// Keys it does not ask for are ignored, and since Record has no place for them they are gone from
// the file after the next save.
Result<Record> RecordFromJSON(const json::Value& v, int depth) {
  if (Error err = json::CheckObject(v, "authmaterial.Record")) return Unexpected(err);
  Record r;
  if (v.is_null()) return r;
  POMEX_RETURN_IF_ERROR(json::ReadInto(v, "username", r.Username));
  POMEX_RETURN_IF_ERROR(json::ReadInto(v, "password_hash", r.PasswordHash));
  POMEX_RETURN_IF_ERROR(json::ReadInto(v, "encryption_key_seed", r.EncryptionKeySeed));
  POMEX_RETURN_IF_ERROR(json::ReadInto(v, "allow_unencrypted_export", r.AllowUnencryptedExport));
  POMEX_RETURN_IF_ERROR(json::ReadInto(v, "browse_root", r.BrowseRoot));
  POMEX_RETURN_IF_ERROR(json::ReadInto(v, "allow_unrestricted_browse", r.AllowUnrestrictedBrowse));
  if (const json::Value* p = json::Find(v, "pending_upgrade"); p != nullptr && !p->is_null()) {
    if (Error err = json::CheckObject(*p, "authmaterial.PendingUpgrade")) return Unexpected(err);
    auto pending = std::make_shared<PendingUpgrade>();
    POMEX_RETURN_IF_ERROR(json::ReadInto(*p, "stage", pending->Stage));
    if (const json::Value* t = json::Find(*p, "target"); t != nullptr && !t->is_null()) {
      // DecodeRecord starts at depth 0 and each nested target adds one, which bounds the recursion
      // on a deeply nested file.
      if (depth > json::kMaxNestingDepth) return Unexpected(errors::New("exceeded max depth"));
      POMEX_ASSIGN_OR_RETURN(pending->Target, RecordFromJSON(*t, depth + 1));
    }
    POMEX_RETURN_IF_ERROR(ReadTime(*p, "updated_at", pending->UpdatedAt));
    r.Pending = std::move(pending);
  }
  POMEX_RETURN_IF_ERROR(ReadTime(v, "created_at", r.CreatedAt));
  return r;
}

// n characters of unpadded base64url over n random bytes.
Result<std::string> RandomString(size_t n) {
  // Encoding n bytes gives at least n characters, so the cut has enough to take. Each character
  // kept carries 6 random bits: 96 bits for a 16-character salt, 192 for a 32-character password.
  auto bytes = RandomBytes(n);
  if (!bytes) return Unexpected(Errorf("auth material: generate random string: %w", bytes.error()));
  return Base64Encode(*bytes, true, false).substr(0, n);
}

}  // namespace

// Only the replaced-generated stage adds previous helpers; a record still in the generated stage
// is itself the current material. The target's own Previous list is not carried over, so helpers
// reach back one replacement.
Material Record::AuthMaterial() const {
  Material m{Trim(Username), Trim(PasswordHash), Trim(EncryptionKeySeed), AllowUnencryptedExport, {}};
  if (Pending && Pending->Stage == kReplacedGeneratedStage) {
    Material old = Pending->Target.AuthMaterial();
    // The stable helper goes in first, being the one PrimaryHelper would have picked for the old
    // record; the legacy one follows for data sealed under name and hash.
    if (auto stable = old.StableHelper()) m.Previous.push_back(*stable);
    if (auto legacy = old.LegacyHelper()) m.Previous.push_back(*legacy);
  }
  return m;
}

// The seed is not required: a file with just a name and a hash is usable and falls back to the
// legacy helper.
bool Material::IsUsable() const { return !Trim(Username).empty() && !Trim(PasswordHash).empty(); }

// Changes a copy, which also keeps the previous helpers, and leaves the caller's material as it
// was.
Material Material::WithSeed(std::string_view seed) const {
  Material m = *this;
  m.EncryptionKeySeed = Trim(seed);
  return m;
}

std::string Fingerprint(std::string_view helper) { return SHA256Hex(strings::TrimSpace(helper)); }

// The password hash is left out, so this helper outlives a change of password as long as name and
// seed stay. A new seed or name changes it, and with it the keys derived from it.
std::optional<HelperResult> Material::StableHelper() const {
  const std::string user = Trim(Username), seed = Trim(EncryptionKeySeed);
  if (user.empty() || seed.empty()) return std::nullopt;
  std::string helper = "stable:" + user + ":" + seed;
  return HelperResult{helper, Fingerprint(helper)};
}

// Depends on the hash text, which contains a random salt: hashing the same password again gives a
// different helper.
Result<HelperResult> Material::LegacyHelper() const {
  const std::string user = Trim(Username), hash = Trim(PasswordHash);
  if (user.empty() || hash.empty()) return Unexpected(ErrMaterialUnavailable);
  std::string helper = user + ":" + hash;
  return HelperResult{helper, Fingerprint(helper)};
}

Result<HelperResult> Material::PrimaryHelper() const {
  if (auto stable = StableHelper()) return *stable;
  return LegacyHelper();
}

// The path is trimmed before use: " /a/b/db.sqlite " gives /a/b/web-auth.json, and a bare
// db.sqlite gives ./web-auth.json.
std::string AuthFilePath(std::string_view db_path) {
  std::string p = Trim(db_path);
  if (p.empty()) return std::string(kAuthFileName);
  return (std::filesystem::path(DirOf(p)) / kAuthFileName).string();
}

std::string EncodeRecord(const Record& record) { return json::MarshalIndent(RecordToJSON(record), "", "  "); }

Result<Record> DecodeRecord(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed) return Unexpected(parsed.error());
  return RecordFromJSON(*parsed, 0);
}

Result<Record> LoadRecordFromDBPath(std::string_view db_path) {
  if (Trim(db_path).empty()) return Unexpected(ErrMaterialUnavailable);
  const std::string path = AuthFilePath(db_path);
  // Opening the file first singles out ENOENT, the one failure that means there is no login yet.
  // Other errors, such as denied access, keep their path and cause so that they are not mistaken
  // for a missing login.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Unexpected(ErrMaterialUnavailable);
    return Unexpected(Errorf("failed to open web auth file %q: %w", path, files::MakePathError("open", path, errno)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Built before the close, which may overwrite errno.
    Error err = files::MakePathError("stat", path, errno);
    ::close(fd);
    return Unexpected(Errorf("failed to stat web auth file %q: %w", path, err));
  }
  ::close(fd);
  auto content = files::ReadFile(path, kMaxAuthFileBytes);
  if (!content) return Unexpected(Errorf("failed to read web auth file: %w", content.error()));
  auto record = DecodeRecord(*content);
  if (!record) {
    // The parser's message could quote text from a file that holds the hash and the seed, so it is
    // redacted and passed on as plain text instead of being wrapped.
    return Unexpected(Errorf("failed to parse web auth file: %s", redaction::RedactValue(record.error().Message())));
  }
  if (!record->AuthMaterial().IsUsable()) return Unexpected(ErrMaterialUnavailable);
  return record;
}

Result<Material> LoadFromDBPath(std::string_view db_path) {
  POMEX_ASSIGN_OR_RETURN(Record record, LoadRecordFromDBPath(db_path));
  Material m = record.AuthMaterial();
  if (!m.IsUsable()) return Unexpected(ErrMaterialUnavailable);
  return m;
}

// 32 random bytes become 43 base64url characters. The raw bytes are wiped once encoded, but the
// returned text still carries the whole secret.
Result<std::string> GenerateSeed() {
  auto bytes = RandomBytes(kSeedBytes);
  if (!bytes) return Unexpected(Errorf("generate encryption seed: %w", bytes.error()));
  std::string seed = Base64Encode(*bytes, true, false);
  ZeroBytes(*bytes);
  return seed;
}

// The length is counted in bytes after trimming. Since blanks at the ends are not hashed either, a
// login check has to trim the password the same way to get the same key.
Result<std::string> HashPassword(std::string_view password) {
  const std::string pw = Trim(password);
  if (pw.size() < kMinPasswordBytes) {
    return Unexpected(Errorf("password must be at least %d characters", static_cast<int64_t>(kMinPasswordBytes)));
  }
  // The salt's characters go into Argon2 as they stand, not decoded to bytes, so the text stored
  // in the hash can be used directly when the key is derived again.
  POMEX_ASSIGN_OR_RETURN(std::string salt, RandomString(kPasswordSaltChars));
  POMEX_ASSIGN_OR_RETURN(Bytes key, DeriveKey(pw, salt));
  // The text must name the settings DeriveKey really used: 19 is 0x13, the version set in
  // Argon2id, and the costs come from the same constants.
  std::string out = Sprintf("argon2id$v=%d$m=%d,t=%d,p=%d$%s$%s", 19, kArgon2MemoryKiB, kArgon2Passes, kArgon2Lanes,
                            salt, Base64Encode(key, false, false));
  ZeroBytes(key);
  return out;
}

// Creates the directory if needed but not the file, so a caller can still test whether a login
// exists.
Result<std::unique_ptr<Store>> NewStore(std::string_view db_path) {
  const std::string dir = DirOf(db_path);
  if (auto st = files::MkdirAll(dir, kConfigDirMode); !st) {
    return Unexpected(Errorf("web auth: create config dir: %w", st.error()));
  }
  return std::make_unique<Store>((std::filesystem::path(dir) / kAuthFileName).string());
}

Status Store::Bootstrap(std::string_view username, std::string_view password) {
  // A record without a user name can never be logged into, so it would seal nothing usable.
  if (Trim(username).empty()) return Unexpected(errors::New("web auth: user name is required"));
  // Held until the save is done, so that two calls on this store cannot both find no file and each
  // write a user.
  std::lock_guard lock(mu_);
  struct stat st {};
  std::shared_ptr<PendingUpgrade> previous;
  if (::stat(path_.c_str(), &st) == 0) {
    // Only material we generated ourselves may be replaced, and it stays readable as the
    // previous helper so that what was sealed under it can be moved over.
    auto content = files::ReadFile(path_, kMaxAuthFileBytes);
    // A file that cannot be read or decoded is treated like an existing user and refused, so a
    // damaged login is not overwritten.
    auto existing = content ? DecodeRecord(*content) : Result<Record>(Unexpected(content.error()));
    if (!existing || !existing->Pending || existing->Pending->Stage != kGeneratedStage) {
      return Unexpected(errors::New("web auth: user already exists"));
    }
    previous = std::make_shared<PendingUpgrade>();
    // This stage is not the one tested above, so the next Bootstrap is refused and generated
    // material is replaced only once.
    previous->Stage = std::string(kReplacedGeneratedStage);
    previous->Target = *existing;
    // Drops the generated mark from the nested copy, which keeps the nesting at one level and ends
    // the recursion in AuthMaterial there.
    previous->Target.Pending.reset();
    previous->UpdatedAt = Time::Now().UTC();
  }
  // A password that is too short, or a failing random source, returns before anything is written,
  // so the old file stays in place.
  POMEX_ASSIGN_OR_RETURN(std::string hash, HashPassword(password));
  POMEX_ASSIGN_OR_RETURN(std::string seed, GenerateSeed());
  Record record;
  record.Username = Trim(username);
  record.PasswordHash = std::move(hash);
  record.EncryptionKeySeed = std::move(seed);
  record.Pending = std::move(previous);
  record.CreatedAt = Time::Now().UTC();
  return SaveLocked(record);
}

Status EnsureGeneratedMaterial(std::string_view db_path) {
  if (Trim(db_path).empty()) return Unexpected(ErrMaterialUnavailable);
  POMEX_ASSIGN_OR_RETURN(auto store, NewStore(db_path));
  struct stat st {};
  if (::stat(store->path().c_str(), &st) == 0) return {};
  // The password is neither returned nor stored, so nobody can log in with this record; its hash
  // and seed serve only to build helpers until a user signs up.
  POMEX_ASSIGN_OR_RETURN(std::string password, RandomString(kGeneratedPasswordChars));
  POMEX_ASSIGN_OR_RETURN(std::string hash, HashPassword(password));
  POMEX_ASSIGN_OR_RETURN(std::string seed, GenerateSeed());
  Record record;
  record.Username = std::string(kGeneratedUsername);
  record.PasswordHash = std::move(hash);
  record.EncryptionKeySeed = std::move(seed);
  record.Pending = std::make_shared<PendingUpgrade>();
  record.Pending->Stage = std::string(kGeneratedStage);
  record.Pending->UpdatedAt = Time::Now().UTC();
  record.CreatedAt = record.Pending->UpdatedAt;
  return store->SaveGenerated(record);
}

// The caller must hold mu_. Locking here as well would deadlock, since std::mutex is not
// recursive.
Status Store::SaveLocked(const Record& record) {
  // The atomic writer stages a flushed 0600 temporary beside the file and renames it over.
  if (auto st = files::WriteFileAtomic(path_, EncodeRecord(record), kAuthFileMode); !st) {
    return Unexpected(Errorf("web auth: replace auth file: %w", st.error()));
  }
  return {};
}

Status BootstrapAuthFile(std::string_view db_path, std::string_view username, std::string_view password) {
  POMEX_ASSIGN_OR_RETURN(auto store, NewStore(db_path));
  return store->Bootstrap(username, password);
}

}  // namespace pomex::authmaterial
