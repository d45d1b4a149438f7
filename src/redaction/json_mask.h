// The JSON phase of the masking, in one pass over a value's tokens with no tree: the text is
// checked and the objects whose keys are out of order are indexed, then the value is written
// again compact, with keys in byte order, repeated keys keeping their last value, numbers as
// float64 text and strings escaped as the JSON writer escapes them. Cost is linear in the text
// (with a sort of the keys of each object out of order) and memory a small multiple of it.
#pragma once

#include <string>
#include <string_view>

#include "redaction/redaction.h"

namespace pomex::redaction::internal {

// What a decoded string value becomes (its masked text).
using StringMasker = std::string (*)(std::string&& text, const KeySet* keys);

// Appends text (one JSON value, blank space around it allowed) to out with the value of every
// member whose key is sensitive (under keys) replaced by "[REDACTED]" and every other string
// value through mask. False, with out as it was, when text is not one JSON value as the JSON
// reader reads it (deeper than its limit, a number out of float64 range).
bool AppendRedactedJSON(std::string& out, std::string_view text, const KeySet* keys, StringMasker mask);

}  // namespace pomex::redaction::internal
