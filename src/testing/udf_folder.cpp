/*
 * Walks a folder tree and turns it into an image spec, with folders listed by path and files
 * loaded whole into memory.
 */
#include "testing/udf_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace pomex::testing {

UdfImageSpec UdfSpecFromFolder(const std::filesystem::path& root, size_t split_bytes, bool continuation) {
  UdfImageSpec spec;
  std::vector<std::filesystem::path> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) entries.push_back(e.path());
  // Directory iteration has no set order; sorting makes the spec repeatable.
  std::sort(entries.begin(), entries.end());
  for (const auto& p : entries) {
    const std::string rel = "/" + std::filesystem::relative(p, root).generic_string();
    if (std::filesystem::is_directory(p)) {
      spec.directories.push_back(rel);
      continue;
    }
    UdfFileSpec f;
    f.path = rel;
    std::ifstream in(p, std::ios::binary);
    f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file of exactly split_bytes is marked too; with 0, none are.
    if (split_bytes > 0 && f.data.size() >= split_bytes) {
      f.extent_bytes = split_bytes;
      f.continuation = continuation;
    }
    spec.files.push_back(std::move(f));
  }
  return spec;
}

}  // namespace pomex::testing
