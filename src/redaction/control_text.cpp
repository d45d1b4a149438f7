#include "redaction/control_text.h"

namespace pomex::redaction {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsC0OrDel(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

// The second byte of a C1 character's UTF-8 form after 0xC2.
bool IsC1Tail(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  size_t i = 0;
  auto plain_until_control = [&] {
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (IsC0OrDel(c)) return;
      if (c == 0xC2 && i + 1 < text.size() && IsC1Tail(static_cast<unsigned char>(text[i + 1]))) return;
      ++i;
    }
  };
  plain_until_control();
  if (i == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  size_t copied = 0;
  while (i < text.size()) {
    out.append(text, copied, i - copied);
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2) {
      const auto tail = static_cast<unsigned char>(text[i + 1]);
      out += "\\u00";
      out += kHex[tail >> 4];
      out += kHex[tail & 15];
      i += 2;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
    copied = i;
    plain_until_control();
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

}  // namespace pomex::redaction
