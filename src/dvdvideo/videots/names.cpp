/*
 * Translates between upper-cased VIDEO_TS file names and their kind, title set and part. ParseName
 * takes only exact shapes and does no case folding; the name builders share nameOf, which does not
 * check its numbers, so callers keep them in range.
 */
#include "dvdvideo/videots/names.h"

#include "base/format.h"

namespace pomex::dvdvideo::videots {

namespace {

constexpr std::string_view kManagerStem = "VIDEO_TS";
// VTS_nn_p.EXT
constexpr size_t kTitleSetNameLength = 12;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<FileKind> kindOf(std::string_view ext) {
  if (ext == "IFO") return FileKind::IFO;
  if (ext == "BUP") return FileKind::BUP;
  if (ext == "VOB") return FileKind::VOB;
  return std::nullopt;
}

}  // namespace

std::optional<ParsedName> ParseName(std::string_view upper) {
  if (upper.size() == kManagerStem.size() + 4 && upper.starts_with(kManagerStem) && upper[8] == '.') {
    std::optional<FileKind> kind = kindOf(upper.substr(9));
    if (!kind) return std::nullopt;
    return ParsedName{*kind, 0, 0};
  }
  // The length is tested first, so the indexed reads after it stay in bounds.
  if (upper.size() != kTitleSetNameLength || !upper.starts_with("VTS_") || !isDigit(upper[4]) || !isDigit(upper[5]) ||
      upper[6] != '_' || !isDigit(upper[7]) || upper[8] != '.') {
    return std::nullopt;
  }
  std::optional<FileKind> kind = kindOf(upper.substr(9));
  // "07" gives 0 * 10 + 7 = 7. Two digits cannot pass 99, so the lower bound is what turns VTS_00
  // away.
  const int set = (upper[4] - '0') * 10 + (upper[5] - '0');
  const int part = upper[7] - '0';
  if (!kind || set < 1 || set > kMaxTitleSet) return std::nullopt;
  // Only VOBs come in parts, so VTS_01_1.IFO is refused.
  if (*kind != FileKind::VOB && part != 0) return std::nullopt;
  return ParsedName{*kind, set, part};
}

namespace {

std::string nameOf(int titleSet, int part, std::string_view ext) {
  // part is ignored for the manager.
  if (titleSet == 0) return Sprintf("VIDEO_TS.%s", ext);
  return Sprintf("VTS_%02d_%d.%s", int64_t(titleSet), int64_t(part), ext);
}

}  // namespace

std::string IFOName(int titleSet) { return nameOf(titleSet, 0, "IFO"); }
std::string BUPName(int titleSet) { return nameOf(titleSet, 0, "BUP"); }
std::string MenuVOBName(int titleSet) { return nameOf(titleSet, 0, "VOB"); }
std::string TitleVOBName(int titleSet, int part) { return nameOf(titleSet, part, "VOB"); }

}  // namespace pomex::dvdvideo::videots
