#include <algorithm>

#include "base/strings.h"
#include "services/bbcode/entities.h"

namespace pomex::services::bbcode {

namespace {

// Code points 0x80-0x9F in numeric references mean their windows-1252 characters.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const htmlEntity* findEntity(std::string_view name) {
  const htmlEntity* b = htmlEntitiesBegin();
  const htmlEntity* e = htmlEntitiesEnd();
  const htmlEntity* it = std::lower_bound(b, e, name, [](const htmlEntity& x, std::string_view n) { return x.name < n; });
  if (it != e && it->name == name) return it;
  return nullptr;
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the reference at s[0] == '&'; returns the bytes consumed (0: not a reference).
size_t decodeOne(std::string_view s, std::string& out) {
  if (s.size() < 2) return 0;
  if (s[1] == '#') {
    size_t i = 2;
    bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    size_t digits = i;
    uint32_t x = 0;
    while (i < s.size()) {
      int d = hex ? hexValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
      if (d < 0) break;
      x = std::min<uint32_t>(x * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
      ++i;
    }
    if (i == digits) return 0;
    if (i < s.size() && s[i] == ';') ++i;
    char32_t r = x;
    if (x >= 0x80 && x <= 0x9F) {
      r = kWindows1252[x - 0x80];
    } else if (x == 0 || (x >= 0xD800 && x <= 0xDFFF) || x > 0x10FFFF) {
      r = 0xFFFD;
    }
    strings::AppendRune(out, r);
    return i;
  }
  size_t i = 1;
  while (i < s.size() && isAlnum(s[i])) ++i;
  if (i == 1) return 0;
  if (i < s.size() && s[i] == ';') {
    if (const htmlEntity* e = findEntity(s.substr(1, i))) {
      out += e->text;
      return i + 1;
    }
  }
  // Legacy references may stand without ";": take the longest that matches.
  size_t maxLen = std::min(i - 1, htmlEntityLongestBareName());
  for (size_t len = maxLen; len >= 2; --len) {
    if (const htmlEntity* e = findEntity(s.substr(1, len))) {
      out += e->text;
      return len + 1;
    }
  }
  return 0;
}

}  // namespace

std::string DecodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '&') {
      if (size_t n = decodeOne(s.substr(i), out)) {
        i += n;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace pomex::services::bbcode
