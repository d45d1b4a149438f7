// The write operations through which the Matroska pass, the writer rules and the known-file
// rules put corrected values into a stream's seed, in a fixed, reproducible order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// Fills each name (no text line), in ascending byte order of the names.
void replaceMatroskaCanonicalOverrides(Stream* stream, const std::map<std::string, std::string>& values);
// The same order; each value is shown in JSON only.
void replaceMatroskaCanonicalJSONOnlyOverrides(Stream* stream, const std::map<std::string, std::string>& values);
// Adds the missing non-empty members to "extra" (sorted), then sets every member of the map.
void setMatroskaJSONExtras(Stream* stream, const std::map<std::string, std::string>& values);
// Sets Duration from a seconds text; decimals 0 keeps the text's own.
void replaceMatroskaDurationProjection(Stream* stream, std::string_view seconds, uint8_t decimals);

}  // namespace pomex::darodirar::analyser
