/*
 * Converts bytes to pairs of hex digits through AppendByte and back through digitValue, with text
 * that does not decode giving no result instead of a partial one.
 */
#include "base/hex.h"

namespace pomex::hex {

namespace {
constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void AppendByte(std::string& out, uint8_t b, bool upper) {
  const char* digits = upper ? kUpperDigits : kLowerDigits;
  // High half first: 0xa5 appends 'a', then '5'.
  out.push_back(digits[b >> 4]);
  out.push_back(digits[b & 0x0F]);
}

std::string Encode(std::span<const uint8_t> bytes, bool upper) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) AppendByte(out, b, upper);
  return out;
}

std::string Encode(std::string_view bytes, bool upper) {
  return Encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), upper);
}

std::optional<std::string> Decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = digitValue(text[i]);
    int lo = digitValue(text[i + 1]);
    // A bad digit drops the bytes decoded so far.
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "a5" hi is 10 and lo is 5, so 10 << 4 | 5 gives 165, which is 0xa5.
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

}  // namespace pomex::hex
