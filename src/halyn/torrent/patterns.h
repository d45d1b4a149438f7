// Which walked entries go into a torrent: fixed names that are always left out, and the
// caller's include and exclude glob patterns (matched without regard to letter case).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::halyn::torrent {

// Folder names left out wherever they stand (compared lower-cased).
inline constexpr std::string_view kIgnoredDirNames[] = {"@eadir"};
// Endings of relative file paths left out (compared lower-cased).
inline constexpr std::string_view kIgnoredFileEndings[] = {".torrent", ".ds_store", "thumbs.db", "desktop.ini",
                                                           "zone.identifier"};

// Trimmed, and "**/" in front of a bare pattern without "/".
std::string normalizePattern(std::string_view pattern);
// Splits at commas outside braces; pieces trimmed, empty ones dropped.
std::vector<std::string> splitPatterns(std::string_view text);
// Case-insensitive match of one pattern against a relative path; folders also match as
// "path/" and, for "**/name/**", by any element equal to name.
Result<bool> matchPattern(std::string_view pattern, std::string_view path, bool is_dir);
// The walk's filter for an entry below the base folder.
Result<bool> shouldIgnoreEntry(std::string_view rel_path, bool is_dir, const std::vector<std::string>& exclude,
                               const std::vector<std::string>& include);
// Whether any element of a full folder path is an ignored folder name.
bool shouldIgnoreDir(std::string_view path);

}  // namespace pomex::halyn::torrent
