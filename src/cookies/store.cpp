/*
 * Keeps a tracker's cookies as encrypted SQLite rows and combines them on loading with older
 * cookie files. CookieStore works with a handle and key supplied by its caller, while the
 * path-based functions open the database, obtain the key through openTrackerCookieStore and
 * release both when the OpenStore is destroyed. A load lays the rows over the cookies of the first
 * file that gives any, then registers the values for masking. A save replaces the tracker's set in
 * one transaction; a delete clears rows before files and tries to put both back if a file cannot
 * be removed.
 */
#include "cookies/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "cookies/cookie_files.h"
#include "cookies/cookie_paths.h"
#include "db/repository.h"
#include "redaction/held_secrets.h"

namespace pomex::cookies {

// Wrapped with %w when returned, so callers must test for it with errors::Is instead of comparing
// messages.
const Error ErrTrackerCookiesNotFound = errors::New("cookies: tracker cookies not found");

namespace {

// The conflict clause needs a unique key on (tracker_id, cookie_name). Saving an existing name
// replaces ciphertext, nonce and tag together, since they only decrypt as a set, and leaves
// created_at as it was.
constexpr std::string_view kUpsertCookie =
    "INSERT INTO tracker_cookies (tracker_id, cookie_name, encrypted_value, nonce, auth_tag, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    "ON CONFLICT(tracker_id, cookie_name) DO UPDATE SET encrypted_value = excluded.encrypted_value, "
    "nonce = excluded.nonce, auth_tag = excluded.auth_tag, updated_at = CURRENT_TIMESTAMP";

std::string TrimmedField(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// The one path by which a cookie row is written, shared by single saves, whole-map saves and the
// restore after a failed delete. It takes tracker and name exactly as given, so trimming is the
// caller's job. An empty value is accepted and sealed like any other.
Status saveCookie(const Context* ctx, db::Executor& exec, std::string_view tracker, std::string_view name,
                  std::string_view value, const Bytes& key) {
  if (ctx == nullptr) return Unexpected(errors::New("SaveCookie: context is required"));
  if (tracker.empty() || name.empty()) return Unexpected(errors::New("SaveCookie: trackerID and cookieName must be non-empty"));
  // Checked before sealing, so a missing or wrongly sized key stops the save before any statement
  // runs.
  if (key.size() != authmaterial::kAESKeyBytes) return Unexpected(errors::New("SaveCookie: invalid encryption key"));
  auto sealed = EncryptCookieValue(value, key);
  if (!sealed) return Unexpected(Errorf("encryption failed: %w", sealed.error()));
  EncodedEncryptedCookie enc = EncodeForStorage(&*sealed);
  auto r = exec.Exec(*ctx, kUpsertCookie, {tracker, name, enc.CiphertextB64, enc.NonceB64, enc.AuthTagB64});
  if (!r) return Unexpected(Errorf("failed to save cookie: %w", r.error()));
  return {};
}

// A Handle is not an Executor; run single statements through a short transaction.
Status onHandle(const Context& ctx, db::Handle& handle, const std::function<Status(db::Executor&)>& fn) {
  // When fn fails, the early return skips Commit, so the caller gets fn's error and the statement
  // is not committed.
  auto tx = handle.Begin(ctx);
  if (!tx) return Unexpected(tx.error());
  POMEX_RETURN_IF_ERROR(fn(*tx));
  return tx->Commit();
}

// SQLite's primary code 1 is its generic error and also covers things like syntax errors, so the
// message must be checked as well to single out a missing table.
bool isMissingCookieSchemaError(const Error& err) {
  const auto* e = errors::As<db::SQLiteError>(err);
  return e != nullptr && e->primary_code() == 1 && strings::Contains(strings::ToLower(e->Message()), "no such table");
}

// Bundles what one path-based operation needs and ties cleanup to scope. The key is wiped and the
// repository closed on every way out, including early error returns, so callers must not use the
// store or key after this object is gone.
struct OpenStore {
  std::shared_ptr<db::SQLiteRepository> repo;
  std::unique_ptr<CookieStore> store;
  Bytes key;
  ~OpenStore() {
    authmaterial::ZeroBytes(key);
    if (repo) (void)repo->Close();
  }
};

// Dereferences ctx at once, so callers run checkInput first. The unique_ptr result keeps the
// destructor from running on a moved-from copy.
Result<std::unique_ptr<OpenStore>> openTrackerCookieStore(const Context* ctx, std::string_view db_path) {
  auto repo = db::OpenContext(*ctx, db_path);
  if (!repo) return Unexpected(Errorf("cookies: open db: %w", repo.error()));
  auto out = std::make_unique<OpenStore>();
  out->repo = *repo;
  auto store = NewCookieStore(out->repo->RawDB());
  if (!store) return Unexpected(Errorf("cookies: create cookie store: %w", store.error()));
  out->store = std::move(*store);
  KeyManager km(out->repo->RawDB());
  auto key = km.InitializeEncryptionKey(ctx, db_path);
  if (!key) {
    // No login material and no cookie table are reported alike, as the bare sentinel. Loading and
    // deleting take it to mean that the database has no usable cookies and go on with the files;
    // saving passes it on as a failure.
    if (errors::Is(key.error(), ErrAuthHelperUnavailable) || isMissingCookieSchemaError(key.error())) {
      return Unexpected(ErrAuthHelperUnavailable);
    }
    return Unexpected(Errorf("cookies: initialize encryption key: %w", key.error()));
  }
  out->key = std::move(*key);
  return out;
}

// Guards the path-based functions. An id of blanks alone is refused, as it would trim to an empty
// tracker id.
Status checkInput(const Context* ctx, std::string_view tracker) {
  if (ctx == nullptr) return Unexpected(errors::New("cookies: context is required"));
  if (TrimmedField(tracker).empty()) return Unexpected(errors::New("cookies: tracker id is required"));
  return {};
}

// The older files' cookies, the first file that gives any ending the search. A Netscape file
// names each cookie's site: with a domain, only that site's cookies are read (a file holding
// other sites' cookies alone counts as empty, and the next file is tried); without one, all of
// them. A JSON file names no site, so its cookies are the tracker's. The first failure that is not
// a missing file or an empty Netscape file is kept.
Result<std::vector<web::Cookie>> loadTrackerHTTPCookiesFromFiles(std::string_view db_path, const std::string& tracker,
                                                                 std::string_view domain) {
  // Holds a failure back while later candidates are tried: a broken .txt followed by a good .json
  // still gives the JSON cookies, and the failure surfaces only when no candidate has any.
  Error kept;
  for (const std::string& path : CookiePathCandidates(db_path, tracker, {".txt", ".json"})) {
    Result<std::vector<web::Cookie>> got = Unexpected(Error());
    // The extension picks the parser, in any letter case. Only the Netscape loader filters by
    // domain; for JSON the domain is merely stamped on the resulting cookies.
    if (strings::HasSuffix(strings::ToLower(path), ".txt")) {
      got = LoadNetscapeCookies(path, domain);
    } else if (auto m = LoadJSONCookieMap(path)) {
      got = CookieMapToHTTPCookies(*m, domain);
    } else {
      got = Unexpected(m.error());
    }
    if (got && !got->empty()) return got;
    // A file that parses but gives no usable cookie counts as empty, not as a failure.
    if (got) continue;
    const Error& err = got.error();
    // The empty Netscape file is recognised by its message text, so rewording that message in the
    // loader would turn an empty file into a reported failure. An empty JSON file has another
    // message and is kept as an error.
    if (errors::Is(err, files::ErrNotExist) || strings::Contains(err.Message(), "no valid cookies found")) continue;
    if (kept.IsNil()) kept = Errorf("cookies: load legacy cookie file %s: %w", path, err);
  }
  if (!kept.IsNil()) return Unexpected(kept);
  return Unexpected(Errorf("%w: no cookies found for tracker %s", ErrTrackerCookiesNotFound, tracker));
}

}  // namespace

Result<std::unique_ptr<CookieStore>> NewCookieStore(std::shared_ptr<db::Handle> handle) {
  if (!handle) return Unexpected(errors::New("cookies: nil database connection"));
  return std::make_unique<CookieStore>(std::move(handle));
}

// ctx is checked here as well as in saveCookie because onHandle dereferences it to begin the
// transaction before saveCookie runs.
Status CookieStore::SaveCookie(const Context* ctx, std::string_view tracker, std::string_view name, std::string_view value,
                               const Bytes& key) {
  if (ctx == nullptr) return Unexpected(errors::New("SaveCookie: context is required"));
  return onHandle(*ctx, *handle_, [&](db::Executor& e) { return saveCookie(ctx, e, tracker, name, value, key); });
}

// Writes within the caller's transaction and leaves commit or rollback to its owner. A null ctx is
// caught by saveCookie.
Status CookieStore::SaveCookieTx(const Context* ctx, db::Executor* tx, std::string_view tracker, std::string_view name,
                                 std::string_view value, const Bytes& key) {
  if (tx == nullptr) return Unexpected(errors::New("SaveCookieTx: transaction is required"));
  return saveCookie(ctx, *tx, tracker, name, value, key);
}

// All or nothing: one row that cannot be decoded or decrypted fails the whole call, so a caller
// cannot mistake a partial set for the tracker's full one. A tracker without rows gives an empty
// map, not an error.
Result<CookieMap> CookieStore::GetAllTrackerCookies(const Context* ctx, std::string_view tracker, const Bytes& key) {
  if (ctx == nullptr) return Unexpected(errors::New("GetAllTrackerCookies: context is required"));
  auto rows = handle_->Query(*ctx, "SELECT cookie_name, encrypted_value, nonce, auth_tag FROM tracker_cookies WHERE tracker_id = ?",
                             {tracker});
  if (!rows) return Unexpected(Errorf("database query failed: %w", rows.error()));
  CookieMap out;
  while (rows->Next()) {
    const std::string name = rows->Text(0);
    auto decoded = DecodeFromStorage({rows->Text(1), rows->Text(2), rows->Text(3)});
    if (!decoded) return Unexpected(Errorf("failed to decode stored cookie '%s': %w", name, decoded.error()));
    auto plain = DecryptCookieValue(&*decoded, key);
    if (!plain) return Unexpected(Errorf("decryption failed for cookie '%s': %w", name, plain.error()));
    out[name] = std::move(*plain);
  }
  // Next also ends the loop when stepping fails. Without this check a read cut short would pass as
  // a complete set, and DeleteTrackerCookies would take it as its snapshot.
  if (auto st = rows->Err(); !st) return Unexpected(Errorf("row iteration error: %w", st.error()));
  return out;
}

namespace {

constexpr std::string_view kDeleteTrackerCookies = "DELETE FROM tracker_cookies WHERE tracker_id = ?";

Status deleteAllTrackerCookies(const Context* ctx, db::Executor& exec, std::string_view tracker) {
  if (ctx == nullptr) return Unexpected(errors::New("DeleteAllTrackerCookies: context is required"));
  if (auto r = exec.Exec(*ctx, kDeleteTrackerCookies, {tracker}); !r) {
    return Unexpected(Errorf("failed to delete cookies for tracker: %w", r.error()));
  }
  return {};
}

}  // namespace

// Runs the statement directly on the handle, since a Handle is not an Executor and cannot be
// passed to deleteAllTrackerCookies. Deleting a tracker that has no rows succeeds.
Status CookieStore::DeleteAllTrackerCookies(const Context* ctx, std::string_view tracker) {
  if (ctx == nullptr) return Unexpected(errors::New("DeleteAllTrackerCookies: context is required"));
  if (auto r = handle_->Exec(*ctx, kDeleteTrackerCookies, {tracker}); !r) {
    return Unexpected(Errorf("failed to delete cookies for tracker: %w", r.error()));
  }
  return {};
}

Status CookieStore::DeleteAllTrackerCookiesTx(const Context* ctx, db::Executor* tx, std::string_view tracker) {
  if (tx == nullptr) return Unexpected(errors::New("DeleteAllTrackerCookiesTx: transaction is required"));
  return deleteAllTrackerCookies(ctx, *tx, tracker);
}

// The executor given to fn points at a local transaction, so it must not be kept after fn returns.
// Work meant to be undone together has to go through that pointer, for example with SaveCookieTx.
Status CookieStore::RunInTransaction(const Context* ctx, const std::function<Status(db::Executor*)>& fn) {
  if (ctx == nullptr) return Unexpected(errors::New("RunInTransaction: context is required"));
  if (!fn) return Unexpected(errors::New("RunInTransaction: callback is required"));
  auto tx = handle_->Begin(*ctx);
  if (!tx) return Unexpected(Errorf("begin cookie transaction: %w", tx.error()));
  if (auto st = fn(&*tx); !st) {
    // If the rollback fails too, both errors are joined so that the callback's own failure is not
    // lost. Otherwise its error is returned unwrapped.
    if (auto rb = tx->Rollback(); !rb) return Unexpected(errors::Join({st.error(), Errorf("rollback failed: %w", rb.error())}));
    return st;
  }
  if (auto st = tx->Commit(); !st) return Unexpected(Errorf("commit cookie transaction: %w", st.error()));
  return {};
}

// Entries with a blank name or an empty value are dropped, so the result may be shorter than the
// map. Values are copied untrimmed, and each cookie gets the same domain and the path "/", because
// the map holds neither.
std::vector<web::Cookie> CookieMapToHTTPCookies(const CookieMap& cookies, std::string_view domain) {
  std::vector<web::Cookie> out;
  for (const auto& [name, value] : cookies) {
    if (TrimmedField(name).empty() || value.empty()) continue;
    web::Cookie c;
    c.name = TrimmedField(name);
    c.value = value;
    c.domain = TrimmedField(domain);
    c.path = "/";
    out.push_back(std::move(c));
  }
  return out;
}

// Names and values are trimmed and blank ones dropped: " h" with " 1 " becomes h=1. The map is
// keyed by name alone, so when two cookies share a name the later one wins, even if their domains
// or paths differ.
CookieMap httpCookiesToMap(const std::vector<web::Cookie>& cookies) {
  CookieMap out;
  for (const auto& c : cookies) {
    std::string name = TrimmedField(c.name), value = TrimmedField(c.value);
    if (!name.empty() && !value.empty()) out[name] = value;
  }
  return out;
}

namespace {

// Holding and forgetting must use the same label, so both pass the trimmed id: " PTP " and "PTP"
// both lead to "cookies PTP".
std::string heldSource(std::string_view tracker) { return "cookies " + std::string(tracker); }

// The tracker's cookie values go to the masking layer: a site that echoes the Cookie header it got
// never shows one in a log or a message.
void holdCookieValues(std::string_view tracker, const CookieMap& cookies) {
  // The tracker's values are passed as one list, because a new list for the same label takes the
  // place of the earlier one.
  std::vector<std::string> values;
  for (const auto& [name, value] : cookies) values.push_back(value);
  redaction::HoldSecretValues(heldSource(tracker), values);
}

// The database's cookies over those of the older files; domain: the site the files' cookies are
// read for ("" reads them all).
Result<CookieMap> loadTrackerCookieMap(const Context* ctx, std::string_view db_path, std::string_view tracker_raw,
                                       std::string_view domain) {
  POMEX_RETURN_IF_ERROR(checkInput(ctx, tracker_raw));
  const std::string tracker = TrimmedField(tracker_raw);
  CookieMap db_map;
  auto open = openTrackerCookieStore(ctx, db_path);
  if (open) {
    auto got = (*open)->store->GetAllTrackerCookies(ctx, tracker, (*open)->key);
    // Rows that exist but cannot be read end the load. Falling back to the files here would
    // quietly serve older cookies in place of the stored ones.
    if (!got) return Unexpected(Errorf("cookies: load tracker %s from db: %w", tracker, got.error()));
    db_map = std::move(*got);
  } else if (open.error() != ErrAuthHelperUnavailable) {
    return Unexpected(open.error());
  }
  auto from_files = loadTrackerHTTPCookiesFromFiles(db_path, tracker, domain);
  if (!from_files) {
    // Stored cookies are enough by themselves, so missing or unreadable files matter only when the
    // database gave nothing.
    if (!db_map.empty()) return db_map;
    return Unexpected(from_files.error());
  }
  CookieMap merged = httpCookiesToMap(*from_files);
  if (db_map.empty()) return merged;
  // Rows win over file cookies of the same name: files {both: file, file_only: f} and rows {both:
  // db} give {both: db, file_only: f}.
  for (auto& [k, v] : db_map) merged[k] = std::move(v);
  return merged;
}

}  // namespace

// Passes no domain, so a Netscape file that also holds other sites' cookies gives them all here.
// Use LoadTrackerHTTPCookies for cookies that are to be sent to a site.
Result<CookieMap> LoadTrackerCookieMap(const Context* ctx, std::string_view db_path, std::string_view tracker) {
  auto loaded = loadTrackerCookieMap(ctx, db_path, tracker, "");
  if (loaded) holdCookieValues(TrimmedField(tracker), *loaded);
  return loaded;
}

// The domain serves twice: it selects cookies from a Netscape file, and it is set on each returned
// cookie, stored ones included.
Result<std::vector<web::Cookie>> LoadTrackerHTTPCookies(const Context* ctx, std::string_view db_path,
                                                               std::string_view tracker, std::string_view domain) {
  POMEX_ASSIGN_OR_RETURN(CookieMap m, loadTrackerCookieMap(ctx, db_path, tracker, domain));
  holdCookieValues(TrimmedField(tracker), m);
  return CookieMapToHTTPCookies(m, domain);
}

// Deletes and inserts within one transaction, so the old set is replaced only when every cookie
// has been sealed and written. An empty map clears the tracker's rows. Cookie files are left
// alone, and a later load still merges them in.
Status SaveTrackerCookieMap(const Context* ctx, std::string_view db_path, std::string_view tracker_raw, const CookieMap& cookies) {
  POMEX_RETURN_IF_ERROR(checkInput(ctx, tracker_raw));
  const std::string tracker = TrimmedField(tracker_raw);
  POMEX_ASSIGN_OR_RETURN(auto open, openTrackerCookieStore(ctx, db_path));
  auto tx = open->repo->RawDB()->Begin(*ctx);
  if (!tx) return Unexpected(Errorf("begin cookie transaction: %w", tx.error()));
  if (auto r = tx->Exec(*ctx, "DELETE FROM tracker_cookies WHERE tracker_id = ?", {tracker}); !r) {
    return Unexpected(Errorf("cookies: reset tracker %s in db: %w", tracker, r.error()));
  }
  for (const auto& [raw_name, value] : cookies) {
    const std::string name = TrimmedField(raw_name);
    // Blank names are skipped, as saveCookie would refuse them and fail the whole save. Names that
    // trim alike share one row: " a" sorts before "a" in the map, so the value of "a" is written
    // last and stays.
    if (name.empty()) continue;
    if (auto st = saveCookie(ctx, *tx, tracker, name, value, open->key); !st) {
      return Unexpected(Errorf("cookies: save tracker %s cookie %s: %w", tracker, name, st.error()));
    }
  }
  if (auto st = tx->Commit(); !st) return Unexpected(Errorf("commit cookie transaction: %w", st.error()));
  // Done only after the commit, so a failed save leaves the values held earlier in place.
  holdCookieValues(tracker, cookies);
  return {};
}

Status SaveTrackerHTTPCookies(const Context* ctx, std::string_view db_path, std::string_view tracker,
                              const std::vector<web::Cookie>& cookies) {
  return SaveTrackerCookieMap(ctx, db_path, tracker, httpCookiesToMap(cookies));
}

namespace {

// What is needed to recreate one removed candidate. data is filled only for kFile and link_target
// only for kSymlink; mode is the full st_mode, type bits included.
struct Snapshot {
  enum class Kind { kFile = 1, kEmptyDir = 2, kSymlink = 3 } kind;
  std::string path;
  mode_t mode = 0;
  std::string data;
  std::string link_target;
};

// Removes one candidate; nullopt when nothing was there.
// The file type and permissions as ls-style letters ("prw-------" for a named pipe).
std::string fileModeString(mode_t mode) {
  std::string out;
  // A character device gets both 'D' and 'c'. Regular files, directories and symlinks have no
  // letter of their own, since the caller deals with them before asking for this text.
  if (S_ISBLK(mode) || S_ISCHR(mode)) out += 'D';
  if (S_ISFIFO(mode)) out += 'p';
  if (S_ISSOCK(mode)) out += 'S';
  if ((mode & S_ISUID) != 0) out += 'u';
  if ((mode & S_ISGID) != 0) out += 'g';
  if (S_ISCHR(mode)) out += 'c';
  if ((mode & S_ISVTX) != 0) out += 't';
  if (out.empty()) out += '-';
  static constexpr std::string_view kPerm = "rwxrwxrwx";
  // Walks from the owner's read bit (bit 8) down to the others' execute bit (bit 0). For 0640,
  // bits 8, 7 and 5 are set, which gives "rw-r-----".
  for (size_t i = 0; i < kPerm.size(); ++i) out += (mode & (1u << (8 - i))) != 0 ? kPerm[i] : '-';
  return out;
}

// Captures the candidate before removing it, so an error while reading leaves it in place. The
// caller stores the snapshot to undo this removal if a later candidate fails.
Result<std::optional<Snapshot>> removeLegacyCookieCandidate(const std::string& path) {
  namespace fs = std::filesystem;
  struct stat st {};
  // lstat looks at the link itself, so a symlink is recorded and removed as a link, even a
  // dangling one, and its target is not touched.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<Snapshot>();
    return Unexpected(Errorf("stat legacy cookie candidate %s: %w", path, files::MakePathError("lstat", path, errno)));
  }
  Snapshot snap{Snapshot::Kind::kFile, path, st.st_mode, "", ""};
  std::error_code ec;
  if (S_ISLNK(st.st_mode)) {
    snap.kind = Snapshot::Kind::kSymlink;
    snap.link_target = fs::read_symlink(path, ec).string();
    if (ec) return Unexpected(Errorf("read legacy cookie symlink %s: %w", path, files::MakePathError("readlink", path, ec.value())));
  } else if (S_ISDIR(st.st_mode)) {
    if (!fs::is_empty(path, ec)) {
      // rmdir refuses a directory that still has entries, so its contents are not deleted and the
      // refusal becomes the error.
      if (::rmdir(path.c_str()) != 0) {
        return Unexpected(Errorf("remove non-empty legacy cookie dir %s: %w", path, files::MakePathError("remove", path, errno)));
      }
      return std::optional<Snapshot>();
    }
    snap.kind = Snapshot::Kind::kEmptyDir;
  } else if (S_ISREG(st.st_mode)) {
    auto data = files::ReadFile(path, kMaxJSONCookieFileBytes);
    if (!data) return Unexpected(Errorf("read legacy cookie file %s: %w", path, data.error()));
    snap.data = std::move(*data);
  } else {
    // Pipes, sockets and devices are refused before anything opens them, as their contents could
    // not be captured and put back.
    return Unexpected(Errorf("unsupported legacy cookie candidate type %s", fileModeString(st.st_mode)));
  }
  if (::remove(path.c_str()) != 0) {
    return Unexpected(Errorf("remove legacy cookie candidate %s: %w", path, files::MakePathError("remove", path, errno)));
  }
  return std::optional<Snapshot>(std::move(snap));
}

// Returns a nil Error on success. The caller collects the results instead of stopping, so one
// failed restore does not keep the others from being tried.
Error restoreSnapshot(const Snapshot& s) {
  namespace fs = std::filesystem;
  // Drops the type bits and any setuid, setgid or sticky bit: a st_mode of 0100640 becomes 0640.
  const mode_t perm = s.mode & 0777;
  const fs::path parent = fs::path(s.path).parent_path();
  switch (s.kind) {
    case Snapshot::Kind::kFile:
      if (auto st = files::MkdirAll(parent, files::kPrivateDirMode); !st) return Errorf("cookies: restore legacy cookie file dir %s: %w", s.path, st.error());
      if (auto st = files::WriteFile(s.path, s.data, perm); !st) return Errorf("cookies: restore legacy cookie file %s: %w", s.path, st.error());
      return {};
    case Snapshot::Kind::kEmptyDir:
      if (auto st = files::MkdirAll(s.path, perm); !st) return Errorf("cookies: restore legacy cookie dir %s: %w", s.path, st.error());
      return {};
    case Snapshot::Kind::kSymlink: {
      if (auto st = files::MkdirAll(parent, files::kPrivateDirMode); !st) return Errorf("cookies: restore legacy cookie symlink dir %s: %w", s.path, st.error());
      std::error_code ec;
      fs::create_symlink(s.link_target, s.path, ec);
      if (ec) return Errorf("cookies: restore legacy cookie symlink %s: %w", s.path, files::MakePathError("symlink", s.path, ec.value()));
      return {};
    }
  }
  return Errorf("cookies: restore legacy cookie candidate %s: unknown snapshot kind", s.path);
}

}  // namespace

// Rows go first, files second. The rows are decrypted into snapshot before the delete, so if they
// cannot be read the call fails with nothing changed. Without login material the rows are left
// alone and only the files are removed.
Status DeleteTrackerCookies(const Context* ctx, std::string_view db_path, std::string_view tracker_raw) {
  POMEX_RETURN_IF_ERROR(checkInput(ctx, tracker_raw));
  const std::string tracker = TrimmedField(tracker_raw);
  CookieMap snapshot;
  auto open = openTrackerCookieStore(ctx, db_path);
  if (!open && open.error() != ErrAuthHelperUnavailable) return Unexpected(open.error());
  if (open) {
    auto got = (*open)->store->GetAllTrackerCookies(ctx, tracker, (*open)->key);
    if (!got) return Unexpected(Errorf("cookies: snapshot tracker %s from db: %w", tracker, got.error()));
    snapshot = std::move(*got);
    if (auto st = (*open)->store->DeleteAllTrackerCookies(ctx, tracker); !st) {
      return Unexpected(Errorf("cookies: delete tracker %s from db: %w", tracker, st.error()));
    }
  }
  std::vector<Snapshot> removed;
  for (const std::string& path : CookiePathCandidates(db_path, tracker, {".txt", ".json"})) {
    auto r = removeLegacyCookieCandidate(path);
    if (r) {
      if (*r) removed.push_back(std::move(**r));
      continue;
    }
    std::vector<Error> errs{Errorf("cookies: delete tracker %s legacy cookie file %s: %w", tracker, path, r.error())};
    std::vector<Error> restore_errs;
    // Undoes the removals newest first. The candidate that just failed is not in the list, as only
    // completed removals are added.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) restore_errs.push_back(restoreSnapshot(*it));
    errs.push_back(errors::Join(restore_errs));
    if (open && !snapshot.empty()) {
      // Put the rows back even when the caller's context is already cancelled.
      Context background;
      auto tx = (*open)->repo->RawDB()->Begin(background);
      Error restore;
      if (!tx) {
        restore = tx.error();
      } else {
        for (const auto& [name, value] : snapshot) {
          // The rows are sealed afresh from the plain values in the snapshot. One failure stops
          // the loop, and the commit below is skipped, so a partly restored set is not committed.
          if (auto st = saveCookie(&background, *tx, tracker, name, value, (*open)->key); !st) {
            restore = Errorf("restore cookie %s: %w", name, st.error());
            break;
          }
        }
        if (restore.IsNil()) {
          if (auto st = tx->Commit(); !st) restore = st.error();
        }
      }
      errs.push_back(restore);
    }
    return Unexpected(errors::Join(errs));
  }
  // Reached only when every candidate is gone. After a failed delete the values stay masked, since
  // the cookies may still be in use.
  redaction::ForgetSecretValues(heldSource(tracker));
  return {};
}

}  // namespace pomex::cookies
