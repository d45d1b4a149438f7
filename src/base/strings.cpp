#include "base/strings.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

namespace pomex::strings {
namespace {

constexpr uint8_t kLocb = 0x80;
constexpr uint8_t kHicb = 0xBF;

bool IsASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= kRuneSelf) return false;
  }
  return true;
}

// Go's strings.Map: applies f to every rune; invalid bytes are mapped as U+FFFD.
template <class F>
std::string MapRunes(std::string_view s, F&& f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s.substr(i));
    char32_t r = f(d.rune);
    if (r == d.rune && d.rune != kRuneError) {
      out.append(s.substr(i, static_cast<size_t>(d.size)));
    } else {
      AppendRune(out, r);
    }
    i += static_cast<size_t>(d.size);
  }
  return out;
}

// Go's isSeparator for Title: ASCII alphanumerics and '_' join words; other letters and digits
// too; beyond that only white space separates.
bool IsTitleSeparator(char32_t r) {
  if (r < kRuneSelf) {
    if ((r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r == '_') {
      return false;
    }
    return true;
  }
  if (IsLetter(r) || IsDigit(r)) return false;
  return IsSpace(r);
}

bool InCutset(char32_t r, std::string_view cutset) { return IndexRune(cutset, r) >= 0; }

// The width of the rune at s[i] as Split and Replace advance over it.
size_t RuneWidthAt(std::string_view s, size_t i) {
  return static_cast<size_t>(DecodeRune(s.substr(i)).size);
}

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < kRuneSelf) return {b0, 1};
  int need;
  uint8_t lo = kLocb;
  uint8_t hi = kHicb;
  char32_t r;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    r = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // overlong
    else if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    r = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // overlong
    else if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return {kRuneError, 1};
  }
  if (s.size() < static_cast<size_t>(need)) return {kRuneError, 1};  // truncated
  auto b1 = static_cast<uint8_t>(s[1]);
  if (b1 < lo || b1 > hi) return {kRuneError, 1};
  r = (r << 6) | (b1 & 0x3F);
  for (int k = 2; k < need; ++k) {
    auto b = static_cast<uint8_t>(s[static_cast<size_t>(k)]);
    if (b < kLocb || b > kHicb) return {kRuneError, 1};
    r = (r << 6) | (b & 0x3F);
  }
  return {r, need};
}

DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  size_t end = s.size();
  auto last = static_cast<uint8_t>(s[end - 1]);
  if (last < kRuneSelf) return {last, 1};
  size_t lim = end > static_cast<size_t>(kUTFMax) ? end - kUTFMax : 0;
  size_t start = end - 1;
  while (start > lim) {
    --start;
    // Stop at a byte that can start a rune.
    if ((static_cast<uint8_t>(s[start]) & 0xC0) != 0x80) break;
  }
  DecodedRune d = DecodeRune(s.substr(start));
  if (start + static_cast<size_t>(d.size) != end) return {kRuneError, 1};
  return d;
}

bool ValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

int RuneLen(char32_t r) {
  if (!ValidRune(r)) return -1;
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r < 0x10000) return 3;
  return 4;
}

void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    char buf[2] = {static_cast<char>(0xC0 | (r >> 6)), static_cast<char>(0x80 | (r & 0x3F))};
    out.append(buf, 2);
  } else if (r < 0x10000) {
    char buf[3] = {static_cast<char>(0xE0 | (r >> 12)), static_cast<char>(0x80 | ((r >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (r & 0x3F))};
    out.append(buf, 3);
  } else {
    char buf[4] = {static_cast<char>(0xF0 | (r >> 18)), static_cast<char>(0x80 | ((r >> 12) & 0x3F)),
                   static_cast<char>(0x80 | ((r >> 6) & 0x3F)), static_cast<char>(0x80 | (r & 0x3F))};
    out.append(buf, 4);
  }
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<uint8_t>(s[i]) < kRuneSelf) {
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.size == 1) return false;  // a real multi-byte rune is never one byte
    i += static_cast<size_t>(d.size);
  }
  return true;
}

int64_t RuneCount(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    if (static_cast<uint8_t>(s[i]) < kRuneSelf) {
      ++i;
    } else {
      i += static_cast<size_t>(DecodeRune(s.substr(i)).size);
    }
  }
  return n;
}

std::string ToValidUTF8(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  bool invalid = false;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c < kRuneSelf) {
      out.push_back(static_cast<char>(c));
      invalid = false;
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.size == 1) {
      if (!invalid) out.append(replacement);
      invalid = true;
      ++i;
      continue;
    }
    invalid = false;
    out.append(s.substr(i, static_cast<size_t>(d.size)));
    i += static_cast<size_t>(d.size);
  }
  return out;
}

bool IsSpace(char32_t r) {
  if (r <= 0xFF) {
    switch (r) {
      case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
        return true;
      default:
        return false;
    }
  }
  // The White_Space property beyond Latin-1.
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 ||
         r == 0x202F || r == 0x205F || r == 0x3000;
}

bool IsPrint(char32_t r) {
  if (r < kRuneSelf) return r >= 0x20 && r < 0x7F;
  if (!ValidRune(r)) return false;
  // Letters, marks, numbers, punctuation and symbols; no space but ASCII's.
  constexpr uint32_t kPrintMask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & kPrintMask) != 0;
}

bool IsLetter(char32_t r) {
  if (r < kRuneSelf) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return ValidRune(r) && (U_GET_GC_MASK(static_cast<UChar32>(r)) & U_GC_L_MASK) != 0;
}

bool IsDigit(char32_t r) {
  if (r < kRuneSelf) return r >= '0' && r <= '9';
  return ValidRune(r) && u_charType(static_cast<UChar32>(r)) == U_DECIMAL_DIGIT_NUMBER;
}

char32_t ToUpperRune(char32_t r) {
  if (r < kRuneSelf) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  if (!ValidRune(r)) return r;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r)));
}

char32_t ToLowerRune(char32_t r) {
  if (r < kRuneSelf) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  if (!ValidRune(r)) return r;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}

char32_t ToTitleRune(char32_t r) {
  if (r < kRuneSelf) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  if (!ValidRune(r)) return r;
  return static_cast<char32_t>(u_totitle(static_cast<UChar32>(r)));
}

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string_view TrimPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

std::string_view TrimSpace(std::string_view s) {
  // ASCII fast path; fall back to runes at the first non-ASCII byte.
  size_t start = 0;
  while (start < s.size()) {
    auto c = static_cast<uint8_t>(s[start]);
    if (c >= kRuneSelf) return TrimFunc(s.substr(start), IsSpace);
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) break;
    ++start;
  }
  size_t end = s.size();
  while (end > start) {
    auto c = static_cast<uint8_t>(s[end - 1]);
    if (c >= kRuneSelf) return TrimRightFunc(s.substr(start, end - start), IsSpace);
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) break;
    --end;
  }
  return s.substr(start, end - start);
}

std::string_view TrimLeft(std::string_view s, std::string_view cutset) {
  if (s.empty() || cutset.empty()) return s;
  if (IsASCII(cutset)) {
    size_t i = s.find_first_not_of(cutset);
    return i == std::string_view::npos ? s.substr(s.size()) : s.substr(i);
  }
  return TrimLeftFunc(s, [cutset](char32_t r) { return InCutset(r, cutset); });
}

std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  if (s.empty() || cutset.empty()) return s;
  if (IsASCII(cutset)) {
    size_t i = s.find_last_not_of(cutset);
    return i == std::string_view::npos ? s.substr(0, 0) : s.substr(0, i + 1);
  }
  return TrimRightFunc(s, [cutset](char32_t r) { return InCutset(r, cutset); });
}

std::string_view Trim(std::string_view s, std::string_view cutset) {
  return TrimRight(TrimLeft(s, cutset), cutset);
}

std::vector<std::string> Fields(std::string_view s) { return FieldsFunc(s, IsSpace); }

std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int64_t n) {
  std::vector<std::string> out;
  if (n == 0) return out;
  if (sep.empty()) {
    // One part per rune, the last holding the rest.
    size_t i = 0;
    while (i < s.size()) {
      if (n > 0 && static_cast<int64_t>(out.size()) == n - 1) {
        out.emplace_back(s.substr(i));
        return out;
      }
      size_t w = RuneWidthAt(s, i);
      out.emplace_back(s.substr(i, w));
      i += w;
    }
    return out;
  }
  size_t start = 0;
  while (n < 0 || static_cast<int64_t>(out.size()) < n - 1) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) break;
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) { return SplitN(s, sep, -1); }

bool Contains(std::string_view s, std::string_view substr) {
  return s.find(substr) != std::string_view::npos;
}

bool ContainsAny(std::string_view s, std::string_view chars) { return IndexAny(s, chars) >= 0; }

bool ContainsRune(std::string_view s, char32_t r) { return IndexRune(s, r) >= 0; }

int64_t Index(std::string_view s, std::string_view substr) {
  size_t pos = s.find(substr);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

int64_t LastIndex(std::string_view s, std::string_view substr) {
  size_t pos = s.rfind(substr);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

int64_t IndexByte(std::string_view s, char c) {
  size_t pos = s.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

int64_t IndexRune(std::string_view s, char32_t r) {
  if (r < kRuneSelf) return IndexByte(s, static_cast<char>(r));
  if (r == kRuneError) {
    return IndexFunc(s, [](char32_t c) { return c == kRuneError; });
  }
  if (!ValidRune(r)) return -1;
  std::string enc;
  AppendRune(enc, r);
  return Index(s, enc);
}

int64_t IndexAny(std::string_view s, std::string_view chars) {
  if (chars.empty()) return -1;
  if (IsASCII(chars) && IsASCII(s)) {
    size_t pos = s.find_first_of(chars);
    return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
  }
  return IndexFunc(s, [chars](char32_t r) { return IndexRune(chars, r) >= 0; });
}

int64_t Count(std::string_view s, std::string_view substr) {
  if (substr.empty()) return RuneCount(s) + 1;
  int64_t n = 0;
  for (size_t pos = s.find(substr); pos != std::string_view::npos; pos = s.find(substr, pos + substr.size())) {
    ++n;
  }
  return n;
}

std::string Replace(std::string_view s, std::string_view old_s, std::string_view new_s, int64_t n) {
  if (old_s == new_s || n == 0) return std::string(s);
  int64_t m = Count(s, old_s);
  if (m == 0) return std::string(s);
  if (n < 0 || m < n) n = m;
  std::string out;
  out.reserve(s.size() + static_cast<size_t>(n) * new_s.size());
  size_t start = 0;
  for (int64_t i = 0; i < n; ++i) {
    size_t j = start;
    if (old_s.empty()) {
      if (i > 0) j += RuneWidthAt(s, start);
    } else {
      j = s.find(old_s, start);
    }
    out.append(s.substr(start, j - start));
    out.append(new_s);
    start = j + old_s.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view old_s, std::string_view new_s) {
  return Replace(s, old_s, new_s, -1);
}

std::string Repeat(std::string_view s, int64_t count) {
  std::string out;
  if (count <= 0 || s.empty()) return out;
  out.reserve(s.size() * static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) out.append(s);
  return out;
}

CutResult Cut(std::string_view s, std::string_view sep) {
  size_t pos = s.find(sep);
  if (pos == std::string_view::npos) return {s, s.substr(s.size()), false};
  return {s.substr(0, pos), s.substr(pos + sep.size()), true};
}

bool EqualFold(std::string_view s, std::string_view t) {
  size_t i = 0;
  size_t j = 0;
  while (i < s.size() && j < t.size()) {
    auto a = static_cast<uint8_t>(s[i]);
    auto b = static_cast<uint8_t>(t[j]);
    if ((a | b) < kRuneSelf) {
      if (a != b) {
        if ((a | 0x20) != (b | 0x20) || (a | 0x20) < 'a' || (a | 0x20) > 'z') return false;
      }
      ++i;
      ++j;
      continue;
    }
    DecodedRune ra = DecodeRune(s.substr(i));
    DecodedRune rb = DecodeRune(t.substr(j));
    i += static_cast<size_t>(ra.size);
    j += static_cast<size_t>(rb.size);
    if (ra.rune == rb.rune) continue;
    // Simple folding maps every member of a case orbit to one rune.
    if (u_foldCase(static_cast<UChar32>(ra.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(rb.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  return i == s.size() && j == t.size();
}

std::string ToUpper(std::string_view s) {
  if (IsASCII(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
  }
  return MapRunes(s, ToUpperRune);
}

std::string ToLower(std::string_view s) {
  if (IsASCII(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  return MapRunes(s, ToLowerRune);
}

std::string Title(std::string_view s) {
  char32_t prev = ' ';
  return MapRunes(s, [&prev](char32_t r) {
    bool start = IsTitleSeparator(prev);
    prev = r;
    return start ? ToTitleRune(r) : r;
  });
}

}  // namespace pomex::strings
