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

// One written unit: how many bytes of the text it takes and the code point it reads as.
struct Unit {
  size_t len = 1;
  bool tag = false;
  bool decoded = false;  // cp holds a code point; otherwise the unit is its own bytes
  bool byte = false;     // a percent or "\x" escape: cp is one byte, whatever encoding it belongs to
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
    u = Unit{j - i, false, true, false, cp};
    return true;
  }
  const size_t name_at = j;
  while (j < s.size() && j - name_at <= kMaxEntityNameBytes && IsLetter(s[j])) ++j;
  if (j == name_at || j >= s.size() || s[j] != ';') return false;
  const std::string_view name = s.substr(name_at, j - name_at);
  for (const auto& [entity, cp] : kNamedEntities) {
    if (entity == name) {
      u = Unit{j + 1 - i, false, true, false, cp};
      return true;
    }
  }
  return false;
}

int HexPair(std::string_view s, size_t at) {
  if (at + 2 > s.size()) return -1;
  const int a = HexValue(s[at]), b = HexValue(s[at + 1]);
  return a < 0 || b < 0 ? -1 : a * 16 + b;
}

// "\uXXXX" (a surrogate pair read as one), a one-letter JSON escape or, in a joined view, a
// JavaScript "\xHH" at i.
bool ReadBackslashEscape(std::string_view s, size_t i, bool joined, Unit& u) {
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
  auto one = [&u](char32_t cp) {
    u = Unit{2, false, true, false, cp};
    return true;
  };
  switch (c) {
    case '"': case '\\': case '/': case '\'': return one(static_cast<char32_t>(c));
    case 'n': return one('\n');
    case 'r': return one('\r');
    case 't': return one('\t');
    case 'f': return one('\f');
    case 'b': return one('\b');
    case 'x': {
      const int v = joined ? HexPair(s, i + 2) : -1;
      if (v <= 0) return false;
      u = Unit{4, false, true, true, static_cast<char32_t>(v)};
      return true;
    }
    case 'u': {
      uint32_t hi = 0;
      if (!four(i + 2, hi)) return false;
      if (hi >= 0xD800 && hi <= 0xDBFF) {
        uint32_t lo = 0;
        if (i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' && four(i + 8, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
          u = Unit{12, false, true, false, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00)};
          return true;
        }
        return false;
      }
      if (hi == 0 || (hi >= 0xDC00 && hi <= 0xDFFF)) return false;
      u = Unit{6, false, true, false, hi};
      return true;
    }
    default:
      return false;
  }
}

// A percent escape at i: in a key-word view only those of ":" and "=", which a query writes for
// a separator; in a joined view any, and in the twice-decoding view "%25" before two hexadecimal
// digits as the byte those stand for.
bool ReadPercentEscape(std::string_view s, size_t i, ViewKind kind, Unit& u) {
  const int v = HexPair(s, i + 1);
  if (v < 0) return false;
  if (kind == ViewKind::kWords) {
    if (v != ':' && v != '=') return false;
    u = Unit{3, false, true, true, static_cast<char32_t>(v)};
    return true;
  }
  if (kind == ViewKind::kJoinedTwice && v == '%' && i + 5 <= s.size()) {
    if (const int twice = HexPair(s, i + 3); twice >= 0) {
      u = Unit{5, false, true, true, static_cast<char32_t>(twice)};
      return true;
    }
  }
  u = Unit{3, false, true, true, static_cast<char32_t>(v)};
  return true;
}

size_t AppendUTF8(char* out, char32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The bytes that may begin a unit other than themselves, or change the joined views' state.
constexpr std::array<bool, 256> kWordsSpecial = ByteSet("<&\\%");
constexpr std::array<bool, 256> kJoinedSpecial = ByteSet("<&\\%+ \t\n\r\f\v\xC2?=#\"'>");

// What one step of a walk hands its sink: text [at, at + len) reads as the view bytes [view,
// view + view_len). A plain step reads as itself; cp is the code point a decoded unit stands for.
struct Step {
  size_t at = 0;
  size_t len = 0;
  const char* view = nullptr;
  size_t view_len = 0;
  bool plain = true;
  bool decoded = false;
  char32_t cp = 0;
};

// Walks text unit by unit, handing each step of its view to sink, which returns false to stop.
// One walk serves building a view, telling whether it differs and mapping spans back, so the
// three can never disagree.
template <class Sink>
void Walk(std::string_view text, ViewKind kind, Sink&& sink) {
  const bool joined = kind != ViewKind::kWords;
  const auto& special = joined ? kJoinedSpecial : kWordsSpecial;
  bool in_query = false;        // "+" reads as a blank
  bool after_line_end = false;  // blanks are the indent of a wrapped line
  char buf[4];
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!special[c]) {
      size_t end = i + 1;
      while (end < n && !special[static_cast<unsigned char>(text[end])]) ++end;
      after_line_end = false;
      if (!sink(Step{i, end - i, text.data() + i, end - i})) return;
      i = end;
      continue;
    }
    Unit u;
    bool unit = false;
    if (c == '<') {
      if (const size_t end = TagEnd(text, i); end > 0) u = Unit{end - i, true, false, false, 0}, unit = true;
    } else if (c == '&') {
      unit = ReadEntity(text, i, u);
    } else if (c == '%') {
      unit = ReadPercentEscape(text, i, kind, u);
    } else if (c == '\\') {
      unit = ReadBackslashEscape(text, i, joined, u);
    } else if (joined && c == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      u = Unit{2, false, true, false, 0xA0}, unit = true;
    }
    Step step{i, unit ? u.len : 1};
    if (!unit) {
      // A byte that reads as itself, or a blank, a line end or a "+" of a joined view.
      step.view = text.data() + i;
      step.view_len = 1;
      if (joined) {
        if (c == '\n' || c == '\r') {
          step.view_len = 0, step.plain = false, after_line_end = true, in_query = false;
        } else if (IsBlank(c) || (c == '+' && in_query)) {
          // A blank ends a query; a "+" that reads as one does not.
          step.plain = false, in_query = c == '+';
          step.view = " ";
          step.view_len = after_line_end ? 0 : 1;
        } else {
          after_line_end = false;
          if (c == '?' || c == '=') in_query = true;
          if (c == '#' || c == '"' || c == '\'' || c == '>') in_query = false;
        }
      }
    } else if (u.tag) {
      step.plain = false;
      step.view = " ";
      step.view_len = joined ? 0 : 1;
    } else {
      step.plain = false;
      step.decoded = true;
      step.cp = u.cp;
      step.view = buf;
      if (joined && (u.cp == '\n' || u.cp == '\r')) {
        step.view_len = 0, after_line_end = true, in_query = false;
      } else if (IsBlank(u.cp)) {
        buf[0] = ' ';
        step.view_len = joined && after_line_end ? 0 : 1;
        in_query = false;
      } else {
        after_line_end = false;
        if (u.byte) {
          buf[0] = static_cast<char>(u.cp);
          step.view_len = 1;
        } else {
          step.view_len = AppendUTF8(buf, u.cp);
        }
      }
    }
    if (!sink(step)) return;
    i += step.len;
  }
}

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
  bool differs = false;
  Walk(text, kind, [&](const Step& s) {
    if (s.plain) return true;
    // "&amp;", "\u0026" and "\/" (what JSON and HTML write for a query) change no word.
    if (kind == ViewKind::kWords && s.decoded && (s.cp == '&' || s.cp == '/' || s.cp == '\\')) return true;
    if (s.view_len == s.len && std::string_view(s.view, s.view_len) == text.substr(s.at, s.len)) return true;
    differs = true;
    return false;
  });
  return differs;
}

bool HoldsTwiceEscaped(std::string_view text) {
  for (size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    if (HexPair(text, i + 1) == '%' && HexPair(text, i + 3) >= 0) return true;
  }
  return false;
}

std::string BuildView(std::string_view text, ViewKind kind) {
  std::string out;
  out.reserve(text.size());
  Walk(text, kind, [&out](const Step& s) {
    out.append(s.view, s.view_len);
    return true;
  });
  return out;
}

std::string JoinedForm(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool after_line_end = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const bool nbsp = c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xA0;
    if (c == '\n' || c == '\r') {
      after_line_end = true;
    } else if (IsBlank(c) || nbsp) {
      if (!after_line_end) out += ' ';
      if (nbsp) ++i;
    } else {
      after_line_end = false;
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Reserve(std::string& out, size_t need, size_t done, size_t total) {
  if (need <= out.capacity()) return;
  const double rate = static_cast<double>(need) / static_cast<double>(std::max<size_t>(done, 1));
  const size_t rest = total - std::min(done, total);
  const size_t estimate = need + static_cast<size_t>(rate * static_cast<double>(rest)) + total / 32 + 64;
  std::string grown;
  grown.reserve(estimate);
  grown.append(out);
  out.swap(grown);
}

bool ReplaceSpans(std::string& text, const std::vector<ViewSpan>& spans, std::string_view replacement) {
  if (spans.empty()) return false;
  std::string out;
  out.reserve(text.size());
  size_t last = 0;
  for (const ViewSpan& sp : spans) {
    Reserve(out, out.size() + (sp.start - last) + replacement.size(), sp.start, text.size());
    out.append(text, last, sp.start - last);
    out += replacement;
    last = sp.end;
  }
  out.append(text, last, std::string::npos);
  text.swap(out);
  return true;
}

std::string ReplaceViewSpans(std::string_view text, ViewKind kind, const std::vector<ViewSpan>& spans,
                             std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  size_t last = 0;  // text copied or replaced up to here
  size_t next = 0;  // the span being mapped
  size_t from = 0;
  bool open = false;  // its start is mapped, its end not yet
  size_t v = 0;       // view offset of the step
  auto emit = [&](size_t to) {
    if (from < last) {
      // The span begins inside a unit the one before already replaced.
      last = std::max(last, to);
      return;
    }
    Reserve(out, out.size() + (from - last) + replacement.size(), from, text.size());
    out.append(text, last, from - last);
    out += replacement;
    last = to;
  };
  Walk(text, kind, [&](const Step& s) {
    const size_t v_end = v + s.view_len;
    while (next < spans.size()) {
      const ViewSpan& span = spans[next];
      if (span.start >= span.end) {
        ++next;
        continue;
      }
      if (!open) {
        if (span.start >= v_end) break;
        from = s.plain ? s.at + (span.start - v) : s.at;
        open = true;
      }
      if (span.end > v_end) break;
      emit(s.plain ? s.at + (span.end - v) : s.at + s.len);
      open = false;
      ++next;
    }
    v = v_end;
    return next < spans.size();
  });
  if (open) emit(text.size());
  out.append(text, last, std::string_view::npos);
  return out;
}

}  // namespace pomex::redaction::internal
