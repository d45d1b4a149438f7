/*
 * Judges from an encoder's library text whether the derived channel layout is left out. A "Lavf"
 * prefix keeps the layout and a blank text omits it; otherwise the word after the first "libFLAC"
 * decides, and a text without that word keeps it.
 */
#include "darodirar/analyser/codec/flac_layout.h"

#include <string>
#include <vector>

#include "base/strings.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

namespace {
// "Lavf" plus at least one character of version.
constexpr size_t kMinLavfLength = 4;
}  // namespace

bool flacDerivedLayoutIsOmitted(std::string_view vendor) {
  if (vendor.size() >= kMinLavfLength && strings::HasPrefix(vendor, "Lavf")) return false;
  if (strings::TrimSpace(vendor).empty()) return true;
  std::vector<std::string> words = strings::Fields(vendor);
  size_t at = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "libFLAC") {
      at = i;
      break;
    }
  }
  if (at == words.size()) return false;
  const std::string version = at + 1 < words.size() ? words[at + 1] : "";
  std::vector<std::string> parts = strings::Split(version, ".");
  // A missing version, or one without a dot, counts as omitted.
  if (parts.size() < 2) return true;
  auto major = parseDecimalInt(parts[0]);
  auto minor = parseDecimalInt(parts[1]);
  if (!major || !minor) return true;
  if (*major > 1) return true;
  if (*major < 1) return false;
  // So 1.3.2, 1.4.2 and 1.5.0 omit the layout, while 1.2.1 and 1.4.3 keep it.
  if (*minor == 3) return true;
  if (version == "1.4.2") return true;
  if (*minor >= 5) return true;
  return false;
}

}  // namespace pomex::darodirar::analyser
