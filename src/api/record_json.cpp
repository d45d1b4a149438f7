/*
 * Decodes the two kinds of field that need rules of their own, times and bytes. Both functions
 * assign out only once the whole value is accepted, so a failed decode leaves the field as it was.
 */
#include "api/record_json.h"

#include <array>
#include <string>

namespace pomex::api::record_json {

Status DecodeTime(const json::Value& v, std::string_view field, Time& out) {
  // Null leaves the time unchanged, whereas DecodeBytes clears its field.
  if (v.is_null()) return {};
  if (!v.is_string()) return Unexpected(json::TypeError(v, field, "time.Time"));
  const auto& text = v.get_ref<const std::string&>();
  auto parsed = Time::ParseRFC3339(text);
  if (!parsed) {
    return Unexpected(Errorf("parsing time %s as \"2006-01-02T15:04:05Z07:00\": %w",
                             json::QuoteString(text, false), parsed.error()));
  }
  out = *parsed;
  return {};
}

// Standard base64 with padding, as a []byte field is written.
Status DecodeBytes(const json::Value& v, std::string_view field, Bytes& out) {
  if (v.is_null()) {
    out.clear();
    return {};
  }
  // Encode makes binary values, so a value that never became text arrives here without base64.
  if (v.is_binary()) {
    const auto& bin = v.get_binary();
    out.assign(bin.begin(), bin.end());
    return {};
  }
  if (!v.is_string()) return Unexpected(json::TypeError(v, field, "[]uint8"));
  const auto& text = v.get_ref<const std::string&>();
  // The filler is -1 because 0 is a real digit, that of 'A'.
  std::array<int, 256> table{};
  table.fill(-1);
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  Bytes result;
  uint32_t acc = 0;
  int bits = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') continue;
    if (c == '=') break;
    if (table[c] < 0) return Unexpected(Errorf("illegal base64 data at input byte %d", static_cast<int64_t>(i)));
    // For "TW", 19 and 22 give 19 * 64 + 22 = 1238 with 12 bits held; shifting out the low 4
    // yields 77, 'M'.
    acc = (acc << 6) | static_cast<uint32_t>(table[c]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      result.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // After the first '=' only more padding and line breaks may follow.
  for (; i < text.size(); ++i) {
    if (text[i] != '=' && text[i] != '\r' && text[i] != '\n') {
      return Unexpected(Errorf("illegal base64 data at input byte %d", static_cast<int64_t>(i)));
    }
  }
  out = std::move(result);
  return {};
}

}  // namespace pomex::api::record_json
