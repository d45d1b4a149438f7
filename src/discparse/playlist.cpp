#include "discparse/playlist.h"

#include "base/strings.h"

namespace pomex::discparse {

namespace {
constexpr std::string_view kPlaylistExt = ".MPLS";
// Names this short cannot hold a stem before the extension.
constexpr size_t kBareNameMaxLen = 4;
}  // namespace

std::string NormalizePlaylistName(std::string_view name) {
  // Playlist names arrive from Windows-style reports too, so "\" separates here as well.
  std::string slashed = strings::ReplaceAll(strings::TrimSpace(name), "\\", "/");
  std::string_view last = slashed;
  if (size_t pos = last.rfind('/'); pos != std::string_view::npos) last.remove_prefix(pos + 1);
  last = strings::TrimSpace(last);
  if (last.empty()) return "";
  std::string out(last);
  std::string upper = strings::ToUpper(out);
  if (upper.size() <= kBareNameMaxLen || !strings::HasSuffix(upper, kPlaylistExt)) {
    out += kPlaylistExt;
  }
  return strings::ToUpper(out);
}

}  // namespace pomex::discparse
