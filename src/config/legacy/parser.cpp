/*
 * Finds the assignment to "config" in a script's text and reads the dictionary literal after it
 * into a generic tree. ParseLegacyConfig gets the text from the opening brace through
 * extractConfigDict, runs Parser over it and picks out the three sections. Parser moves a single
 * position forward through the text: parseValue looks at the next character and hands over to a
 * function for that kind of value, and the container functions call parseValue again for their
 * contents. Reading stops at the matching closing brace, so later script text has no effect.
 */
#include "config/legacy/parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::config::legacy {
namespace {

using Value = json::Value;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Holds a view, not a copy, so the text must outlive the parser. Each parse function leaves pos_
// just past the value it read; error positions count bytes from the start of that view, which for
// ParseLegacyConfig is the opening brace.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  Result<Value> parseValue() {
    ++depth_;
    // Lowers the depth on every return path, including errors, so siblings do not add up; only
    // real nesting counts.
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    // Depth 64 is still accepted. The outer dictionary and the innermost scalar each take a level,
    // which leaves room for 62 nested lists around a number.
    if (depth_ > kMaxNestingDepth) return Unexpected(Errorf("nesting depth exceeds %d", kMaxNestingDepth));
    int c = peek();
    if (c < 0) return Unexpected(errors::New("unexpected end of input"));
    switch (c) {
      case '"':
      case '\'':
        return parseString();
      case '(':
        return parseSeq('(', ')', "tuple");
      case '[':
        return parseSeq('[', ']', "list");
      case '{':
        return parseDict();
      default:
        return parseScalar();
    }
  }

 private:
  void skip() {
    while (pos_ < in_.size()) {
      if (IsSpace(in_[pos_])) {
        ++pos_;
      } else if (in_[pos_] == '#') {
        while (pos_ < in_.size() && in_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // The cast keeps bytes above 127 positive, so none of them can be mistaken for the -1 that marks
  // the end.
  int peek() {
    skip();
    return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1;
  }

  Status expect(char c) {
    skip();
    if (pos_ >= in_.size()) return Unexpected(Errorf("expected '%c' but reached end of input", c));
    if (in_[pos_] != c) {
      return Unexpected(Errorf("expected '%c' but got '%c' at position %d", c, in_[pos_], static_cast<int64_t>(pos_)));
    }
    ++pos_;
    return {};
  }

  // After a comma the loop looks for the closing brace first, which is why a trailing comma is
  // accepted. A missing comma is an error.
  Result<Value> parseDict() {
    POMEX_RETURN_IF_ERROR(expect('{'));
    Value out = Value::object();
    for (;;) {
      int c = peek();
      if (c < 0) return Unexpected(errors::New("unterminated dict"));
      if (c == '}') {
        ++pos_;
        return out;
      }
      auto key = parseValue();
      if (!key) return Unexpected(Errorf("dict key: %w", key.error()));
      // Keys may be any value and are stored as text: True becomes "true" and 1 becomes "1".
      const std::string name = DefaultText(*key);
      POMEX_RETURN_IF_ERROR(expect(':'));
      auto value = parseValue();
      if (!value) return Unexpected(Errorf("dict value for key %q: %w", name, value.error()));
      // A repeated key replaces the earlier value, including keys that differ in type but share a
      // text form, such as 1 and '1'.
      out[name] = std::move(*value);
      c = peek();
      if (c < 0) return Unexpected(errors::New("unterminated dict"));
      if (c == ',') {
        ++pos_;
      } else if (c != '}') {
        return Unexpected(Errorf("expected ',' or '}' in dict at position %d", static_cast<int64_t>(pos_)));
      }
    }
  }

  // Tuples and lists both become arrays, so (1, 2,) and [1, 2] give the same result, and a
  // parenthesised single value becomes an array of one.
  Result<Value> parseSeq(char open, char close, std::string_view kind) {
    POMEX_RETURN_IF_ERROR(expect(open));
    Value out = Value::array();
    for (;;) {
      int c = peek();
      if (c < 0) return Unexpected(Errorf("unterminated %s", kind));
      if (c == close) {
        ++pos_;
        return out;
      }
      auto item = parseValue();
      if (!item) return Unexpected(Errorf("%s element: %w", kind, item.error()));
      out.push_back(std::move(*item));
      c = peek();
      if (c < 0) return Unexpected(Errorf("unterminated %s", kind));
      if (c == ',') {
        ++pos_;
      } else if (c != close) {
        return Unexpected(Errorf("expected ',' or '%c' in %s at position %d", close, kind, static_cast<int64_t>(pos_)));
      }
    }
  }

  Result<Value> parseString() {
    skip();
    if (pos_ >= in_.size()) return Unexpected(errors::New("expected string but reached end of input"));
    const char quote = in_[pos_];
    if (quote != '"' && quote != '\'') return Unexpected(Errorf("expected quote but got '%c'", quote));
    // Must be tested before the ordinary string, which would read the first two quotes as an empty
    // string. Plain '' does not match, as no third quote follows.
    if (pos_ + 2 < in_.size() && in_[pos_ + 1] == quote && in_[pos_ + 2] == quote) return parseTripleQuotedString(quote);
    ++pos_;
    std::string out;
    while (pos_ < in_.size()) {
      char c = in_[pos_++];
      if (c == quote) return Value(out);
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= in_.size()) return Unexpected(errors::New("unterminated string escape"));
      char e = in_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\'': out.push_back('\''); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default:
          // An unknown escape keeps its backslash, so \d stays as two characters.
          out.push_back('\\');
          out.push_back(e);
      }
    }
    return Unexpected(errors::New("unterminated string"));
  }

  // The text is taken as it stands, without escape handling: a backslash followed by n remains two
  // characters, and real line breaks are kept. It ends at the next run of three matching quotes.
  Result<Value> parseTripleQuotedString(char quote) {
    pos_ += 3;
    const std::string end(3, quote);
    size_t close = in_.find(end, pos_);
    if (close == std::string_view::npos) return Unexpected(errors::New("unterminated triple-quoted string"));
    std::string out(in_.substr(pos_, close - pos_));
    pos_ = close + 3;
    return Value(out);
  }

  Result<Value> parseScalar() {
    skip();
    if (pos_ >= in_.size()) return Unexpected(errors::New("expected scalar but reached end of input"));
    const size_t start = pos_;
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c == ',' || c == '}' || c == ']' || c == ')' || c == ':' || c == '#' || IsSpace(c)) break;
      ++pos_;
    }
    const std::string token(strings::TrimSpace(in_.substr(start, pos_ - start)));
    // Reached when a delimiter stands where a value should be, as in {'a': }.
    if (token.empty()) return Unexpected(Errorf("empty scalar at position %d", static_cast<int64_t>(start)));
    if (token == "None") return Value(nullptr);
    if (token == "True") return Value(true);
    if (token == "False") return Value(false);
    // Integers are tried before floats, so 007 becomes the integer 7. 12345678901234567890 does
    // not fit 64 bits and becomes a float, and 1.5.3 fits neither form and stays text, as does
    // lowercase false.
    if (auto i = ParseInt(token)) return Value(*i);
    if (auto f = ParseFloat(token)) return Value(*f);
    return Value(token);
  }

  // Needs a non-empty token, which parseScalar ensures. A sign alone is no number.
  static std::optional<int64_t> ParseInt(const std::string& t) {
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i >= t.size()) return std::nullopt;
    for (size_t j = i; j < t.size(); ++j) {
      if (t[j] < '0' || t[j] > '9') return std::nullopt;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old value would be
    // misread.
    errno = 0;
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return static_cast<int64_t>(v);
  }

  // Checks the form by hand before strtod, which would also accept hexadecimal and stop quietly at
  // trailing characters. "-2.5e3" passes and gives -2500; "1e" and "." are refused.
  static std::optional<double> ParseFloat(const std::string& t) {
    std::string_view s = t;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    const std::string lower = strings::ToLower(s);
    if (lower == "inf" || lower == "infinity") return t[0] == '-' ? -INFINITY : INFINITY;
    if (lower == "nan") return NAN;
    // Decimal digits with at most one point, then an optional exponent.
    size_t i = 0, digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      size_t exp_digits = 0;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp_digits;
      if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return std::strtod(t.c_str(), nullptr);
  }

  std::string_view in_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// Non-ASCII letters count too, so configé is a different name.
bool ContinuesName(std::string_view rest) {
  if (rest.empty()) return false;
  strings::DecodedRune r = strings::DecodeRune(rest);
  return r.rune == U'_' || strings::IsLetter(r.rune) || strings::IsDigit(r.rune);
}

// Skips blanks and comments from pos; the next byte's offset, or npos at the end.
size_t SkipSpaceAndComments(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    if (IsSpace(text[pos])) {
      ++pos;
    } else if (text[pos] == '#') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
    } else {
      return pos;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// Recursive for lists and objects. Text inside them is not quoted, so the result cannot in general
// be parsed back.
std::string DefaultText(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "<nil>";
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) return FormatFloat(v.get<double>(), 'g', -1, 64);
  if (v.is_array()) {
    std::vector<std::string> parts;
    for (const auto& e : v) parts.push_back(DefaultText(e));
    return "[" + strings::Join(parts, " ") + "]";
  }
  // An object comes out as "map[a:1 b:2]", in the tree's own key order.
  std::vector<std::string> parts;
  for (const auto& [k, e] : v.items()) parts.push_back(k + ":" + DefaultText(e));
  return "map[" + strings::Join(parts, " ") + "]";
}

Result<std::string_view> extractConfigDict(std::string_view text) {
  constexpr std::string_view kName = "config";
  size_t from = 0;
  while (true) {
    size_t at = text.find(kName, from);
    if (at == std::string_view::npos) break;
    // Advanced before the checks, so that every continue below moves on to a later occurrence and
    // the search ends.
    from = at + kName.size();
    size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
    size_t line_start = (at == 0 || line == std::string_view::npos) ? 0 : line + 1;
    if (at == 0) line_start = 0;
    bool indent_only = true;
    // Blanks alone may precede the name on its line, which rules out "# config" and "myconfig" but
    // accepts an indented assignment.
    for (size_t i = line_start; i < at; ++i) {
      if (text[i] != ' ' && text[i] != '\t') indent_only = false;
    }
    if (!indent_only) continue;
    if (ContinuesName(text.substr(from))) continue;
    // Comments and line breaks may stand between the name, the equals sign and the brace. The
    // first assignment that passes all the checks wins.
    size_t eq = SkipSpaceAndComments(text, from);
    if (eq == std::string_view::npos || text[eq] != '=') continue;
    size_t brace = SkipSpaceAndComments(text, eq + 1);
    if (brace == std::string_view::npos || text[brace] != '{') continue;
    return text.substr(brace);
  }
  return Unexpected(errors::New("legacy config: could not find 'config = {' assignment"));
}

Result<Config> ParseLegacyConfig(std::string_view content) {
  POMEX_ASSIGN_OR_RETURN(std::string_view dict, extractConfigDict(content));
  Parser parser(dict);
  auto value = parser.parseValue();
  if (!value) return Unexpected(Errorf("legacy config: %w", value.error()));
  if (!value->is_object()) return Unexpected(errors::New("legacy config: top-level value is not a dictionary"));
  // Sections start as empty objects, so callers can iterate over them without testing for absence.
  Config out{Value::object(), Value::object(), Value::object()};
  for (const auto& [key, v] : value->items()) {
    // A section of another type, such as a list, is ignored and stays empty.
    if (!v.is_object()) continue;
    // Section names match in any letter case. If two spellings of a name occur, the one visited
    // last replaces the other whole; they are not merged.
    const std::string upper = strings::ToUpper(key);
    if (upper == "DEFAULT") out.Default = v;
    else if (upper == "TRACKERS") out.Trackers = v;
    else if (upper == "TORRENT_CLIENTS") out.TorrentClients = v;
  }
  return out;
}

}  // namespace pomex::config::legacy
