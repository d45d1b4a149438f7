#include "services/db/dataroot.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"

namespace pomex::services::db {
namespace {

namespace fs = std::filesystem;

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// A regular file itself, not a link to one.
bool dbFileExists(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

// Case-sensitive on Linux: two spellings that differ in case are two folders here.
bool sameConfigRoot(std::string_view a, std::string_view b) {
  return pathutil::Clean(a) == pathutil::Clean(b);
}

Result<std::string> HomeDir() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir) {
    return std::string(pw->pw_dir);
  }
  return Unexpected(Errorf("database: user home dir: %w", errors::New("$HOME is not defined")));
}

bool IsSpecialPath(std::string_view trimmed) {
  return trimmed.empty() || trimmed == ":memory:" || strings::HasPrefix(trimmed, "file:");
}

}  // namespace

Result<std::string> DefaultPath() {
  const std::string xdg = Getenv("XDG_CONFIG_HOME");
  if (!xdg.empty()) {
    const std::string candidate = (fs::path(xdg) / kAppDirName / kDBFileName).string();
    if (dbFileExists(candidate)) return candidate;
    const std::string hidden = (fs::path(xdg) / kHiddenAppDirName / kDBFileName).string();
    if (dbFileExists(hidden)) return hidden;
    const std::string home = Getenv("HOME");
    if (!home.empty() && sameConfigRoot(home, xdg)) {
      const std::string home_db = (fs::path(home) / kHiddenAppDirName / kDBFileName).string();
      if (dbFileExists(home_db)) return home_db;
    }
    return candidate;
  }
  POMEX_ASSIGN_OR_RETURN(std::string home, HomeDir());
  return (fs::path(home) / kHiddenAppDirName / kDBFileName).string();
}

Status ensureDir(std::string_view file_path) {
  const fs::path dir = fs::path(std::string(file_path)).parent_path();
  if (dir.empty()) return {};
  if (auto made = files::MkdirAll(dir, files::kPrivateDirMode); !made) {
    return Unexpected(Errorf("database: create root dir: %w", made.error()));
  }
  return {};
}

Result<std::string> RootDir(std::string_view db_path) {
  std::string path(strings::TrimSpace(db_path));
  if (IsSpecialPath(path)) {
    POMEX_ASSIGN_OR_RETURN(path, DefaultPath());
  }
  path = pathutil::Clean(path);
  POMEX_RETURN_IF_ERROR(ensureDir(path));
  std::string dir = fs::path(path).parent_path().string();
  return dir.empty() ? std::string(".") : dir;
}

Result<std::string> Subdir(std::string_view db_path, std::string_view name) {
  POMEX_ASSIGN_OR_RETURN(std::string root, RootDir(db_path));
  const fs::path dir = fs::path(root) / std::string(name);
  if (auto made = files::MkdirAll(dir, files::kPrivateDirMode); !made) {
    return Unexpected(Errorf("database: create subdir %q: %w", name, made.error()));
  }
  return dir.lexically_normal().string();
}

Result<std::string> FileInSubdir(std::string_view db_path, std::string_view folder, std::string_view file) {
  POMEX_ASSIGN_OR_RETURN(std::string dir, Subdir(db_path, folder));
  if (file.empty()) return dir;
  return (fs::path(dir) / std::string(file)).string();
}

Result<std::string> CookiePath(std::string_view db_path, std::string_view file) {
  return FileInSubdir(db_path, kCookiesDirName, file);
}

}  // namespace pomex::services::db
