#include "redaction/control_text.h"

namespace pomex::redaction {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsC0OrDel(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

// The second byte of a C1 character's UTF-8 form after 0xC2.
bool IsC1Tail(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// How long text is once its control characters are escaped; text.size() when it holds none.
// Counted first, so that the escaped text is allocated once, at its size.
size_t EscapedSize(std::string_view text) {
  size_t size = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsC0OrDel(c)) {
      size += 3;  // "\x00" for one byte
    } else if (c == 0xC2 && i + 1 < text.size() && IsC1Tail(static_cast<unsigned char>(text[i + 1]))) {
      size += 4;  // "\u0080" for two
      ++i;
    }
  }
  return size;
}

std::string Escaped(std::string_view text, size_t size) {
  std::string out;
  out.reserve(size);
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && IsC1Tail(static_cast<unsigned char>(text[i + 1]));
    if (!c1 && !IsC0OrDel(c)) continue;
    out.append(text, copied, i - copied);
    if (c1) {
      const auto tail = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[tail >> 4];
      out += kHex[tail & 15];
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    copied = i + 1;
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  const size_t size = EscapedSize(text);
  if (size == text.size()) return std::string(text);
  return Escaped(text, size);
}

bool HoldsControlCharacters(std::string_view text) { return EscapedSize(text) != text.size(); }

void EscapeControlCharactersInPlace(std::string& text) {
  const size_t size = EscapedSize(text);
  if (size == text.size()) return;
  text = Escaped(text, size);
}

}  // namespace pomex::redaction
