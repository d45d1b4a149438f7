#include "redaction/text_view.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace pomex::redaction::internal {

namespace {

// The named entities a page writes for punctuation and blanks; a letter written as an entity is
// as likely numeric.
constexpr std::pair<std::string_view, char32_t> kNamedEntities[] = {
    {"amp", '&'},     {"lt", '<'},      {"gt", '>'},     {"quot", '"'},   {"apos", '\''},  {"nbsp", 0xA0},
    {"colon", ':'},   {"equals", '='},  {"sol", '/'},    {"bsol", '\\'},  {"lowbar", '_'}, {"hyphen", '-'},
    {"dash", '-'},    {"period", '.'},  {"comma", ','},  {"semi", ';'},   {"num", '#'},    {"commat", '@'},
    {"excl", '!'},    {"quest", '?'},   {"lpar", '('},   {"rpar", ')'},   {"lsqb", '['},   {"rsqb", ']'},
    {"lbrack", '['},  {"rbrack", ']'},  {"lcub", '{'},   {"rcub", '}'},   {"lbrace", '{'}, {"rbrace", '}'},
    {"verbar", '|'},  {"vert", '|'},    {"plus", '+'},   {"ast", '*'},    {"percnt", '%'}, {"dollar", '$'},
    {"Hat", '^'},     {"grave", '`'},   {"tilde", '~'},  {"Tab", '\t'},   {"NewLine", '\n'},
};
constexpr size_t kMaxEntityNameBytes = 8;
constexpr size_t kMaxEntityDigits = 8;

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One written unit: how many bytes of the text it takes and the code point or bytes it reads as.
struct Unit {
  size_t len = 1;
  bool tag = false;
  bool decoded = false;  // cp holds a code point; otherwise the unit is its own bytes
  char32_t cp = 0;
};

// The end of a tag opening at i ("<" and a letter, "/", "!" or "?"), or 0.
size_t TagEnd(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return 0;
  const char next = s[i + 1];
  if (!IsLetter(next) && next != '/' && next != '!' && next != '?') return 0;
  const size_t limit = std::min(s.size(), i + kMaxViewTagBytes);
  for (size_t j = i + 1; j < limit; ++j) {
    if (s[j] == '>') return j + 1;
    if (s[j] == '<') return 0;
  }
  return 0;
}

// "&name;", "&#N;" or "&#xH;" at i; the semicolon may be missing after a number.
bool ReadEntity(std::string_view s, size_t i, Unit& u) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    const size_t digits_at = j;
    uint32_t cp = 0;
    while (j < s.size() && j - digits_at < kMaxEntityDigits) {
      const int v = hex ? HexValue(s[j]) : (IsDigit(s[j]) ? s[j] - '0' : -1);
      if (v < 0) break;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      ++j;
    }
    if (j == digits_at || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (j < s.size() && s[j] == ';') ++j;
    u = Unit{j - i, false, true, cp};
    return true;
  }
  const size_t name_at = j;
  while (j < s.size() && j - name_at <= kMaxEntityNameBytes && IsLetter(s[j])) ++j;
  if (j == name_at || j >= s.size() || s[j] != ';') return false;
  const std::string_view name = s.substr(name_at, j - name_at);
  for (const auto& [entity, cp] : kNamedEntities) {
    if (entity == name) {
      u = Unit{j + 1 - i, false, true, cp};
      return true;
    }
  }
  return false;
}

// "\uXXXX" (a surrogate pair read as one) or a one-letter JSON escape at i.
bool ReadJSONEscape(std::string_view s, size_t i, Unit& u) {
  if (i + 1 >= s.size()) return false;
  const char c = s[i + 1];
  auto four = [&](size_t at, uint32_t& out) {
    if (at + 4 > s.size()) return false;
    out = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const int v = HexValue(s[k]);
      if (v < 0) return false;
      out = out * 16 + static_cast<uint32_t>(v);
    }
    return true;
  };
  switch (c) {
    case '"': case '\\': case '/': case '\'': u = Unit{2, false, true, static_cast<char32_t>(c)}; return true;
    case 'n': u = Unit{2, false, true, '\n'}; return true;
    case 'r': u = Unit{2, false, true, '\r'}; return true;
    case 't': u = Unit{2, false, true, '\t'}; return true;
    case 'f': u = Unit{2, false, true, '\f'}; return true;
    case 'b': u = Unit{2, false, true, '\b'}; return true;
    case 'u': {
      uint32_t hi = 0;
      if (!four(i + 2, hi)) return false;
      if (hi >= 0xD800 && hi <= 0xDBFF) {
        uint32_t lo = 0;
        if (i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' && four(i + 8, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
          u = Unit{12, false, true, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00)};
          return true;
        }
        return false;
      }
      if (hi == 0 || (hi >= 0xDC00 && hi <= 0xDFFF)) return false;
      u = Unit{6, false, true, hi};
      return true;
    }
    default:
      return false;
  }
}

Unit ReadUnit(std::string_view s, size_t i, ViewKind kind) {
  Unit u;
  const char c = s[i];
  if (c == '<') {
    if (const size_t end = TagEnd(s, i); end > 0) return Unit{end - i, true, false, 0};
  } else if (c == '&') {
    if (ReadEntity(s, i, u)) return u;
  } else if (kind == ViewKind::kJoined && c == '%' && i + 2 < s.size()) {
    const int a = HexValue(s[i + 1]), b = HexValue(s[i + 2]);
    if (a >= 0 && b >= 0) return Unit{3, false, true, static_cast<char32_t>(a * 16 + b)};
  } else if (c == '\\') {
    if (ReadJSONEscape(s, i, u)) return u;
  } else if (kind == ViewKind::kJoined && static_cast<unsigned char>(c) == 0xC2 && i + 1 < s.size() &&
             static_cast<unsigned char>(s[i + 1]) == 0xA0) {
    return Unit{2, false, true, 0xA0};
  }
  return Unit{1, false, false, 0};
}

// The bytes a unit reads as in the view.
void AppendUnit(std::string& out, std::string_view s, size_t i, const Unit& u, ViewKind kind) {
  if (u.tag) {
    if (kind == ViewKind::kWords) out += ' ';
    return;
  }
  if (!u.decoded) {
    const char c = s[i];
    if (kind == ViewKind::kJoined && (IsBlank(static_cast<unsigned char>(c)) || c == '+')) return;
    out += c;
    return;
  }
  const char32_t cp = u.cp;
  if (IsBlank(cp) || (kind == ViewKind::kJoined && cp == '+')) {
    if (kind == ViewKind::kWords) out += ' ';
    return;
  }
  // A percent escape stands for one byte, whatever encoding it belongs to.
  if (cp < 0x80 || (kind == ViewKind::kJoined && u.len == 3 && s[i] == '%')) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The bytes that may begin a unit other than themselves in each kind of view.
constexpr std::array<bool, 256> kWordsSpecial = ByteSet("<&\\");
constexpr std::array<bool, 256> kJoinedSpecial = ByteSet("<&\\%+ \t\n\r\f\v\xC2");

}  // namespace

bool DecodeEntityAt(std::string_view text, size_t i, char32_t& cp, size_t& len) {
  if (i >= text.size() || text[i] != '&') return false;
  Unit u;
  if (!ReadEntity(text, i, u)) return false;
  cp = u.cp;
  len = u.len;
  return true;
}

bool ViewDiffers(std::string_view text, ViewKind kind) {
  const auto& special = kind == ViewKind::kJoined ? kJoinedSpecial : kWordsSpecial;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!special[static_cast<unsigned char>(c)]) continue;
    if (kind == ViewKind::kJoined && (IsBlank(static_cast<unsigned char>(c)) || c == '+')) return true;
    const Unit u = ReadUnit(text, i, kind);
    if (u.tag) return true;
    // "&amp;", "\u0026" and "\/" (what JSON and HTML write for a query) change no word.
    if (u.decoded && (kind == ViewKind::kJoined || (u.cp != '&' && u.cp != '/' && u.cp != '\\'))) return true;
  }
  return false;
}

std::string BuildView(std::string_view text, ViewKind kind, ViewMap* map) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    if (map != nullptr) {
      map->start.clear();
      map->end.clear();
    }
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  if (map != nullptr) {
    map->start.clear();
    map->end.clear();
    map->start.reserve(text.size());
    map->end.reserve(text.size());
  }
  const auto& special = kind == ViewKind::kJoined ? kJoinedSpecial : kWordsSpecial;
  size_t i = 0;
  while (i < text.size()) {
    if (map == nullptr && !special[static_cast<unsigned char>(text[i])]) {
      // A run of bytes that read as themselves, copied at once.
      size_t end = i + 1;
      while (end < text.size() && !special[static_cast<unsigned char>(text[end])]) ++end;
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    const Unit u = ReadUnit(text, i, kind);
    const size_t before = out.size();
    AppendUnit(out, text, i, u, kind);
    if (map != nullptr) {
      for (size_t k = before; k < out.size(); ++k) {
        map->start.push_back(static_cast<uint32_t>(i));
        map->end.push_back(static_cast<uint32_t>(i + u.len));
      }
    }
    i += u.len;
  }
  return out;
}

std::string JoinedForm(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (IsBlank(c) || c == '+') continue;
    if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xA0) {
      ++i;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string ReplaceViewSpans(std::string_view text, const ViewMap& map, const std::vector<ViewSpan>& spans,
                             std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  size_t last = 0;
  for (const ViewSpan& span : spans) {
    if (span.start >= span.end || span.end > map.start.size()) continue;
    const size_t from = map.start[span.start];
    const size_t to = map.end[span.end - 1];
    if (from < last) {
      // The span begins inside a unit the one before already replaced.
      last = std::max(last, to);
      continue;
    }
    out.append(text, last, from - last);
    out += replacement;
    last = to;
  }
  out.append(text, last, std::string_view::npos);
  return out;
}

}  // namespace pomex::redaction::internal
