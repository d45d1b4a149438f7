// Masks secrets in text before it is logged, shown, returned as an error or written to a
// diagnostic file. Every masked value becomes "[REDACTED]". Nothing here fails: what cannot be
// parsed is left as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace pomex::redaction {

inline constexpr std::string_view kRedacted = "[REDACTED]";

// Words that make a JSON key sensitive when the key's canonical form contains one of them.
// A null KeySet pointer means the built-in set; a present but empty set makes no key sensitive.
using KeySet = std::vector<std::string>;

// One span of a text that looks like a top-level JSON object or array, in byte offsets.
struct Block {
  int64_t Start = 0;  // offset of the opening bracket
  int64_t End = 0;    // offset just past the matching closing bracket
};

// The top-level JSON-looking blocks of text, in order of position.
std::vector<Block> ExtractJSONBlocks(std::string_view text);

// text with every secret it holds replaced by "[REDACTED]": values of sensitive keys in JSON,
// credentials in URLs, passkeys in announce URLs, key=value secrets, cookie and bearer headers,
// and runs of 32 or more hexadecimal digits.
std::string RedactValue(std::string_view text, const KeySet* keys = nullptr);

// A copy of a decoded JSON value with the values of sensitive keys replaced by "[REDACTED]",
// texts cleaned recursively, and object keys in byte order.
json::Value RedactPrivateInfo(const json::Value& value, const KeySet* keys = nullptr);

// The built-in sensitive words.
const KeySet& DefaultSensitiveKeys();

namespace internal {
bool isSensitiveKey(std::string_view key, const KeySet* keys);
std::string canonicalSensitiveKey(std::string_view key);
}  // namespace internal

}  // namespace pomex::redaction
