// Small value helpers that the container passes and the driver share: decimal texts, "extra"
// objects, encoder library texts and the canonical lookups of a finished stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

// "12.5" to "12500", "0.042100000" to "42.1": the point moved three places in the text, leading
// and trailing zeros trimmed; nullopt for an empty or non-decimal text.
std::optional<std::string> decimalSecondsToMilliseconds(std::string_view seconds);
// An object node with one member per pair, in order; a raw pair holds JSON text (kept as text
// when it does not parse).
structuredNode structuredObjectFromKVs(const std::vector<jsonKV>& kvs);
// "x264 core 164" to "x264 - core 164"; likewise for x265; anything else unchanged.
std::string canonicalEncodedLibrary(std::string_view library);

// A decimal 64-bit integer; an empty text fails.
std::optional<int64_t> parseInt(std::string_view text);
// The first structured, node-less value of key (empty when none).
std::string matroskaStreamScalar(std::string_view key, const Stream& stream);
// The first text value of label (empty when none).
std::string matroskaStreamDisplay(std::string_view label, const Stream& stream);
// The structured Duration (milliseconds) in seconds, when above 0.
std::optional<double> matroskaStreamDurationSeconds(const Stream& stream);
// The structured UniqueID as an unsigned decimal number; 0 when none.
uint64_t streamTrackUID(const Stream& stream);
// Writes value JSON-only unless the stream already projects a non-empty value for key.
void fillMatroskaRetainedJSON(Stream* stream, std::string_view key, std::string_view value);
// Removes key from the structured output of every matching entry; text lines stay.
void clearCanonicalSeedJSONField(Stream* stream, std::string_view key);

}  // namespace pomex::darodirar::analyser
