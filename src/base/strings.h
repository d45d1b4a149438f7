// String helpers with Go's strings, unicode and utf8 semantics: strings are UTF-8 bytes, invalid
// bytes decode as U+FFFD one byte at a time, and case mapping and white space follow Unicode.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::strings {

// Functions returning std::string_view return a view into their argument: keep the argument alive.

inline constexpr char32_t kRuneError = U'\uFFFD';
inline constexpr char32_t kMaxRune = U'\U0010FFFF';
inline constexpr char32_t kRuneSelf = 0x80;
inline constexpr int kUTFMax = 4;

struct DecodedRune {
  char32_t rune = kRuneError;
  int size = 0;
};

// The first rune of s and its width; (U+FFFD, 1) for an invalid or truncated sequence, (U+FFFD, 0)
// for an empty string (utf8.DecodeRuneInString).
DecodedRune DecodeRune(std::string_view s);
// The last rune of s and its width, with DecodeRune's conventions.
DecodedRune DecodeLastRune(std::string_view s);
// Appends the UTF-8 encoding of r; an invalid rune (surrogate, out of range) appends U+FFFD.
void AppendRune(std::string& out, char32_t r);
// The encoded width of r, or -1 when r is not a valid rune.
int RuneLen(char32_t r);
bool ValidRune(char32_t r);
bool ValidUTF8(std::string_view s);
// The number of runes; each invalid byte counts as one.
int64_t RuneCount(std::string_view s);
// s with each run of invalid bytes replaced by replacement.
std::string ToValidUTF8(std::string_view s, std::string_view replacement);

// Rune classes and mappings as Go's unicode package has them.
bool IsSpace(char32_t r);
bool IsPrint(char32_t r);
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);
char32_t ToUpperRune(char32_t r);
char32_t ToLowerRune(char32_t r);
char32_t ToTitleRune(char32_t r);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
std::string_view TrimPrefix(std::string_view s, std::string_view prefix);
std::string_view TrimSuffix(std::string_view s, std::string_view suffix);
// Trims leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);
// Trims the runes in cutset from both ends (from one end for TrimLeft/TrimRight).
std::string_view Trim(std::string_view s, std::string_view cutset);
std::string_view TrimLeft(std::string_view s, std::string_view cutset);
std::string_view TrimRight(std::string_view s, std::string_view cutset);

// The byte index of the first rune satisfying f, or -1.
template <class F>
int64_t IndexFunc(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s.substr(i));
    if (f(d.rune)) return static_cast<int64_t>(i);
    i += static_cast<size_t>(d.size);
  }
  return -1;
}

template <class F>
std::string_view TrimLeftFunc(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune d = DecodeRune(s.substr(i));
    if (!f(d.rune)) break;
    i += static_cast<size_t>(d.size);
  }
  return s.substr(i);
}

template <class F>
std::string_view TrimRightFunc(std::string_view s, F&& f) {
  while (!s.empty()) {
    DecodedRune d = DecodeLastRune(s);
    if (!f(d.rune)) break;
    s.remove_suffix(static_cast<size_t>(d.size));
  }
  return s;
}

template <class F>
std::string_view TrimFunc(std::string_view s, F&& f) {
  return TrimRightFunc(TrimLeftFunc(s, f), f);
}

// Splits s around each run of runes satisfying f; no empty fields.
template <class F>
std::vector<std::string> FieldsFunc(std::string_view s, F&& f) {
  std::vector<std::string> out;
  size_t start = 0;
  bool in_field = false;
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s.substr(i));
    if (f(d.rune)) {
      if (in_field) out.emplace_back(s.substr(start, i - start));
      in_field = false;
    } else if (!in_field) {
      in_field = true;
      start = i;
    }
    i += static_cast<size_t>(d.size);
  }
  if (in_field) out.emplace_back(s.substr(start));
  return out;
}

// Splits s around each run of Unicode white space.
std::vector<std::string> Fields(std::string_view s);
// Go's Split: an empty sep splits after each rune; Split("", ",") is {""}.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// At most n parts (the last holds the rest); n == 0 gives none, n < 0 all.
std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int64_t n);

// Joins any range of string-like elements.
template <class Range>
std::string Join(const Range& elems, std::string_view sep) {
  std::string out;
  size_t total = 0;
  size_t count = 0;
  for (const auto& e : elems) {
    total += std::string_view(e).size();
    ++count;
  }
  if (count > 1) total += sep.size() * (count - 1);
  out.reserve(total);
  bool first = true;
  for (const auto& e : elems) {
    if (!first) out.append(sep);
    first = false;
    out.append(std::string_view(e));
  }
  return out;
}
inline std::string Join(std::initializer_list<std::string_view> elems, std::string_view sep) {
  return Join<std::initializer_list<std::string_view>>(elems, sep);
}

bool Contains(std::string_view s, std::string_view substr);
// Whether s holds any rune of chars.
bool ContainsAny(std::string_view s, std::string_view chars);
// U+FFFD also matches an invalid byte, as in Go.
bool ContainsRune(std::string_view s, char32_t r);
// Byte indexes, -1 when absent. Index of "" is 0, LastIndex of "" is len(s).
int64_t Index(std::string_view s, std::string_view substr);
int64_t LastIndex(std::string_view s, std::string_view substr);
int64_t IndexByte(std::string_view s, char c);
int64_t IndexRune(std::string_view s, char32_t r);
// The index of the first rune of s that is in chars.
int64_t IndexAny(std::string_view s, std::string_view chars);
// Non-overlapping occurrences; Count(s, "") is RuneCount(s) + 1.
int64_t Count(std::string_view s, std::string_view substr);

// Replaces the first n occurrences of old_s (all when n < 0). An empty old_s matches at the start
// and after each rune.
std::string Replace(std::string_view s, std::string_view old_s, std::string_view new_s, int64_t n);
std::string ReplaceAll(std::string_view s, std::string_view old_s, std::string_view new_s);
// count copies of s; empty for count <= 0.
std::string Repeat(std::string_view s, int64_t count);

struct CutResult {
  std::string_view before;
  std::string_view after;
  bool found = false;
};
// Splits s around the first sep: {before, after, true}, or {s, "", false}.
CutResult Cut(std::string_view s, std::string_view sep);

// Equal under Unicode simple case folding ("Go" == "GO", "k" == "\u212a", but "ß" != "ss").
bool EqualFold(std::string_view s, std::string_view t);
// Per-rune simple mappings; invalid bytes become U+FFFD.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
// Title-cases the first letter of each word (Go's strings.Title).
std::string Title(std::string_view s);

}  // namespace pomex::strings
