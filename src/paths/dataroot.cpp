/*
 * Turns a database path into the folder that holds it and into paths below that folder. The calls
 * build on one another: CookiePath goes through FileInSubdir, that through Subdir, and that
 * through RootDir, which falls back to DefaultPath when the given path names no plain file. Asking
 * for a path therefore also creates the folders on the way to it, while DefaultPath alone only
 * looks. Nothing is cached, so a change of HOME or XDG_CONFIG_HOME shows in the next call.
 * WriteRefusal gives a failed root creation and a full disk their wording.
 */
#include "paths/dataroot.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"

namespace pomex::paths {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMemoryDatabase = ":memory:";
constexpr std::string_view kSQLiteURIPrefix = "file:";
constexpr size_t kPasswdBufferSize = 16384;

// Unset and empty both come back as "", so callers treat XDG_CONFIG_HOME="" as if it were not set.
std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The folder part of a cleaned path, as filepath.Dir gives it.
std::string DirOf(const std::string& path) {
  // "db.sqlite" gives ".", "/db.sqlite" gives "/" and "rel/sub/db.sqlite" gives "rel/sub".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(std::string_view a, std::string_view b) {
  return pathutil::Clean(std::string(a) + "/" + std::string(b));
}

Result<std::string> UserHomeDir() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(kPasswdBufferSize);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and then only found tells. pw_dir points
  // into buffer, so it is copied out before the buffer goes.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return Unexpected(errors::New("$HOME is not defined"));
}

// name joined below base, refusing names that climb out of it.
Result<std::string> JoinBelow(const std::string& base, std::string_view name) {
  auto joined = files::JoinWithin(base, name);
  if (!joined) return Unexpected(joined.error());
  return pathutil::Clean(joined->string());
}

}  // namespace

namespace internal {

// lstat does not follow links, so a symbolic link to a database is not a regular file here. A
// failed lstat, whatever its reason, counts as no file.
bool dbFileExists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

// Linux file systems are case-sensitive, so the two folders are compared as written.
bool sameConfigRoot(std::string_view a, std::string_view b) {
  return pathutil::Clean(a) == pathutil::Clean(b);
}

Status ensureDir(const std::string& file_path) {
  if (auto st = files::MkdirAll(DirOf(pathutil::Clean(file_path)), files::kPrivateDirMode); !st) {
    return Unexpected(Errorf("database: create root dir: %w", WriteRefusal(st.error())));
  }
  return {};
}

}  // namespace internal

const Error ErrDataRootNotWritable = errors::New("pomex cannot write to its data root");
const Error ErrDiskFull = errors::New("the disk is full");

// Chooses by the errno of the path error found inside err. Only the kind goes in with %w, for
// errors::Is; the path error is kept as text, and words wrapped around it are dropped.
Error WriteRefusal(const Error& err) {
  const auto* failed = errors::As<files::PathError>(err);
  if (failed == nullptr) return err;
  switch (failed->error_number()) {
    case EROFS:
    case EACCES:
    case EPERM:
      return Errorf("%w: %s", ErrDataRootNotWritable, failed->Message());
    case ENOSPC:
    case EDQUOT:
      return Errorf("%w: %s", ErrDiskFull, failed->Message());
    default:
      return err;
  }
}

Status internal::refuseFullDisk(const std::string& root, unsigned long long roomLeft) {
  if (roomLeft >= kLeastRoomToStart) return OkStatus();
  // The ENOSPC is made up here so that WriteRefusal picks ErrDiskFull and words it like a write
  // that really failed.
  return Unexpected(WriteRefusal(files::MakePathError("write", root, ENOSPC)));
}

Status RefuseFullDisk(const std::string& root) {
  struct statvfs fs {};
  if (::statvfs(root.c_str(), &fs) != 0) return OkStatus();  // the writes that follow say why
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 256 blocks of 4096
  // bytes are 1048576 and just pass, 255 are refused. The cast widens before multiplying.
  return internal::refuseFullDisk(root, static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize);
}

Result<std::string> DefaultPath() {
  const std::string config_home = Getenv("XDG_CONFIG_HOME");
  if (!config_home.empty()) {
    const std::string candidate = JoinPath(JoinPath(config_home, kConfigFolderName), kDatabaseFileName);
    if (internal::dbFileExists(candidate)) return candidate;
    const std::string legacy = JoinPath(JoinPath(config_home, kLegacyFolderName), kDatabaseFileName);
    if (internal::dbFileExists(legacy)) return legacy;
    const std::string home = Getenv("HOME");
    if (!home.empty() && internal::sameConfigRoot(home, config_home)) {
      const std::string home_legacy = JoinPath(JoinPath(home, kLegacyFolderName), kDatabaseFileName);
      if (internal::dbFileExists(home_legacy)) return home_legacy;
    }
    return candidate;
  }
  auto home = UserHomeDir();
  if (!home) return Unexpected(Errorf("database: user home dir: %w", home.error()));
  return JoinPath(JoinPath(*home, kLegacyFolderName), kDatabaseFileName);
}

Result<std::string> RootDir(std::string_view db_path) {
  std::string path(strings::TrimSpace(db_path));
  // Without this check ":memory:" would pass for a relative file name with "." as its root.
  // Trimming comes first, so padded forms match too.
  if (path.empty() || path == kMemoryDatabase || strings::HasPrefix(path, kSQLiteURIPrefix)) {
    POMEX_ASSIGN_OR_RETURN(path, DefaultPath());
  }
  path = pathutil::Clean(path);
  POMEX_RETURN_IF_ERROR(internal::ensureDir(path));
  return DirOf(path);
}

Result<std::string> Subdir(std::string_view db_path, std::string_view name) {
  POMEX_ASSIGN_OR_RETURN(std::string root, RootDir(db_path));
  // The name is checked before any folder is made for it, so a refused one leaves at most the root
  // behind.
  auto dir = JoinBelow(root, name);
  if (!dir) return Unexpected(Errorf("database: create subdir %q: %w", name, dir.error()));
  if (auto st = files::MkdirAll(*dir, files::kPrivateDirMode); !st) {
    return Unexpected(Errorf("database: create subdir %q: %w", name, st.error()));
  }
  return *dir;
}

Result<std::string> FileInSubdir(std::string_view db_path, std::string_view folder,
                                 std::string_view file) {
  POMEX_ASSIGN_OR_RETURN(std::string dir, Subdir(db_path, folder));
  // The bound is the folder, not the root: "../logs/x" is refused although it would stay inside
  // the root.
  auto path = JoinBelow(dir, file);
  if (!path) return Unexpected(Errorf("database: file name %q: %w", file, path.error()));
  return *path;
}

Result<std::string> CookiePath(std::string_view db_path, std::string_view file) {
  return FileInSubdir(db_path, kCookiesFolderName, file);
}

}  // namespace pomex::paths
