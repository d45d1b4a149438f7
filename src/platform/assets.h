// Front-end file trees: a folder on disk, a table of files compiled into the program, a tar
// archive embedded as one blob, and a sub-folder view of any of them.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/shell.h"

namespace pomex::platform {

// Whether a slash-separated relative path is safe to look up: not empty, not absolute, no
// empty, "." or ".." segment, no NUL and no backslash (so nothing can climb out of the root).
bool IsCleanAssetPath(std::string_view path);

// The Content-Type to serve a file with, chosen by its extension.
std::string_view ContentTypeFor(std::string_view path);

// Files read from a folder on disk at every request (so a rebuilt front end shows at once).
class DirectoryAssets final : public Assets {
 public:
  explicit DirectoryAssets(std::filesystem::path root);
  Result<std::string> ReadFile(std::string_view path) const override;
  bool Exists(std::string_view path) const override;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// One file of a compiled-in table.
struct AssetEntry {
  std::string_view path;  // slash-separated, relative to the root
  std::string_view data;
};

// A fixed table of files whose bytes live as long as the program (embedded data).
class TableAssets final : public Assets {
 public:
  explicit TableAssets(std::span<const AssetEntry> entries);
  Result<std::string> ReadFile(std::string_view path) const override;
  bool Exists(std::string_view path) const override;
  size_t size() const { return files_.size(); }

 private:
  std::map<std::string, std::string_view, std::less<>> files_;
};

// Reads the regular files of a ustar/GNU tar archive held in memory (`tar -cf x.tar -C dist .`
// embedded with pomex_embed); the bytes must outlive the tree. Leading "./" is dropped.
Result<std::shared_ptr<const TableAssets>> TarAssets(std::string_view archive);

// The files of `base` under the folder `prefix` ("assets"), with the prefix removed.
class SubAssets final : public Assets {
 public:
  SubAssets(std::shared_ptr<const Assets> base, std::string prefix);
  Result<std::string> ReadFile(std::string_view path) const override;
  bool Exists(std::string_view path) const override;

 private:
  std::shared_ptr<const Assets> base_;
  std::string prefix_;
};

}  // namespace pomex::platform
