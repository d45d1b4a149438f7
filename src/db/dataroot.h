// The data root: the folder of the database file, and the folders the program keeps under it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::db {

inline constexpr std::string_view kDBFileName = "db.sqlite";
inline constexpr std::string_view kAppDirName = "pomex";
inline constexpr std::string_view kHiddenAppDirName = ".pomex";
inline constexpr std::string_view kCookiesDirName = "cookies";

// The default database file: under XDG_CONFIG_HOME when set, else ~/.pomex/db.sqlite.
Result<std::string> DefaultPath();
// The folder of the database file (the default one for "", ":memory:" and "file:" URIs), created
// with mode 0700 when missing.
Result<std::string> RootDir(std::string_view db_path);
// The data root joined with name, created with mode 0700 when missing.
Result<std::string> Subdir(std::string_view db_path, std::string_view name);
// The data root joined with folder and file name; the folder is created, the file is not.
Result<std::string> FileInSubdir(std::string_view db_path, std::string_view folder, std::string_view file);
// FileInSubdir in "cookies"; an empty file name gives the folder itself.
Result<std::string> CookiePath(std::string_view db_path, std::string_view file);

// Creates the folder of a file path with mode 0700 and its missing parents.
Status ensureDir(std::string_view file_path);

}  // namespace pomex::db
