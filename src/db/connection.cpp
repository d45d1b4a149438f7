#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/dataroot.h"
#include "db/migrate.h"
#include "db/repository.h"
#include "paths/dataroot.h"
#include "paths/instance.h"
#include "pathutil/pathutil.h"

namespace pomex::db {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

Result<std::string> resolvePath(std::string_view path) {
  if (path.empty()) {
    auto def = DefaultPath();
    if (!def) return Unexpected(Errorf("db path: %w", def.error()));
    if (auto made = ensureDir(*def); !made) return Unexpected(Errorf("db path: %w", made.error()));
    return *def;
  }
  const std::string_view trimmed = strings::TrimSpace(path);
  if (trimmed == ":memory:" || strings::HasPrefix(trimmed, "file:")) return std::string(path);
  std::string cleaned = pathutil::Clean(path);
  if (auto made = ensureDir(cleaned); !made) return Unexpected(Errorf("db path: %w", made.error()));
  return cleaned;
}

// The database holds the settings and sessions, so it is private like every file under the data
// root. SQLite gives the -wal and -shm files it creates the main file's mode.
constexpr mode_t kDBFileMode = 0600;
constexpr std::string_view kDBFileSuffixes[] = {"", "-wal", "-shm"};

// Closing any descriptor of a file drops every POSIX lock this process holds on it, SQLite's own
// included, so nothing here opens a database file that a connection may already use.
//
// A missing database file is made 0600 before SQLite would make it with a wider mode. Only a new
// file is opened for that (O_EXCL), and no connection of this process can hold a lock on a file
// that did not exist; every opening of this process waits on this lock, so none can open the new
// file before its descriptor is closed again.
std::mutex& openingMu() {
  static std::mutex mu;
  return mu;
}

void createPrivateDBFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kDBFileMode);
  if (fd >= 0) ::close(fd);  // any other failure (it exists, a folder refuses) is left for SQLite
}

// Narrows by path the modes of the database and of side files left from an earlier run. A mode
// that cannot be changed (a file system without modes) is logged and the database is still used.
void restrictDBFileModes(const std::string& path, Logger& logger) {
  for (std::string_view suffix : kDBFileSuffixes) {
    const std::string file = path + std::string(suffix);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) continue;  // not there: SQLite makes it like the main file
    if ((st.st_mode & 0777) != kDBFileMode && ::chmod(file.c_str(), kDBFileMode) != 0) {
      logger.Warnf("db: restrict file mode: %s", files::MakePathError("chmod", file, errno).Message());
    }
  }
}

// A path as a "file:" URI: the characters that end or escape a URI path are escaped.
std::string fileURI(std::string_view path, std::string_view query) {
  std::string out = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xf];
    } else {
      out += c;
    }
  }
  out += "?";
  out += query;
  return out;
}

// Copies a database file into a private folder, bytes only: the copy is the reader's own.
Status copyPrivately(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return Unexpected(files::MakePathError("open", from, errno));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kDBFileMode);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Unexpected(files::MakePathError("open", to, err));
  }
  Status st = OkStatus();
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      st = Unexpected(files::MakePathError("read", from, errno));
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        st = Unexpected(paths::WriteRefusal(files::MakePathError("write", to, errno)));
        break;
      }
      done += w;
    }
    if (!st) break;
  }
  ::close(in);
  if (::close(out) != 0 && st) st = Unexpected(paths::WriteRefusal(files::MakePathError("write", to, errno)));
  return st;
}

// A private folder under the system's temporary folder, removed with the object.
struct PrivateCopyDir {
  std::string path;
  ~PrivateCopyDir() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Status readLevel(const Context& ctx, const std::string& dsn) {
  auto probe = Handle::Open(dsn);
  if (!probe) return Unexpected(probe.error());
  Status level = [&]() -> Status {
    POMEX_ASSIGN_OR_RETURN(Conn conn, (*probe)->Acquire(ctx));
    return RefuseNewerSchema(ctx, conn);
  }();
  (void)(*probe)->Close();
  return level;
}

// Reads the migration level of an existing database before its mode, its journal or anything
// beside it is changed, so that a database of a newer build is refused as it was. Without a -wal
// file the file alone holds every commit and is read as immutable, which makes no -wal or -shm.
// A -wal with its -shm index is read read-only beside them. A -wal without one would make the
// library build a new index beside it (a read-only connection cannot keep it in memory), so the
// file and its -wal are read from a private copy; no connection can be using a -wal that has no
// index, so opening the files to copy them drops no lock of this process.
Status refuseNewerDatabase(const Context& ctx, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};  // made new, or left for the library
  const bool hasWAL = ::access((path + "-wal").c_str(), F_OK) == 0;
  if (!hasWAL) return readLevel(ctx, fileURI(path, "immutable=1"));
  if (::access((path + "-shm").c_str(), F_OK) == 0) return readLevel(ctx, fileURI(path, "mode=ro"));
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "pomex-db-check-XXXXXX").string();
  if (ec) pattern = "/tmp/pomex-db-check-XXXXXX";
  PrivateCopyDir dir;
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Unexpected(Errorf("read a private copy: %w", paths::WriteRefusal(files::MakePathError("mkdir", pattern, errno))));
  }
  dir.path = pattern;
  const std::string copy = dir.path + "/db.sqlite";
  for (std::string_view suffix : {std::string_view(), std::string_view("-wal")}) {
    if (Status copied = copyPrivately(path + std::string(suffix), copy + std::string(suffix)); !copied) {
      return Unexpected(Errorf("read a private copy: %w", copied.error()));
    }
  }
  return readLevel(ctx, fileURI(copy, "mode=ro"));
}

// The library words a write the file system refused as an I/O error without the system's
// reason; the file system of the database's folder tells which it was.
Error withWriteWords(const Error& err, const std::string& dbPath) {
  if (dbPath.empty()) return err;
  struct statvfs fs {};
  const std::string dir = std::filesystem::path(dbPath).parent_path().string();
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &fs) != 0) return err;
  return dbWriteRefusal(err, dbPath, (fs.f_flag & ST_RDONLY) != 0, fs.f_bavail == 0);
}

std::string repositoryDBPath(std::string_view given, const std::string& resolved) {
  const std::string_view trimmed = strings::TrimSpace(given);
  if (trimmed == ":memory:" || strings::HasPrefix(trimmed, "file:")) return {};
  return resolved;
}

Result<std::string> QueryText(const Context& ctx, Handle& db, std::string_view sql) {
  POMEX_ASSIGN_OR_RETURN(Rows rows, db.Query(ctx, sql));
  if (!rows.Next()) {
    POMEX_RETURN_IF_ERROR(rows.Err());
    return Unexpected(errors::New("sql: no rows in result set"));
  }
  return rows.Text(0);
}

Result<std::string> queryCurrentJournalMode(const Context& ctx, Handle& db) {
  auto mode = QueryText(ctx, db, "PRAGMA journal_mode");
  if (!mode) return Unexpected(Errorf("db: query current journal mode: %w", mode.error()));
  return mode;
}

Result<std::string> enableWALJournalMode(const Context& ctx, Handle& db) {
  auto mode = QueryText(ctx, db, "PRAGMA journal_mode = WAL");
  if (!mode) return Unexpected(Errorf("db: enable WAL journal mode: %w", mode.error()));
  return mode;
}

}  // namespace

Status RefuseNewerDatabase(const Context& ctx, std::string_view path) {
  if (isMemorySQLitePath(path) || strings::HasPrefix(strings::TrimSpace(path), "file:")) return {};
  std::string resolved = pathutil::Clean(path);
  if (strings::TrimSpace(path).empty()) {
    auto def = DefaultPath();
    if (!def) return Unexpected(Errorf("db path: %w", def.error()));
    resolved = *def;
  }
  if (auto refused = refuseNewerDatabase(ctx, resolved); !refused) {
    return Unexpected(Errorf("db open: %w", refused.error()));
  }
  return {};
}

Error dbWriteRefusal(const Error& err, const std::string& dbPath, bool readOnlyFileSystem, bool noRoomLeft) {
  constexpr int kReadOnly = 8, kIOErr = 10, kFull = 13, kCantOpen = 14;
  const auto* failed = errors::As<SQLiteError>(err);
  if (failed == nullptr) return err;
  const int code = failed->primary_code();
  if (code != kReadOnly && code != kIOErr && code != kFull && code != kCantOpen) return err;
  int errnum = 0;
  if (readOnlyFileSystem) {
    errnum = EROFS;
  } else if (code == kFull || noRoomLeft) {
    errnum = ENOSPC;
  }
  if (errnum == 0) return err;
  return Errorf("%w (%s)", paths::WriteRefusal(files::MakePathError("write", dbPath, errnum)), err.Message());
}

bool isMemorySQLitePath(std::string_view path) {
  const std::string_view trimmed = strings::TrimSpace(path);
  if (trimmed == ":memory:") return true;
  return HasPrefixFold(trimmed, "file:") && Lower(trimmed).find("mode=memory") != std::string::npos;
}

Status retryBusyContext(const Context& ctx, Logger& logger, std::string_view operation,
                        const std::function<Status()>& attempt, const RetrySleeper& sleeper) {
  for (int n = 1;; ++n) {
    if (ctx.Done()) return Unexpected(Errorf("db: retry busy context canceled: %w", ctx.Err()));
    Status result = attempt();
    if (result) return result;
    if (!IsBusyError(result.error())) return result;
    if (n == kBusyRetryAttempts) {
      logger.Warnf("db: %s busy lock persisted after %d attempts; returning retry exhaustion", operation,
                   kBusyRetryAttempts);
      return result;
    }
    logger.Infof("db: %s busy, retrying (%d/%d)", operation, n, kBusyRetryAttempts);
    const auto wait = kBusyRetryStep * n;
    Status slept = sleeper ? sleeper(ctx, wait) : SleepContext(ctx, wait);
    if (!slept) return Unexpected(Errorf("context canceled: %w", ctx.Err() ? ctx.Err() : slept.error()));
  }
}

SQLiteRepository::SQLiteRepository(std::shared_ptr<Handle> db, std::shared_ptr<Logger> logger, std::string path)
    : db_(std::move(db)), logger_(std::move(logger)), path_(std::move(path)) {}

SQLiteRepository::~SQLiteRepository() = default;

Result<std::shared_ptr<SQLiteRepository>> OpenWithLoggerContext(const Context& ctx, std::string_view path,
                                                                std::shared_ptr<Logger> logger) {
  if (!logger) logger = std::make_shared<nopLogger>();
  POMEX_ASSIGN_OR_RETURN(std::string resolved, resolvePath(path));
  logger->Debugf("db: opening sqlite at %s", resolved);
  const bool onDisk = !repositoryDBPath(path, resolved).empty();
  // A data root that another program holds is refused before anything there is touched.
  if (onDisk) {
    if (auto held = paths::HoldDatabaseRoot(resolved); !held) return Unexpected(Errorf("db open: %w", held.error()));
  }

  // The library makes its connection while opening, so a file it refuses fails here.
  auto opened = [&]() -> Result<std::shared_ptr<Handle>> {
    std::lock_guard lock(openingMu());
    if (onDisk) {
      POMEX_RETURN_IF_ERROR(refuseNewerDatabase(ctx, resolved));
      createPrivateDBFile(resolved);
      restrictDBFileModes(resolved, *logger);
    }
    return Handle::Open(resolved);
  }();
  const std::string onDiskPath = onDisk ? resolved : std::string();
  if (!opened) return Unexpected(Errorf("db open: %w", withWriteWords(opened.error(), onDiskPath)));
  std::shared_ptr<Handle> db = std::move(*opened);
  auto fail = [&](Error err) -> Result<std::shared_ptr<SQLiteRepository>> {
    (void)db->Close();
    return Unexpected(withWriteWords(err, onDiskPath));
  };

  if (auto ping = db->Exec(ctx, "SELECT 1"); !ping) return fail(Errorf("db ping: %w", ping.error()));
  if (auto fk = db->Exec(ctx, "PRAGMA foreign_keys = ON"); !fk) {
    return fail(Errorf("db pragma foreign_keys: %w", fk.error()));
  }
  const std::string busy = Sprintf("PRAGMA busy_timeout = %d", static_cast<int64_t>(kBusyTimeout.count()));
  if (auto bt = db->Exec(ctx, busy); !bt) return fail(Errorf("db pragma busy_timeout: %w", bt.error()));

  if (isMemorySQLitePath(path)) {
    auto mode = queryCurrentJournalMode(ctx, *db);
    if (!mode) return fail(Errorf("db pragma journal_mode: %w", mode.error()));
    logger->Debugf("db: sqlite journal_mode is %s for in-memory database", *mode);
  } else {
    auto mode = enableWALJournalMode(ctx, *db);
    if (!mode) return fail(Errorf("db pragma journal_mode: %w", mode.error()));
    if (Lower(*mode) != "wal") return fail(Errorf("db pragma journal_mode: expected WAL, got %s", *mode));
  }

  return std::shared_ptr<SQLiteRepository>(
      new SQLiteRepository(std::move(db), std::move(logger), repositoryDBPath(path, resolved)));
}

Result<std::shared_ptr<SQLiteRepository>> OpenContext(const Context& ctx, std::string_view path) {
  return OpenWithLoggerContext(ctx, path, nullptr);
}

std::string SQLiteRepository::DBPath() const { return path_; }

std::shared_ptr<Handle> SQLiteRepository::RawDB() const { return db_; }

Status SQLiteRepository::checkOpen() const {
  if (!db_ || db_->closed()) return Unexpected(ErrNotInitialized);
  return {};
}

Status SQLiteRepository::Close() {
  if (!db_) return {};
  logger_->Infof("db: closing sqlite");
  if (auto closed = db_->Close(); !closed) return Unexpected(Errorf("db: close sqlite: %w", closed.error()));
  return {};
}

Status SQLiteRepository::Migrate() { return MigrateContext(Context::Background()); }

Status SQLiteRepository::MigrateContext(const Context& ctx) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  logger_->Debugf("db: running migrations");
  Status migrated = retryBusyContext(ctx, *logger_, "migration", [&] { return db::MigrateContext(ctx, db_.get()); });
  if (!migrated) return Unexpected(withWriteWords(migrated.error(), path_));
  return migrated;
}

Result<ExecResult> SQLiteRepository::execWrite(const Context& ctx, std::string_view operation, std::string_view sql,
                                               const Args& args) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  ExecResult last;
  Status status = retryBusyContext(ctx, *logger_, operation, [&]() -> Status {
    auto result = db_->Exec(ctx, sql, args);
    if (!result) return Unexpected(result.error());
    last = *result;
    return {};
  });
  if (!status) return Unexpected(Errorf("db %s: %w", operation, withWriteWords(status.error(), path_)));
  return last;
}

Status SQLiteRepository::withWriteTx(const Context& ctx, std::string_view operation,
                                     const std::function<Status(Tx&)>& fn) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  Status written = retryBusyContext(ctx, *logger_, operation, [&]() -> Status {
    auto tx = db_->Begin(ctx);
    if (!tx) return Unexpected(Errorf("db %s begin: %w", operation, tx.error()));
    // A Tx that is not committed rolls back when it goes out of scope, also on an exception.
    Status result = fn(*tx);
    if (!result) {
      (void)tx->Rollback();
      return result;
    }
    if (auto committed = tx->Commit(); !committed) {
      (void)tx->Rollback();
      return Unexpected(Errorf("db %s commit: %w", operation, committed.error()));
    }
    return {};
  });
  if (!written) return Unexpected(withWriteWords(written.error(), path_));
  return written;
}

}  // namespace pomex::db
