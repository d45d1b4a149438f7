// Checks stored settings JSON for object keys that appear twice, which a JSON reader would
// otherwise resolve silently by keeping one of the values.
#include "db/json_names.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <set>
#include <string>

#include "base/format.h"
#include "base/json.h"

namespace pomex::db {
namespace {

// An empty text gives the first error, a text that ends after reading has begun gives the second.
const Error kEOF = errors::New("EOF");
const Error kUnexpectedEOF = errors::New("unexpected EOF");

// Numbers, true, false and null share kOther, since the checks need no more than that such a value
// has ended.
enum class TokenKind { kDelim, kString, kOther };

struct Token {
  TokenKind kind = TokenKind::kOther;
  char delim = 0;
  std::string text;  // decoded, for strings
};

std::string CharText(char c) { return Sprintf("%q", std::string(1, c)); }

// Splits a borrowed text into tokens, so the text must outlive the reader. Commas and colons are
// not tokens: the caller sees them with Peek and steps over them with Skip, while Read rejects
// them.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // The next character that is not white space, or -1 at the end.
  int Peek() {
    SkipSpace();
    // The cast keeps bytes from 0x80 up positive, so none of them can be taken for the -1 of the
    // end.
    return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1;
  }
  // Checks no bounds, so it may follow only a Peek that returned a character.
  void Skip() { ++pos_; }
  bool started() const { return started_; }

  Result<Token> Read() {
    SkipSpace();
    const bool first = !started_;
    started_ = true;
    if (pos_ >= s_.size()) return Unexpected(first ? kEOF : kUnexpectedEOF);
    const char c = s_[pos_];
    Token tok;
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      ++pos_;
      tok.kind = TokenKind::kDelim;
      tok.delim = c;
      return tok;
    }
    if (c == '"') return ReadString();
    size_t end = pos_;
    // Takes the longest run that could be a number or a word, so "12," gives "12" and leaves the
    // comma for the caller.
    while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '-' ||
                               s_[end] == '+' || s_[end] == '.')) {
      ++end;
    }
    const std::string_view word = s_.substr(pos_, end - pos_);
    if (word.empty()) return Unexpected(Invalid(c, "looking for beginning of value"));
    if (word != "true" && word != "false" && word != "null") {
      // The scan also accepts runs such as "1.2.3", so the JSON parser decides what is a number.
      auto parsed = json::Parse(word);
      if (!parsed || !parsed->is_number()) return Unexpected(Invalid(c, "looking for beginning of value"));
    }
    pos_ = end;
    return tok;
  }

  static Error Invalid(char c, std::string_view context) {
    return Errorf("invalid character %s %s", Sprintf("'%c'", static_cast<int64_t>(static_cast<unsigned char>(c))),
                  context);
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  Result<Token> ReadString() {
    size_t i = pos_ + 1;
    while (i < s_.size() && s_[i] != '"') {
      // Steps over the escaped character, so an escaped quote does not end the string. A backslash
      // at the very end moves i past the size, which the check below covers.
      if (s_[i] == '\\') ++i;
      ++i;
    }
    if (i >= s_.size()) return Unexpected(kUnexpectedEOF);
    auto parsed = json::Parse(s_.substr(pos_, i + 1 - pos_));
    if (!parsed) return Unexpected(parsed.error());
    pos_ = i + 1;
    Token tok;
    tok.kind = TokenKind::kString;
    tok.text = parsed->get<std::string>();
    return tok;
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool started_ = false;
};


Status consumeDelim(Reader& r, char delim) {
  auto tok = r.Read();
  if (!tok) return Unexpected(Errorf("read JSON delimiter %s: %w", CharText(delim), tok.error()));
  if (tok->kind != TokenKind::kDelim || tok->delim != delim) {
    return Unexpected(Errorf("expected JSON delimiter %s", CharText(delim)));
  }
  return {};
}

std::string Child(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// Reads exactly one value and calls itself for what is nested in it. The path serves the messages
// alone: key b inside the second element of a is "a[1].b", and the root is empty.
Status validateValue(Reader& r, const std::string& path) {
  auto tok = r.Read();
  if (!tok) return Unexpected(Errorf("read JSON token at %q: %w", path, tok.error()));
  if (tok->kind != TokenKind::kDelim) return {};
  if (tok->delim == ']' || tok->delim == '}') {
    return Unexpected(Errorf("unexpected JSON delimiter %s at %q", CharText(tok->delim), path));
  }
  if (tok->delim == '[') {
    for (int64_t index = 0;; ++index) {
      int c = r.Peek();
      // Either closing character ends the loop, and consumeDelim then tells whether it was the
      // right one: "[1}" fails there.
      if (c == -1 || c == ']' || c == '}') break;
      POMEX_RETURN_IF_ERROR(validateValue(r, Sprintf("%s[%d]", path, index)));
      c = r.Peek();
      if (c == ',') {
        r.Skip();
        // Without this look ahead the top of the loop would take the closing character as a normal
        // end and accept "[1,]".
        if (int n = r.Peek(); n == ']' || n == '}') {
          return Unexpected(Errorf("read JSON token at %q: %w", path,
                                   Reader::Invalid(static_cast<char>(n), "looking for beginning of value")));
        }
      } else if (c != -1 && c != ']' && c != '}') {
        return Unexpected(Errorf("read JSON token at %q: %w", path,
                                 Reader::Invalid(static_cast<char>(c), "after array element")));
      }
    }
    return consumeDelim(r, ']');
  }
  // The set belongs to one object, so the same key may appear again in a nested object or in a
  // sibling.
  std::set<std::string> seen;
  while (true) {
    int c = r.Peek();
    if (c == -1 || c == '}' || c == ']') break;
    auto key = r.Read();
    if (!key) return Unexpected(Errorf("read JSON object key at %q: %w", path, key.error()));
    if (key->kind != TokenKind::kString) return Unexpected(Errorf("invalid JSON object key at %q", path));
    if (seen.contains(key->text)) {
      if (path.empty()) return Unexpected(Errorf("duplicate JSON object key %q", key->text));
      return Unexpected(Errorf("duplicate JSON object key %q at %q", key->text, path));
    }
    seen.insert(key->text);
    const std::string child = Child(path, key->text);
    c = r.Peek();
    if (c != ':') {
      Error cause = c == -1 ? kUnexpectedEOF : Reader::Invalid(static_cast<char>(c), "after object key");
      return Unexpected(Errorf("read JSON token at %q: %w", child, cause));
    }
    r.Skip();
    POMEX_RETURN_IF_ERROR(validateValue(r, child));
    c = r.Peek();
    if (c == ',') {
      r.Skip();
      // After a comma only a new key may follow, which rejects "{"a":1,}".
      if (int n = r.Peek(); n != '"') {
        Error cause = n == -1 ? kUnexpectedEOF
                              : Reader::Invalid(static_cast<char>(n), "looking for beginning of object key string");
        return Unexpected(Errorf("read JSON object key at %q: %w", path, cause));
      }
    } else if (c != -1 && c != '}' && c != ']') {
      return Unexpected(Errorf("read JSON token at %q: %w", path,
                               Reader::Invalid(static_cast<char>(c), "after object key:value pair")));
    }
  }
  return consumeDelim(r, '}');
}

}  // namespace

Status validateJSONNoDuplicateObjectNames(std::string_view data) {
  Reader r(data);
  POMEX_RETURN_IF_ERROR(validateValue(r, ""));
  // Just white space may follow the value. Anything else fails, either as an unreadable token or,
  // as in "{} {}", as a second value.
  if (r.Peek() == -1) return {};
  auto tok = r.Read();
  if (!tok) return Unexpected(Errorf("read trailing JSON token: %w", tok.error()));
  return Unexpected(errors::New("multiple JSON values"));
}

}  // namespace pomex::db
