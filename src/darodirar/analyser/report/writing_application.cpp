/*
 * Splits the text a container carries about its writing application into a name and versions, and
 * decides whether those parts are shown as fields of their own. The split keeps HandBrake's
 * release number inside the name, which is why the decision also accepts names that start with
 * HandBrake and a blank. The decision compares mkvmerge numbers without a leading v, the form the
 * split leaves in Version.
 */
#include "darodirar/analyser/report/writing_application.h"

#include <vector>

#include "base/strings.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

namespace {

// Length of HandBrake's build stamp.
constexpr size_t kHandBrakeStampLength = 10;

constexpr std::string_view kComponentWriters[] = {"MakeMKV", "libmakemkv", "HandBrake", "libmkv", "WKSmerge"};

// mkvmerge releases whose name and version are not shown apart.
constexpr std::string_view kHiddenMkvmergeVersions[] = {
    "92.0",   "97.0",   "5.3.0",  "6.5.0",  "7.1.0",  "7.2.0",  "7.7.0",  "7.8.0",  "8.2.0",
    "8.3.0",  "11.0.0", "15.0.0", "19.0.0", "35.0.0", "37.0.0", "45.0.0", "63.0.0",
};

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string normalizeWritingApplication(std::string_view text) { return std::string(strings::TrimSpace(text)); }

writingApplicationParts splitWritingApplication(std::string_view text) {
  std::string_view trimmed = strings::TrimSpace(text);
  if (trimmed.empty()) return {};
  std::vector<std::string> fields = strings::Fields(trimmed);
  // "HandBrake 1.3.3 2020061300" gives the name "HandBrake 1.3.3" and 2020061300 for both
  // versions. A stamp of another length, or with a non-digit in it, falls through to the general
  // split.
  if (fields.size() == 3 && fields[0] == "HandBrake" && fields[2].size() == kHandBrakeStampLength &&
      AllDigits(fields[2])) {
    return {fields[0] + " " + fields[1], fields[2], fields[2]};
  }
  writingApplicationParts parts;
  parts.Name = fields[0];
  // The rest after the first field, wherever the first run of blanks ends.
  std::string_view rest = trimmed.substr(fields[0].size());
  parts.FullVersion = std::string(strings::TrimSpace(rest));
  parts.Version = std::string(strings::TrimPrefix(parts.FullVersion, "v"));
  return parts;
}

bool exposeWritingApplicationComponents(std::string_view name, std::string_view version) {
  for (auto writer : kComponentWriters) {
    if (name == writer) return !version.empty();
  }
  if (strings::HasPrefix(name, "HandBrake ")) return !version.empty();
  if (name != "mkvmerge") return false;
  // For "58.0.0 (x) 64-bit" the number is 58.0.0 and the major is 58. A major of 0 is refused
  // below, and the hidden list must match the whole number, so 92.0 is hidden but 92.0.0 is not.
  std::string_view number = strings::Cut(version, " ").before;
  std::string_view major = strings::Cut(number, ".").before;
  auto value = parseDecimalInt(major);
  if (!value || *value <= 0) return false;
  for (auto hidden : kHiddenMkvmergeVersions) {
    if (number == hidden) return false;
  }
  return true;
}

}  // namespace pomex::darodirar::analyser
