#include "db/dataroot.h"

#include "paths/dataroot.h"

// The data-root rules live once, in paths; the database names them here for its own callers.
namespace pomex::db {

Result<std::string> DefaultPath() { return paths::DefaultPath(); }

Result<std::string> RootDir(std::string_view db_path) { return paths::RootDir(db_path); }

Result<std::string> Subdir(std::string_view db_path, std::string_view name) {
  return paths::Subdir(db_path, name);
}

Result<std::string> FileInSubdir(std::string_view db_path, std::string_view folder, std::string_view file) {
  return paths::FileInSubdir(db_path, folder, file);
}

Result<std::string> CookiePath(std::string_view db_path, std::string_view file) {
  return paths::CookiePath(db_path, file);
}

Status ensureDir(std::string_view file_path) { return paths::internal::ensureDir(std::string(file_path)); }

}  // namespace pomex::db
