// Removal of what a release left in the data root. Every delete is confined to the data root's
// tmp, cache and nfo folders: a target is checked against a root after its links are resolved, so
// neither a recorded path nor a link inside a root can lead a delete outside it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::core {

// Trimmed entries without blanks and repeats, first occurrence kept; an empty list as it is.
std::vector<std::string> compactStrings(const std::vector<std::string>& list);

// Whether a stored release path belongs to the release being deleted: the same path, or inside
// it when the release path is an existing folder.
bool releasePathRelated(std::string_view releasePath, std::string_view storedPath);

// Adds tmp/<working-folder name> of each entry of the release folder; nothing for a path that is
// not a listable folder.
void addDirectoryChildTempDirs(std::string_view releasePath, std::string_view tmpRoot, std::set<std::string>* dirs);

// The first-level folder of tmp holding file, when file lies inside tmp.
std::optional<std::string> resolveContentTmpRoot(std::string_view tmpRoot, std::string_view filePath);

struct CleanupInspection {
  std::string absolute;
  bool removable = false;
};

// Whether target may be deleted under root: strictly inside it (links resolved), existing, and a
// folder only when folders are allowed (a folder otherwise is an error).
Result<CleanupInspection> inspectCleanupTarget(std::string_view root, std::string_view target, bool allowDir);

// The first root under which target is removable answers yes; outside every root is no, not an
// error.
Result<bool> ensureRemovableWithinRoots(const std::vector<std::string>& roots, std::string_view target,
                                        bool allowDir);

// Removes target (the whole tree or a single entry) when it is removable under root.
Result<bool> removeIfWithinRoot(std::string_view root, std::string_view target, bool wholeTree);
Result<bool> removeIfWithinRoots(const std::vector<std::string>& roots, std::string_view target, bool wholeTree);

}  // namespace pomex::core
