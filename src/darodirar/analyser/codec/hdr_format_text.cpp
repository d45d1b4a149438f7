/*
 * Joins the Dolby Vision text and one text per HDR10 entry into a single line, separated by " / ";
 * a non-empty line handed in takes the place of the Dolby Vision text.
 */
#include "darodirar/analyser/codec/hdr_format_text.h"

#include <vector>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::darodirar::analyser {

std::string hdrFormatText(std::string_view existing, const hdrFormatFacts& facts) {
  std::string line(existing);
  if (line.empty() && facts.dolbyVision != nullptr) line = formatDolbyVisionHDR(*facts.dolbyVision);
  std::vector<std::string> parts;
  for (int i = 0; i < facts.mastering; ++i) {
    // Only the first entry of a stream without Dolby Vision lacks the version, so a second entry
    // there gives a different text.
    parts.push_back(facts.dolbyVision == nullptr && i == 0 ? "SMPTE ST 2086, HDR10 compatible"
                                                            : "SMPTE ST 2086, Version HDR10, HDR10 compatible");
  }
  if (facts.hdr10Plus) {
    parts.push_back(Sprintf("SMPTE ST 2094 App 4, Version %d, %s compatible", facts.hdr10PlusVersion,
                            facts.hdr10PlusToneMapping ? "HDR10+ Profile B" : "HDR10+ Profile A"));
  }
  for (const std::string& part : parts) {
    // Only the line handed in is searched: MP4 names the mastering display twice on purpose.
    if (strings::Contains(existing, part)) continue;
    line = line.empty() ? part : line + " / " + part;
  }
  return line;
}

}  // namespace pomex::darodirar::analyser
