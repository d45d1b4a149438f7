/*
 * Finds the numbered files that follow a given one in its folder and sums them up as one set.
 * detectContinuousFileSet takes the digits at the end of the stem as the start number, lists the
 * folder and keeps the files that share prefix, extension and digit count and have an equal or
 * higher number. Sorted by number, the kept files give the last path, the sizes and the count.
 */
#include "darodirar/analyser/continuous_files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "darodirar/analyser/format.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kNumberedSetInitialCapacity = 32;

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// Gives nothing for digits that do not fit 64 bits; leading zeros do no harm, so 00007 gives 7.
std::optional<int64_t> parseDigits(std::string_view digits) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

struct splitName {
  std::string folder;
  std::string stem;
  std::string ext;
};

// Folder, stem and extension; both separators count, as in the extension rule.
splitName splitPath(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  splitName out;
  std::string_view base = path;
  if (cut != std::string_view::npos) {
    // A file in the root keeps the separator: "/00001.ts" gives the folder "/" and not an empty
    // one, which would mean the working folder.
    out.folder = std::string(path.substr(0, cut == 0 ? 1 : cut));
    base = path.substr(cut + 1);
  }
  out.ext = std::string(fileExtension(base));
  out.stem = std::string(base.substr(0, base.size() - out.ext.size()));
  return out;
}

}  // namespace

continuousFileSet detectContinuousFileSet(std::string_view path) {
  const splitName self = splitPath(path);
  size_t digits = 0;
  while (digits < self.stem.size() && isASCIIDigit(self.stem[self.stem.size() - 1 - digits])) ++digits;
  if (digits == 0) return {};
  // For the stem clip009 the prefix is clip and the width 3, and both must match in the other
  // names.
  const std::string prefix = self.stem.substr(0, self.stem.size() - digits);
  const std::optional<int64_t> start = parseDigits(std::string_view(self.stem).substr(prefix.size()));
  if (!start) return {};

  std::error_code ec;
  // A bare file name lists the working folder and joins to the name alone.
  std::filesystem::directory_iterator it(self.folder.empty() ? "." : self.folder, ec);
  if (ec) return {};
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    names.push_back(it->path().filename().string());
  }
  // The listing is walked by name, as the folder listing of the platform gives it.
  std::sort(names.begin(), names.end());

  std::vector<numberedFile> members;
  members.reserve(kNumberedSetInitialCapacity);
  for (const std::string& name : names) {
    const std::string_view ext = fileExtension(name);
    if (ext != self.ext) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
    if (!stem.starts_with(prefix)) continue;
    const std::string_view rest = stem.substr(prefix.size());
    // The width must be the same: 009 is followed by 010, but 0010 is another series.
    if (rest.size() != digits || !std::all_of(rest.begin(), rest.end(), isASCIIDigit)) continue;
    const std::optional<int64_t> index = parseDigits(rest);
    if (!index || *index < *start) continue;
    const std::filesystem::path full =
        self.folder.empty() ? std::filesystem::path(name) : std::filesystem::path(self.folder) / name;
    std::filesystem::file_status status = std::filesystem::status(full, ec);
    if (ec || std::filesystem::is_directory(status)) continue;
    const auto size = std::filesystem::file_size(full, ec);
    if (ec) continue;
    members.push_back({*index, full.string(), static_cast<int64_t>(size)});
  }
  if (members.size() < 2) return {};
  std::sort(members.begin(), members.end(), [](const numberedFile& a, const numberedFile& b) {
    return a.index != b.index ? a.index < b.index : a.path < b.path;
  });
  // The given file itself may have been passed over above, if its size could not be read; without
  // its first member there is no set.
  if (members.front().index != *start) return {};
  int64_t total = 0;
  // Gaps do not matter: 00001 and 00003 make a set of two. The sum includes the file at path.
  for (const numberedFile& m : members) total += m.size;
  const numberedFile& last = members.back();
  if (last.path == path) return {};
  return {last.path, total, last.size, static_cast<int64_t>(members.size()), true};
}

}  // namespace pomex::darodirar::analyser
