/*
 * Looks up front-end files by slash-separated relative path and returns their bytes, from disk or
 * from memory. A disk lookup checks the path and then opens the file anew; a memory lookup
 * searches a map whose values are views of bytes owned elsewhere. A tar archive is walked once,
 * header by header, into a list of names and views that fills such a map. The sub-folder view
 * holds no files: it checks the path, joins its prefix and asks the tree below.
 */
#include "platform/assets.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/format.h"

namespace pomex::platform {

namespace {

constexpr size_t kTarBlock = 512;
constexpr size_t kTarNameOffset = 0;
constexpr size_t kTarNameSize = 100;
constexpr size_t kTarSizeOffset = 124;
constexpr size_t kTarSizeSize = 12;
constexpr size_t kTarTypeOffset = 156;
constexpr size_t kTarMagicOffset = 257;
constexpr size_t kTarPrefixOffset = 345;
constexpr size_t kTarPrefixSize = 155;

std::string_view CField(std::string_view block, size_t offset, size_t size) {
  std::string_view f = block.substr(offset, size);
  size_t nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// Leading spaces and NULs are skipped and the first one after a digit ends the number, so
// "00000001000" gives 512 and a blank field gives 0.
Result<size_t> OctalField(std::string_view field) {
  size_t value = 0;
  bool any = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return Unexpected(Errorf("tar: bad size field %q", std::string(field)));
    value = value * 8 + static_cast<size_t>(c - '0');
    any = true;
  }
  return value;
}

std::string StripDotSlash(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

// "path" from the records of a pax extended header ("<len> path=<value>\n").
std::string PaxPath(std::string_view data) {
  std::string path;
  while (!data.empty()) {
    size_t space = data.find(' ');
    if (space == std::string_view::npos) break;
    size_t len = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '9') return path;
      len = len * 10 + static_cast<size_t>(c - '0');
    }
    // The length counts the whole record, with its own digits, the space and the newline. In "19
    // path=index.html\n" the space is at 2, so the record is the 16 bytes after it. A length that
    // does not fit stops the walk, and the path found so far is returned.
    if (len <= space || len > data.size()) break;
    std::string_view record = data.substr(space + 1, len - space - 1);
    if (record.ends_with('\n')) record.remove_suffix(1);
    if (record.starts_with("path=")) path = std::string(record.substr(5));
    data.remove_prefix(len);
  }
  return path;
}

}  // namespace

bool IsCleanAssetPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  // The <= lets a trailing slash be seen: "assets/" leaves start at 7, equal to the size, and the
  // empty last segment is refused.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::string_view ContentTypeFor(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  for (const auto& t : kTypes)
    if (path.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

DirectoryAssets::DirectoryAssets(std::filesystem::path root) : root_(std::move(root)) {}

Result<std::string> DirectoryAssets::ReadFile(std::string_view path) const {
  if (!IsCleanAssetPath(path)) return Unexpected(Errorf("asset %q: invalid path", path));
  std::filesystem::path full = root_ / std::filesystem::path(std::string(path));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(full, ec)) return Unexpected(Errorf("asset %q: not found", path));
  std::ifstream in(full, std::ios::binary);
  if (!in) return Unexpected(Errorf("asset %q: cannot open", path));
  std::ostringstream out;
  out << in.rdbuf();
  // An empty file sets the fail bit on out, not the bad bit on in, so it is returned as an empty
  // string.
  if (in.bad()) return Unexpected(Errorf("asset %q: read failed", path));
  return std::move(out).str();
}

bool DirectoryAssets::Exists(std::string_view path) const {
  if (!IsCleanAssetPath(path)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(root_ / std::filesystem::path(std::string(path)), ec);
}

TableAssets::TableAssets(std::span<const AssetEntry> entries) {
  // Of two entries with the same path the later one wins, as when a tar archive holds a newer copy
  // further on. The key is a copy, the data stays a view.
  for (const auto& e : entries) files_.insert_or_assign(std::string(e.path), e.data);
}

Result<std::string> TableAssets::ReadFile(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end() || !IsCleanAssetPath(path)) return Unexpected(Errorf("asset %q: not found", path));
  return std::string(it->second);
}

bool TableAssets::Exists(std::string_view path) const { return files_.find(path) != files_.end(); }

Result<std::shared_ptr<const TableAssets>> TarAssets(std::string_view archive) {
  std::vector<AssetEntry> entries;
  std::vector<std::unique_ptr<std::string>> names;  // keep long names alive for the views
  std::string pending_name;
  size_t pos = 0;
  while (pos + kTarBlock <= archive.size()) {
    std::string_view block = archive.substr(pos, kTarBlock);
    if (block.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive
    POMEX_ASSIGN_OR_RETURN(size_t size, OctalField(block.substr(kTarSizeOffset, kTarSizeSize)));
    size_t data_pos = pos + kTarBlock;
    // The loop condition keeps data_pos within the archive, so this subtraction cannot wrap,
    // whereas adding size to data_pos could.
    if (size > archive.size() - data_pos) return Unexpected(errors::New("tar: entry runs past the archive"));
    std::string_view data = archive.substr(data_pos, size);
    char type = block[kTarTypeOffset];
    // A long name comes as an entry of its own, ahead of the file it belongs to, so it is held
    // until the next header.
    if (type == 'L') {
      pending_name = std::string(CField(data, 0, data.size()));
    } else if (type == 'x') {
      pending_name = PaxPath(data);
    } else if (type == '0' || type == '\0' || type == '7') {
      std::string name = pending_name;
      if (name.empty()) {
        name = std::string(CField(block, kTarNameOffset, kTarNameSize));
        if (block.substr(kTarMagicOffset, 5) == "ustar") {
          std::string_view prefix = CField(block, kTarPrefixOffset, kTarPrefixSize);
          if (!prefix.empty()) name = std::string(prefix) + "/" + name;
        }
      }
      name = StripDotSlash(std::move(name));
      if (IsCleanAssetPath(name)) {
        // Each name has its own heap string because entries holds views of it: when names grows,
        // only the pointers move, while a short string kept in the vector itself would move with
        // its characters.
        names.push_back(std::make_unique<std::string>(std::move(name)));
        entries.push_back({*names.back(), data});
      }
      pending_name.clear();
    } else {
      // A held name meant for this entry must not pass to the next file.
      pending_name.clear();  // folders, links and the rest are not served
    }
    // Data is padded to whole blocks: 1500 bytes take (1500 + 511) / 512 = 3 blocks, so pos moves
    // on by 1536; an empty file adds nothing.
    pos = data_pos + (size + kTarBlock - 1) / kTarBlock * kTarBlock;
  }
  // TableAssets copies the names into its own keys, so the temporaries may go.
  return std::make_shared<const TableAssets>(entries);
}

// Trailing slashes go so that the join gives "assets/x" and not "assets//x", which has an empty
// segment. A prefix of "/" becomes empty, and paths then pass to the base unchanged.
SubAssets::SubAssets(std::shared_ptr<const Assets> base, std::string prefix)
    : base_(std::move(base)), prefix_(std::move(prefix)) {
  while (prefix_.ends_with('/')) prefix_.pop_back();
}

Result<std::string> SubAssets::ReadFile(std::string_view path) const {
  if (!IsCleanAssetPath(path)) return Unexpected(Errorf("asset %q: invalid path", path));
  return base_->ReadFile(prefix_.empty() ? std::string(path) : prefix_ + "/" + std::string(path));
}

bool SubAssets::Exists(std::string_view path) const {
  if (!IsCleanAssetPath(path)) return false;
  return base_->Exists(prefix_.empty() ? std::string(path) : prefix_ + "/" + std::string(path));
}

}  // namespace pomex::platform
