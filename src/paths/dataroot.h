// The data root: the folder of the database file, under which everything the program keeps lives
// (tmp/, cache/, logs/, nfo/, cookies/, tracker-icons/, data/). Folders made here get mode 0700.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::paths {

inline constexpr std::string_view kDatabaseFileName = "db.sqlite";
// <XDG_CONFIG_HOME>/pomex/ holds the database; older installs used a .pomex/ folder.
inline constexpr std::string_view kConfigFolderName = "pomex";
inline constexpr std::string_view kLegacyFolderName = ".pomex";
inline constexpr std::string_view kCookiesFolderName = "cookies";

// The default database file: <XDG_CONFIG_HOME>/pomex/db.sqlite (or an existing older .pomex
// database there or in HOME when both name one folder), else <home>/.pomex/db.sqlite.
Result<std::string> DefaultPath();

// The data root of a database path, created if missing. A blank path, ":memory:" and "file:"
// URIs use the default database's root.
Result<std::string> RootDir(std::string_view db_path);

// <root>/<name>, created if missing. The name may not climb out of the root.
Result<std::string> Subdir(std::string_view db_path, std::string_view name);

// <root>/<folder>/<file>; the folder is created, the file is not touched. The file name may not
// climb out of the folder.
Result<std::string> FileInSubdir(std::string_view db_path, std::string_view folder,
                                 std::string_view file);

// FileInSubdir with the cookies folder; an empty file name gives the folder itself.
Result<std::string> CookiePath(std::string_view db_path, std::string_view file);

// A data root the program cannot write to (a read-only file system, a folder it may not write
// in) and one on a disk with no room left. The words after them name the path and the system's
// reason; a refused start prints them as they are. Compare with errors::Is.
extern const Error ErrDataRootNotWritable;  // "pomex cannot write to its data root"
extern const Error ErrDiskFull;             // "the disk is full"

// err worded as one of the two above when a path error in it says so (EROFS, EACCES or EPERM;
// ENOSPC or EDQUOT), else err as it is.
Error WriteRefusal(const Error& err);

// Refuses, as ErrDiskFull naming the folder, a data root whose disk has less room than a start
// writes (the lock's address, the database's journal), so that a start refuses before it serves.
inline constexpr unsigned long long kLeastRoomToStart = 1ULL << 20;
Status RefuseFullDisk(const std::string& root);

namespace internal {
// The refusal of a root with that much room left for this user.
Status refuseFullDisk(const std::string& root, unsigned long long roomLeft);
bool dbFileExists(const std::string& path);
bool sameConfigRoot(std::string_view a, std::string_view b);
Status ensureDir(const std::string& file_path);
}  // namespace internal

}  // namespace pomex::paths
