// The steps of the menu-picture import.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::core {

// ".jpg", ".png", ".jpeg" or ".webp", after trimming and in any case.
bool isMenuImageExtension(std::string_view ext);
// The name's part from its last "." on, looked for after the last "/" or "\"; "" without one.
std::string menuImageExtension(std::string_view name);
// The picture files of the given files and folders (a folder's entries in name order, not
// descending), in the order given.
Result<std::vector<std::string>> gatherMenuImageFiles(const std::vector<std::string>& menuPaths);

struct ManagedMenuImage {
  std::string path;
  bool created = false;  // this call put the file there
};
// Copies source into dir as "manual-dvd-menu-<digest><ext>" through a staging file.
Result<ManagedMenuImage> copyManagedMenuImage(const std::string& dir, const std::string& source);
// Removes the files; failures are ignored.
void removeMenuImportFiles(const std::vector<std::string>& files);

}  // namespace pomex::core
