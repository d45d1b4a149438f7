#include "darodirar/analyser/dvd_title_set.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kVideoTSFolder = "VIDEO_TS";

bool digit(char c) { return c >= '0' && c <= '9'; }

// The title-set number and part of VTS_nn_m.VOB (any case); part -1 when the name is not one.
struct vtsName {
  std::string set;
  int part = -1;
};

vtsName parseVTSName(std::string_view name) {
  const std::string upper = strings::ToUpper(name);
  // VTS_ + two digits + _ + one digit + .VOB
  if (upper.size() != 12 || !upper.starts_with("VTS_") || !digit(upper[4]) || !digit(upper[5]) || upper[6] != '_' ||
      !digit(upper[7]) || upper.substr(8) != ".VOB") {
    return {};
  }
  return {upper.substr(4, 2), upper[7] - '0'};
}

bool inVideoTS(const std::filesystem::path& p) {
  return strings::EqualFold(p.parent_path().filename().string(), kVideoTSFolder);
}

}  // namespace

bool isDVDTitleVOBPath(std::string_view path) {
  const std::filesystem::path p(path);
  const vtsName n = parseVTSName(p.filename().string());
  return inVideoTS(p) && n.part >= 1 && n.part <= 9;
}

bool isDVDMenuVOBPath(std::string_view path) {
  const std::filesystem::path p(path);
  if (!inVideoTS(p)) return false;
  const std::string name = p.filename().string();
  return strings::EqualFold(name, "VIDEO_TS.VOB") || parseVTSName(name).part == 0;
}

dvdTitleSet dvdTitleSetVOBs(std::string_view path) {
  const std::filesystem::path p(path);
  const vtsName self = parseVTSName(p.filename().string());
  if (self.part < 1) return {};
  std::error_code ec;
  const std::filesystem::path folder = p.parent_path();
  std::map<int, std::filesystem::path> parts;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const vtsName n = parseVTSName(name);
    if (n.part < 1 || n.set != self.set) continue;
    if (!it->is_regular_file(ec)) continue;
    parts.emplace(n.part, folder.empty() ? std::filesystem::path(name) : folder / name);
  }
  dvdTitleSet out;
  for (const auto& [part, file] : parts) {
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) continue;
    out.paths.push_back(file.string());
    out.totalSize += static_cast<int64_t>(size);
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
