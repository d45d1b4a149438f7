// HTML character references in titles, decoded the way a browser reads text: numeric references
// and the named references that appear in release names.
#include <map>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "duvo/builder.h"

namespace pomex::duvo {

namespace {

// Windows-1252 readings of the C1 code points, as browsers apply them.
constexpr char32_t kC1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Lookups compare byte for byte, so "Auml" and "auml" are separate entries for the capital and the
// small letter. The map is built at the first call and shared from then on; its keys are views of
// string literals, which live as long as the program.
const std::map<std::string_view, char32_t>& Named() {
  static const std::map<std::string_view, char32_t> names = {
      {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
      {"nbsp", 0xA0},     {"iexcl", 0xA1},    {"cent", 0xA2},     {"pound", 0xA3},    {"curren", 0xA4},
      {"yen", 0xA5},      {"brvbar", 0xA6},   {"sect", 0xA7},     {"uml", 0xA8},      {"copy", 0xA9},
      {"ordf", 0xAA},     {"laquo", 0xAB},    {"not", 0xAC},      {"shy", 0xAD},      {"reg", 0xAE},
      {"macr", 0xAF},     {"deg", 0xB0},      {"plusmn", 0xB1},   {"sup2", 0xB2},     {"sup3", 0xB3},
      {"acute", 0xB4},    {"micro", 0xB5},    {"para", 0xB6},     {"middot", 0xB7},   {"cedil", 0xB8},
      {"sup1", 0xB9},     {"ordm", 0xBA},     {"raquo", 0xBB},    {"frac14", 0xBC},   {"frac12", 0xBD},
      {"frac34", 0xBE},   {"iquest", 0xBF},   {"Agrave", 0xC0},   {"Aacute", 0xC1},   {"Acirc", 0xC2},
      {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},    {"AElig", 0xC6},    {"Ccedil", 0xC7},
      {"Egrave", 0xC8},   {"Eacute", 0xC9},   {"Ecirc", 0xCA},    {"Euml", 0xCB},     {"Igrave", 0xCC},
      {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Iuml", 0xCF},     {"ETH", 0xD0},      {"Ntilde", 0xD1},
      {"Ograve", 0xD2},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Otilde", 0xD5},   {"Ouml", 0xD6},
      {"times", 0xD7},    {"Oslash", 0xD8},   {"Ugrave", 0xD9},   {"Uacute", 0xDA},   {"Ucirc", 0xDB},
      {"Uuml", 0xDC},     {"Yacute", 0xDD},   {"THORN", 0xDE},    {"szlig", 0xDF},    {"agrave", 0xE0},
      {"aacute", 0xE1},   {"acirc", 0xE2},    {"atilde", 0xE3},   {"auml", 0xE4},     {"aring", 0xE5},
      {"aelig", 0xE6},    {"ccedil", 0xE7},   {"egrave", 0xE8},   {"eacute", 0xE9},   {"ecirc", 0xEA},
      {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},   {"icirc", 0xEE},    {"iuml", 0xEF},
      {"eth", 0xF0},      {"ntilde", 0xF1},   {"ograve", 0xF2},   {"oacute", 0xF3},   {"ocirc", 0xF4},
      {"otilde", 0xF5},   {"ouml", 0xF6},     {"divide", 0xF7},   {"oslash", 0xF8},   {"ugrave", 0xF9},
      {"uacute", 0xFA},   {"ucirc", 0xFB},    {"uuml", 0xFC},     {"yacute", 0xFD},   {"thorn", 0xFE},
      {"yuml", 0xFF},     {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},
      {"Yuml", 0x178},    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"ndash", 0x2013},
      {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},
      {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},
      {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},  {"lsaquo", 0x2039}, {"rsaquo", 0x203A},
      {"euro", 0x20AC},   {"trade", 0x2122},  {"larr", 0x2190},   {"rarr", 0x2192},   {"hearts", 0x2665},
      {"star", 0x2606},   {"starf", 0x2605},  {"colon", ':'},     {"comma", ','},     {"period", '.'},
      {"excl", '!'},      {"quest", '?'},     {"num", '#'},       {"dollar", '$'},    {"percnt", '%'},
      {"lpar", '('},      {"rpar", ')'},      {"plus", '+'},      {"sol", '/'},       {"semi", ';'},
      {"equals", '='},    {"commat", '@'},    {"lowbar", '_'},    {"verbar", '|'},    {"ast", '*'},
  };
  return names;
}

// Names that browsers also accept without the closing semicolon.
bool Legacy(std::string_view name) {
  // Each entry must also be a key of Named(), because UnescapeHTML fetches its character with
  // at(), which throws on an absent key. No entry is the start of another one.
  static const std::string_view kLegacy[] = {"amp", "lt", "gt", "quot", "nbsp", "copy", "reg"};
  for (auto l : kLegacy) {
    if (l == name) return true;
  }
  return false;
}

// ASCII only and independent of the locale. The bytes of multi-byte UTF-8 characters fail all
// three ranges, so they end a name.
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Runs once from left to right and does not read its own output again, so "&amp;lt;" becomes
// "&lt;" and not "<". A "&" that starts no reference is kept, and the text after it is read as
// usual.
std::string UnescapeHTML(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      bool hex = false;
      if (j < s.size() && (s[j] == 'x' || s[j] == 'X')) {
        hex = true;
        ++j;
      }
      const size_t digitsStart = j;
      uint32_t value = 0;
      bool overflow = false;
      while (j < s.size()) {
        const char c = s[j];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        // Before the first overflow value is at most 0x10FFFF, so the step that exceeds it still
        // fits in 32 bits and is noticed. Further digits may wrap value round to a small number,
        // which is why the flag stays set; the loop goes on so that all digits are consumed.
        if (value > 0x10FFFF) overflow = true;
        ++j;
      }
      // No digits, as in "&#;" or "&#xyz": only the "&" goes out here and the rest follows as
      // plain text.
      if (j == digitsStart) {
        out += '&';
        ++i;
        continue;
      }
      // The semicolon is optional for numbers: "&#65" and "&#65;" both give "A".
      if (j < s.size() && s[j] == ';') ++j;
      char32_t r = overflow ? strings::kRuneError : value;
      // "&#150;" is 0x96, so it reads index 22 of the table and gives 0x2013, an en dash. Zero,
      // surrogates and values past the Unicode range become the error rune.
      if (r >= 0x80 && r <= 0x9F) r = kC1[r - 0x80];
      else if (r == 0 || (r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = strings::kRuneError;
      strings::AppendRune(out, r);
      i = j;
      continue;
    }
    while (j < s.size() && IsAlnum(s[j])) ++j;
    const std::string_view name = s.substr(i + 1, j - i - 1);
    const auto& names = Named();
    auto it = names.find(name);
    // Names outside the legacy list need their semicolon: "&eacute" without one falls through to
    // the loop below, matches nothing there and stays text.
    if (it != names.end() && j < s.size() && s[j] == ';') {
      strings::AppendRune(out, it->second);
      i = j + 1;
      continue;
    }
    // The longest legacy name at the start, without a semicolon.
    bool done = false;
    // Lengths are tried downwards, so for "&copy2020" the name is "copy2020" and the hit comes at
    // four bytes, leaving "2020" as text. A name of fewer than two bytes skips the loop.
    for (size_t len = std::min<size_t>(name.size(), 6); len >= 2; --len) {
      if (Legacy(name.substr(0, len))) {
        strings::AppendRune(out, names.at(name.substr(0, len)));
        i += 1 + len;
        done = true;
        break;
      }
    }
    if (!done) {
      out += '&';
      ++i;
    }
  }
  return out;
}

}  // namespace pomex::duvo
