/*
 * Turns JSON text into Value trees and back, with Go's escaping, number text and error messages.
 * Parse and ParseMembers run a Parser over the text, and the Marshal functions run a Writer over a
 * tree; both keep their own stack of open containers. Syntax errors carry a byte offset, which
 * PlacedSyntaxError later turns into a line and column. Reading a tree goes through Find and the
 * Decode overloads: the Read functions return the error, while the Get functions replace it with
 * an empty or zero value.
 */
#include "base/json.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/json_members.h"
#include "base/json_parse_error.h"
#include "base/strings.h"
#include "base/text_place.h"

namespace pomex::json {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// One rune of s at i as Go's utf8.DecodeRune reads it: invalid input gives (U+FFFD, 1).
std::pair<char32_t, size_t> DecodeRune(std::string_view s, size_t i) {
  strings::DecodedRune d = strings::DecodeRune(s.substr(i));
  return {d.rune, static_cast<size_t>(d.size)};
}

using strings::AppendRune;

// Bytes from start to i are a pending run that needs no escape. Each escape first flushes that
// run, then writes its own text and starts a new run behind it. For a"b the run "a" is copied, the
// escaped quote follows, and the final flush copies "b".
void AppendJSONQuoted(std::string& out, std::string_view s, bool escape_html) {
  out += '"';
  size_t start = 0;
  size_t i = 0;
  auto flush = [&] { out.append(s.substr(start, i - start)); };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const bool html = c == '<' || c == '>' || c == '&';
      if (c >= 0x20 && c != '"' && c != '\\' && !(html && escape_html)) {
        ++i;
        continue;
      }
      flush();
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          hex::AppendByte(out, c);
      }
      start = ++i;
      continue;
    }
    auto [r, size] = DecodeRune(s, i);
    // The size tells an invalid byte from a real U+FFFD in the text: the real one takes three
    // bytes and is copied unchanged.
    if (r == kReplacementChar && size == 1) {
      flush();
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // These two separators end a line in older JavaScript source, so they are escaped whether or
    // not escape_html is set.
    if (r == 0x2028 || r == 0x2029) {
      flush();
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += size;
      start = i;
      continue;
    }
    i += size;
  }
  flush();
  out += '"';
}

std::string FloatText(double f) {
  char buf[64];
  const double a = std::fabs(f);
  // Values from 1e-6 up to but not including 1e21 are written in plain decimals. Zero is excluded
  // because it lies below 1e-6 but should still print as "0".
  const bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  // Without a precision, to_chars gives the shortest digits that read back to the same double. The
  // plain form is used only in the bounded range above, so 64 bytes are enough.
  auto res = std::to_chars(buf, buf + sizeof buf, f,
                           exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exp) {
    const size_t n = text.size();
    // to_chars pads the exponent to two digits, so 1e-7 arrives as "1e-07" and loses the zero.
    // Positive exponents start at 21 here and never have one to drop.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  return text;
}

// Three bytes make 24 bits, which are written as four symbols of 6 bits each. What is left at the
// end is filled with '=' to a full group of four.
std::string Base64(const Value::binary_t& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // The bound is written as an addition because size() - 2 would wrap round for fewer than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    // The single byte 77 gives the indexes 19 and 16, so it is written as "TQ==".
    const unsigned v = bytes[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Serialises one tree into out_ and remembers the first number that JSON cannot express. It keeps
// views of the prefix and indent, so both must outlive it.
class Writer {
 public:
  Writer(MarshalOptions options, std::string_view prefix, std::string_view indent, bool pretty)
      : options_(options), prefix_(prefix), indent_(indent), pretty_(pretty) {}

  // An explicit stack rather than recursion, so deep values cannot exhaust the thread's stack.
  void Write(const Value& root) {
    // Points into the caller's tree, which must not change while Write runs. first is true until
    // one member has been written, so that a comma goes only between members.
    struct Frame {
      const Value* value;
      Value::const_iterator it;
      bool first;
    };
    std::vector<Frame> stack;
    const Value* next = &root;
    while (true) {
      // Each turn first handles the value waiting in next, if there is one, then moves the
      // innermost open container on by one step.
      if (next != nullptr) {
        const Value& v = *next;
        next = nullptr;
        // Empty containers are left to WriteScalar, so they stay "[]" or "{}" on one line even
        // when pretty printing.
        if ((v.is_array() || v.is_object()) && !v.empty()) {
          out_ += v.is_object() ? '{' : '[';
          stack.push_back({&v, v.cbegin(), true});
        } else {
          WriteScalar(v);
        }
      }
      // The stack is empty here either when the root was a scalar or when the root container has
      // just been closed.
      if (stack.empty()) return;
      Frame& top = stack.back();
      const bool object = top.value->is_object();
      if (top.it == top.value->cend()) {
        // The frame being closed does not count towards the depth, so its bracket lines up with
        // the line that opened it.
        NewLine(stack.size() - 1);
        out_ += object ? '}' : ']';
        stack.pop_back();
        continue;
      }
      if (!top.first) out_ += ',';
      top.first = false;
      NewLine(stack.size());
      if (object) {
        AppendJSONQuoted(out_, top.it.key(), options_.escape_html);
        out_ += pretty_ ? ": " : ":";
      }
      // The child is only noted here and opened on the next turn. Pushing it now could move the
      // frames and leave top dangling.
      next = &top.it.value();
      ++top.it;
    }
  }

  void WriteScalar(const Value& v) {
    switch (v.type()) {
      case Value::value_t::null:
      case Value::value_t::discarded:
        out_ += "null";
        return;
      case Value::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        return;
      case Value::value_t::number_integer:
        out_ += std::to_string(v.get<int64_t>());
        return;
      case Value::value_t::number_unsigned:
        out_ += std::to_string(v.get<uint64_t>());
        return;
      case Value::value_t::number_float: {
        const double f = v.get<double>();
        if (!std::isfinite(f)) {
          // Only the first such number is recorded. The null keeps the output well formed for
          // Marshal, which does not look at the error, while MarshalChecked returns the error
          // instead.
          if (err_.IsNil()) {
            err_ = errors::New(std::string("json: unsupported value: ") +
                               (std::isnan(f) ? "NaN" : f > 0 ? "+Inf" : "-Inf"));
          }
          out_ += "null";
          return;
        }
        out_ += FloatText(f);
        return;
      }
      case Value::value_t::string:
        AppendJSONQuoted(out_, v.get_ref<const std::string&>(), options_.escape_html);
        return;
      case Value::value_t::binary:
        out_ += '"';
        out_ += Base64(v.get_binary());
        out_ += '"';
        return;
      case Value::value_t::array:
        // Write sends arrays and objects here only when they are empty.
        out_ += "[]";
        return;
      case Value::value_t::object:
        out_ += "{}";
        return;
    }
  }

  // Returned as a mutable reference so that the Marshal functions can move the finished text out
  // instead of copying it.
  std::string& out() { return out_; }
  const Error& err() const { return err_; }

 private:
  void NewLine(size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    // The prefix follows a line break, so the first line of the output has none, as in Go's
    // MarshalIndent.
    out_ += prefix_;
    for (size_t i = 0; i < depth; ++i) out_ += indent_;
  }

  MarshalOptions options_;
  std::string_view prefix_;
  std::string_view indent_;
  bool pretty_;
  std::string out_;
  Error err_;
};

// Go's quoteChar for scanner messages.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string s;
  switch (c) {
    case '\a': s = "\\a"; break;
    case '\b': s = "\\b"; break;
    case '\f': s = "\\f"; break;
    case '\n': s = "\\n"; break;
    case '\r': s = "\\r"; break;
    case '\t': s = "\\t"; break;
    case '\v': s = "\\v"; break;
    case '\\': s = "\\\\"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        s = "\\x";
        hex::AppendByte(s, c);
      } else if (c >= 0x80 && c < 0xA0) {
        s = "\\u00";
        hex::AppendByte(s, c);
      } else if (c == 0xAD) {
        s = "\\u00ad";
      } else {
        AppendRune(s, c);
      }
  }
  return "'" + s + "'";
}

// How much of a value Parse builds when it reads only some members (ParseMembers).
enum class Build {
  kAll,       // everything
  kFiltered,  // on the way to a wanted member: an object keeps the members on some path, a list
              // nothing, a text only its kind
  kKind,      // a wanted member: a scalar whole, a list or object empty, of its kind
  kBoth,      // a wanted member that another path goes into: a scalar whole, an object as with
              // kFiltered, a list empty
  kDrop,      // read for its syntax only
};

// An object built with these keeps the members on some path.
bool Filters(Build b) { return b == Build::kFiltered || b == Build::kBoth; }
// A text built with these is kept whole.
bool KeepsText(Build b) { return b == Build::kAll || b == Build::kKind || b == Build::kBoth; }

// Whether a well-formed number's magnitude lies below 1: its first significant digit stands
// after the decimal point once the exponent is applied. Out of range, that is an underflow.
bool BelowOne(std::string_view number) {
  size_t i = number.front() == '-' ? 1 : 0;
  int64_t lead = 0;  // the power of ten of the first significant digit, before the exponent
  bool found = false;
  int64_t integer_digits = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (!found && number[i] != '0') found = true;
    if (found) ++integer_digits;
  }
  if (found) lead = integer_digits - 1;
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      // Once the first significant digit is found, later decimals cannot change its power of ten.
      if (found) continue;
      --lead;
      if (number[i] != '0') found = true;
    }
  }
  int64_t exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    // Past this the sign alone decides.
    constexpr int64_t kExponentCap = int64_t{1} << 40;
    // The cap keeps a very long exponent from overflowing: even ten times 2 to the 40th fits
    // easily in 64 bits.
    for (; i < number.size(); ++i) exponent = std::min(kExponentCap, exponent * 10 + (number[i] - '0'));
    if (negative) exponent = -exponent;
  }
  // Text with zeros only has no significant digit and gives false; such a number does not go out
  // of range anyway.
  return found && lead + exponent < 0;
}

// Reads the text once from front to back with pos_ as the only cursor. The reading helpers either
// move past what they accepted and return true, or set err_ and return false. The text and the
// path list are not copied, so they must outlive the parser, and one parser serves one Run.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : s_(text), options_(options) {}
  // Builds only the members on paths (each a list of keys, folded).
  Parser(std::string_view text, const std::vector<std::vector<std::string>>* paths)
      : s_(text), paths_(paths) {}

  Result<Value> Run() {
    Value v;
    if (!ParseTop(v)) return std::unexpected(err_);
    SkipSpace();
    // ParseTop stops right behind the first value, so whatever follows it, apart from white space,
    // is an error here.
    if (pos_ < s_.size()) {
      Fail(pos_, "invalid character " + QuoteChar(Peek()) + " after top-level value");
      return std::unexpected(err_);
    }
    return v;
  }

 private:
  // The cast makes bytes from 0x80 up compare above ASCII instead of negative. The caller must
  // have checked that the end is not reached.
  unsigned char Peek() const { return static_cast<unsigned char>(s_[pos_]); }
  bool AtEnd() const { return pos_ >= s_.size(); }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' ||
                                s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Returns false in every case, so a caller can record the error and leave in a single return
  // statement.
  bool Fail(size_t offset, std::string message) {
    err_ = errors::Make<SyntaxError>(std::move(message), offset);
    return false;
  }
  bool FailEnd() { return Fail(s_.size(), "unexpected end of JSON input"); }
  bool FailChar(std::string_view context) {
    // Text that has run out gets the end-of-input error. Callers can therefore test for the end
    // and for a wrong character in one condition and call this for both.
    if (AtEnd()) return FailEnd();
    return Fail(pos_, "invalid character " + QuoteChar(Peek()) + " " + std::string(context));
  }

  // Reads `"key" :` of an object member; the key is kept unless key is null.
  bool ParseKey(std::string* key) {
    SkipSpace();
    if (AtEnd() || Peek() != '"') return FailChar("looking for beginning of object key string");
    if (!ParseString(key)) return false;
    SkipSpace();
    if (AtEnd() || Peek() != ':') return FailChar("after object key");
    ++pos_;
    return true;
  }

  // An explicit stack rather than recursion, so deep input cannot exhaust the thread's stack.
  struct Frame {
    Value value;
    // The key of the member being read. It waits here while a nested container is parsed in the
    // frames above and is used when that value is finished.
    std::string key;
    Build build = Build::kAll;
    uint64_t paths = 0;  // with kFiltered: the paths this container lies on
    bool object = false;
  };

  // What of the value about to be read is built, and on which paths it lies.
  std::pair<Build, uint64_t> ChildBuild(const std::vector<Frame>& stack) const {
    if (stack.empty()) {
      if (paths_ == nullptr) return {Build::kAll, 0};
      // Shifting a 64-bit one by 64 places is undefined, so a list that long gets all bits set
      // directly.
      return {Build::kFiltered, paths_->size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << paths_->size()) - 1};
    }
    const Frame& top = stack.back();
    if (top.build == Build::kAll) return {Build::kAll, 0};
    // Elements of a list, and everything inside a member wanted only for its kind, are checked for
    // syntax and not built.
    if (!Filters(top.build) || !top.object) return {Build::kDrop, 0};
    // The root container is the first frame, so its keys are compared with the first key of each
    // path.
    const size_t depth = stack.size() - 1;
    // The paths were folded in ParseMembers, so both sides must be folded for names to match
    // regardless of case.
    const std::string folded = FoldKey(top.key);
    uint64_t on = 0;
    bool ends = false;
    bool goes_on = false;
    for (size_t i = 0; i < paths_->size() && i < 64; ++i) {
      const std::vector<std::string>& path = (*paths_)[i];
      if ((top.paths >> i & 1) == 0 || path.size() <= depth || path[depth] != folded) continue;
      on |= uint64_t{1} << i;
      (path.size() == depth + 1 ? ends : goes_on) = true;
    }
    if (goes_on) return {ends ? Build::kBoth : Build::kFiltered, on};
    return {ends ? Build::kKind : Build::kDrop, 0};
  }

  // The outer loop reads the start of one value. When that value is complete, the inner loop
  // stores it and closes the containers that end right after it, then goes back for the next value
  // after a comma. current and build always describe the value being handed upwards.
  bool ParseTop(Value& root) {
    std::vector<Frame> stack;
    Value current;
    Build build = Build::kAll;
    while (true) {
      // A value starts here.
      SkipSpace();
      if (AtEnd()) return FailEnd();
      const unsigned char c = Peek();
      const auto [child, on] = ChildBuild(stack);
      build = child;
      bool complete = true;
      if (c == '{' || c == '[') {
        // The container about to open is counted too, so exactly kMaxNestingDepth levels are
        // accepted.
        if (stack.size() + 1 > static_cast<size_t>(kMaxNestingDepth)) {
          return Fail(pos_, "exceeded max depth");
        }
        ++pos_;
        SkipSpace();
        const char close = c == '{' ? '}' : ']';
        // A dropped container is held as null, so skipping a large part of the input builds
        // nothing.
        Value empty = build == Build::kDrop ? Value() : c == '{' ? Value::object() : Value::array();
        // An empty container is complete at once and gets no frame. After a comma a value is
        // required, so "[1,]" fails at the bracket.
        if (!AtEnd() && s_[pos_] == close) {
          ++pos_;
          current = std::move(empty);
        } else {
          // The kind is stored in the frame because a dropped container is null and could not say
          // which bracket ends it.
          stack.push_back({std::move(empty), {}, build, on, c == '{'});
          // Keys of what is not built are read, not kept.
          const bool keep_keys = build == Build::kAll || Filters(build);
          // Only the first key is read here; later ones are read after each comma in the inner
          // loop.
          if (c == '{' && !ParseKey(keep_keys ? &stack.back().key : nullptr)) return false;
          complete = false;
        }
      } else if (c == '"') {
        std::string text;
        // Off the wanted members a text keeps only its kind.
        if (!ParseString(KeepsText(build) ? &text : nullptr)) return false;
        // For a skipped text this stores an empty string, so the member still reports itself as a
        // string.
        current = std::move(text);
      } else if (c == 't') {
        if (!ParseLiteral("true", current, Value(true))) return false;
      } else if (c == 'f') {
        if (!ParseLiteral("false", current, Value(false))) return false;
      } else if (c == 'n') {
        if (!ParseLiteral("null", current, Value(nullptr))) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!ParseNumber(current)) return false;
      } else {
        return FailChar("looking for beginning of value");
      }
      // A container that has just been opened has nothing to store yet, so its first child is read
      // next.
      if (!complete) continue;
      // Store finished values into their containers, closing those that end here.
      while (true) {
        if (stack.empty()) {
          root = std::move(current);
          return true;
        }
        Frame& top = stack.back();
        const bool object = top.object;
        // For the wanted path "a", the text {"a":{"x":1},"b":2} becomes {"a":{}}: x and b were
        // marked kDrop, while a is kept as an empty object.
        const bool stores = build != Build::kDrop && (top.build == Build::kAll || Filters(top.build));
        if (stores && object) {
          top.value[top.key] = std::move(current);  // a repeated key keeps its place, last value
        } else if (stores) {
          top.value.push_back(std::move(current));
        }
        SkipSpace();
        if (AtEnd()) return FailEnd();
        if (Peek() == ',') {
          ++pos_;
          if (object) {
            // ReadString appends to its target, so the previous key has to be removed first.
            top.key.clear();
            const bool keep_keys = top.build == Build::kAll || Filters(top.build);
            if (!ParseKey(keep_keys ? &top.key : nullptr)) return false;
          }
          break;
        }
        if (Peek() == (object ? '}' : ']')) {
          ++pos_;
          // The closed container becomes the finished value, and the loop stores it in its parent.
          // It must be moved out before pop_back destroys the frame that top refers to.
          current = std::move(top.value);
          // Whether the parent stores it depends on how the container was built, not on its last
          // child.
          build = top.build;
          stack.pop_back();
          continue;
        }
        return FailChar(object ? "after object key:value pair" : "after array element");
      }
    }
  }

  // Compares byte by byte so that the error points at the first wrong one: "trze" fails at 'z'
  // with "in literal true (expecting 'u')". out is set only when the whole word matched.
  bool ParseLiteral(std::string_view word, Value& out, Value value) {
    for (size_t k = 0; k < word.size(); ++k, ++pos_) {
      if (AtEnd()) return FailEnd();
      if (s_[pos_] != word[k]) {
        return FailChar("in literal " + std::string(word) + " (expecting " +
                        QuoteChar(static_cast<unsigned char>(word[k])) + ")");
      }
    }
    out = std::move(value);
    return true;
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads \uXXXX after the backslash and 'u' have been consumed.
  bool ReadHex4(char32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k, ++pos_) {
      if (AtEnd()) return FailEnd();
      const int h = HexValue(s_[pos_]);
      if (h < 0) return FailChar("in \\u hexadecimal character escape");
      out = out << 4 | static_cast<char32_t>(h);
    }
    return true;
  }

  // Reads a string literal into *out, or only checks it when out is null.
  bool ParseString(std::string* out) {
    // A target is still needed when the text is only checked, because the escape code appends to
    // it.
    std::string skipped;
    return out ? ReadString(*out, true) : ReadString(skipped, false);
  }

  // Expects pos_ at the opening quote and leaves it just behind the closing one.
  bool ReadString(std::string& out, bool keep) {
    ++pos_;  // opening quote
    while (true) {
      if (!keep) {
        // Only escapes need reading; what they stand for is dropped at once.
        out.clear();
        while (pos_ < s_.size() && Peek() >= 0x20 && Peek() != '"' && Peek() != '\\') ++pos_;
      }
      if (AtEnd()) return FailEnd();
      const unsigned char c = Peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Control characters, line breaks among them, may appear in a string only as escapes.
      if (c < 0x20) return FailChar("in string literal");
      if (c == '\\') {
        ++pos_;
        if (AtEnd()) return FailEnd();
        const char e = s_[pos_];
        switch (e) {
          case '"': case '\\': case '/': out += e; ++pos_; break;
          case 'b': out += '\b'; ++pos_; break;
          case 'f': out += '\f'; ++pos_; break;
          case 'n': out += '\n'; ++pos_; break;
          case 'r': out += '\r'; ++pos_; break;
          case 't': out += '\t'; ++pos_; break;
          case 'u': {
            ++pos_;
            char32_t r;
            if (!ReadHex4(r)) return false;
            if (r >= 0xD800 && r < 0xE000) {
              // A valid pair is one rune; anything else is U+FFFD and the next escape stands alone.
              char32_t r2 = 0;
              bool paired = false;
              // Only a high surrogate can start a pair, and six more bytes must be there: a
              // backslash, a 'u' and four digits.
              if (r < 0xDC00 && pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                const size_t save = pos_;
                pos_ += 2;
                Error saved = err_;
                if (ReadHex4(r2) && r2 >= 0xDC00 && r2 < 0xE000) {
                  paired = true;
                } else {
                  // The attempt may have moved pos_ and recorded an error. Both are put back, and
                  // the main loop then reads the second escape by itself.
                  pos_ = save;
                  err_ = saved;
                }
              }
              // The halves D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
              r = paired ? 0x10000 + ((r - 0xD800) << 10) + (r2 - 0xDC00) : kReplacementChar;
            }
            AppendRune(out, r);
            break;
          }
          default:
            return FailChar("in string escape code");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      auto [r, size] = DecodeRune(s_, pos_);
      // Invalid UTF-8 does not fail the parse: each bad byte becomes U+FFFD and reading goes on
      // one byte later.
      if (r == kReplacementChar && size == 1) {
        AppendRune(out, kReplacementChar);
      } else {
        out.append(s_.substr(pos_, size));
      }
      pos_ += size;
    }
  }

  bool IsDigit() const { return !AtEnd() && Peek() >= '0' && Peek() <= '9'; }

  // Checks the grammar first and converts afterwards, because from_chars accepts forms that JSON
  // does not. The caller has already seen a minus or a digit at pos_.
  bool ParseNumber(Value& out) {
    const size_t start = pos_;
    bool integral = true;
    if (Peek() == '-') {
      ++pos_;
      if (!IsDigit()) return FailChar("in numeric literal");
    }
    // A leading zero must stand alone. For "01" the number ends after the zero, and the caller
    // then rejects the '1'.
    if (Peek() == '0') {
      ++pos_;
    } else {
      while (IsDigit()) ++pos_;
    }
    if (!AtEnd() && Peek() == '.') {
      integral = false;
      ++pos_;
      if (!IsDigit()) return FailChar("after decimal point in numeric literal");
      while (IsDigit()) ++pos_;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (!IsDigit()) return FailChar("in exponent of numeric literal");
      while (IsDigit()) ++pos_;
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (integral && !options_.float_numbers) {
      int64_t i = 0;
      // Integers are tried as int64_t, then as uint64_t, and last as a double. So
      // 9223372036854775808 is stored unsigned, and 18446744073709551616 becomes a double.
      if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) {
        out = i;
        return true;
      }
      uint64_t u = 0;
      if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) {
        out = u;
        return true;
      }
    }
    std::optional<double> d = NumberValue(text);
    if (!d) {
      // Reached for a magnitude too large for a double, such as 1e400. This is not a SyntaxError
      // and has no offset, so PlacedSyntaxError returns it unchanged.
      err_ = errors::New("json: cannot unmarshal number " + std::string(text) +
                         " into Go value of type float64");
      return false;
    }
    out = *d;
    return true;
  }

  std::string_view s_;
  ParseOptions options_;
  // Null means that the whole value is built.
  const std::vector<std::vector<std::string>>* paths_ = nullptr;
  size_t pos_ = 0;
  Error err_;
};

// The value must be a number; one that is neither float nor unsigned is read as signed.
std::string CompactNumberText(const Value& v) {
  if (v.is_number_float()) return FloatText(v.get<double>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  return std::to_string(v.get<int64_t>());
}

}  // namespace

// A number that is not finite comes out as null without notice; MarshalChecked is the variant that
// reports it.
std::string Marshal(const Value& value, MarshalOptions options) {
  Writer w(options, "", "", false);
  w.Write(value);
  // out() returns a reference, so without the move the whole text would be copied.
  return std::move(w.out());
}

std::string MarshalIndent(const Value& value, std::string_view prefix, std::string_view indent,
                          MarshalOptions options) {
  Writer w(options, prefix, indent, true);
  w.Write(value);
  return std::move(w.out());
}

Result<std::string> MarshalChecked(const Value& value, MarshalOptions options) {
  Writer w(options, "", "", false);
  w.Write(value);
  if (w.err()) return std::unexpected(w.err());
  return std::move(w.out());
}

std::string QuoteString(std::string_view text, bool escape_html) {
  std::string out;
  AppendJSONQuoted(out, text, escape_html);
  return out;
}

std::string FormatNumber(double value) { return FloatText(value); }

// The whole text must be one number: "1.5x" gives nothing because reading stops before the end.
std::optional<double> NumberValue(std::string_view number) {
  if (number.empty()) return std::nullopt;
  double d = 0;
  const char* last = number.data() + number.size();
  // from_chars reports the same code for too large and too small, and BelowOne tells them apart:
  // 1e-400 becomes zero, while 1e400 falls through to no value.
  auto r = std::from_chars(number.data(), last, d);
  // Too small for a double: zero of its sign, as Go's decoder reads it.
  if (r.ec == std::errc::result_out_of_range && r.ptr == last && BelowOne(number)) {
    return number.front() == '-' ? -0.0 : 0.0;
  }
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return d;
}

Result<Value> Parse(std::string_view text, ParseOptions options) {
  try {
    return Parser(text, options).Run();
  } catch (const std::exception& e) {  // allocation failures inside nlohmann
    return std::unexpected(errors::New(std::string("json: ") + e.what()));
  }
}

// Each member is a path of keys joined by dots, so "a.b" asks for b inside a. The result is a tree
// with only those members in it, but the whole text is still checked for syntax.
Result<Value> ParseMembers(std::string_view text, std::span<const std::string_view> members) {
  std::vector<std::vector<std::string>> paths;
  for (std::string_view member : members) {
    std::vector<std::string> keys;
    for (const std::string& key : strings::Split(member, ".")) keys.push_back(FoldKey(key));
    paths.push_back(std::move(keys));
  }
  try {
    return Parser(text, &paths).Run();
  } catch (const std::exception& e) {
    return std::unexpected(errors::New(std::string("json: ") + e.what()));
  }
}

Error PlacedSyntaxError(std::string_view text, const Error& err) {
  const auto* syntax = errors::As<SyntaxError>(err);
  if (syntax == nullptr) return err;
  std::string what = syntax->Message();
  constexpr std::string_view kLead = "invalid character '";
  if (what.starts_with(kLead)) {
    // The quoted character takes at least one byte; its closing quote is the first one
    // followed by the rest of the message.
    const size_t end = what.find("' ", kLead.size() + 1);
    // The quoted character is left out, since it may be only one byte of a longer one. "invalid
    // character 'x' after object key" becomes "unexpected character after object key".
    what = end == std::string::npos ? "unexpected character" : "unexpected character " + what.substr(end + 2);
  }
  const text::Place at = text::PlaceOfOffset(text, syntax->offset());
  // The new error keeps the original offset, so callers can still find the position in the text.
  return errors::Make<SyntaxError>(
      "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " + what, syntax->offset());
}

std::string ParseErrorText(const std::exception& e) {
  const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e);
  if (parse == nullptr) return e.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 27: syntax error while parsing
  // value - invalid string: missing closing quote; last read: '<the text>'"
  std::string_view text = e.what();
  // Used whenever the library's message does not have the expected shape, so the byte position is
  // still reported.
  const std::string fallback = "syntax error at byte " + std::to_string(parse->byte);
  constexpr std::string_view kLead = "parse error";
  const size_t lead = text.find(kLead);
  if (lead == std::string_view::npos) return fallback;
  text.remove_prefix(lead + kLead.size());
  const size_t colon = text.find(": ");
  if (colon == std::string_view::npos) return fallback;
  const std::string_view place = text.substr(0, colon);  // " at line 1, column 27"
  std::string_view kind = text.substr(colon + 2);
  // The lexer's own words say what went wrong; what it had read follows them.
  if (const size_t read = kind.find("; last read: "); read != std::string_view::npos) kind = kind.substr(0, read);
  // The part that quotes the input has been cut off by now, so a dash inside the input cannot be
  // taken for this separator.
  if (const size_t dash = kind.find(" - "); dash != std::string_view::npos) kind = kind.substr(dash + 3);
  if (!strings::HasPrefix(place, " at ") || kind.empty()) return fallback;
  return "syntax error" + std::string(place) + ": " + std::string(kind);
}

// Gives a form for comparing keys, not for showing them: two keys match when their folded forms
// are equal.
std::string FoldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (size_t i = 0; i < key.size();) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
      ++i;
      continue;
    }
    auto [r, size] = DecodeRune(key, i);
    if (!(r == kReplacementChar && size == 1)) {
      // Lowering comes first because some characters have no upper case but share a lower case
      // with a letter. The Kelvin sign becomes k and then K, so it matches an ordinary k.
      r = static_cast<char32_t>(u_toupper(u_tolower(static_cast<UChar32>(r))));
    }
    AppendRune(out, r);
    i += size;
  }
  return out;
}

// Returns a pointer into obj, which is valid only while obj lives and is not changed. Anything but
// an object gives null.
const Value* FindExact(const Value& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  for (const auto& [k, v] : obj.items()) {
    if (k == key) return &v;
  }
  return nullptr;
}

const Value* Find(const Value& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const std::string folded = FoldKey(key);
  const Value* found = nullptr;
  for (const auto& [k, v] : obj.items()) {
    // The search does not stop at a match, so among keys that differ only in case the last one in
    // the object's order wins, even over an exact match before it.
    if (k == key || FoldKey(k) == folded) found = &v;
  }
  return found;
}

// A member whose value is null counts as present.
bool Has(const Value& obj, std::string_view key) { return Find(obj, key) != nullptr; }
bool IsNull(const Value& value) { return value.is_null(); }

std::string KindName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number";
    // Binary data counts as a string because the Writer puts it out as base64 text.
    case Value::value_t::binary: return "string";
    default: return "null";
  }
}

Error TypeError(const Value& v, std::string_view field, std::string_view go_type) {
  return errors::New("json: cannot unmarshal " + KindName(v) + " into Go struct field " +
                     std::string(field) + " of type " + std::string(go_type));
}

Error CheckObject(const Value& v, std::string_view go_type) {
  // Null passes, as in Go, where decoding null into a struct changes nothing.
  if (v.is_object() || v.is_null()) return {};
  return errors::New("json: cannot unmarshal " + KindName(v) + " into Go value of type " +
                     std::string(go_type));
}

Status Decode(const Value& v, std::string_view field, std::string& out) {
  // Null succeeds and leaves out as it was, so a default set by the caller survives. The other
  // Decode overloads here do the same.
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(TypeError(v, field, "string"));
  out = v.get<std::string>();
  return {};
}

Status Decode(const Value& v, std::string_view field, int64_t& out) {
  if (v.is_null()) return {};
  // The library counts unsigned numbers as integers too, so they are excluded here and checked for
  // range below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return {};
  }
  // A parser may store any non-negative literal as unsigned; it still fits when small enough.
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(v.get<uint64_t>());
    return {};
  }
  // A number stored as floating point is refused even when it is whole, so a literal written as
  // 1.0 does not decode into an integer.
  if (v.is_number()) {
    // Go names the literal that did not fit: "number 1.5", "number 18446744073709551615".
    return std::unexpected(errors::New("json: cannot unmarshal number " + CompactNumberText(v) +
                                       " into Go struct field " + std::string(field) +
                                       " of type int"));
  }
  return std::unexpected(TypeError(v, field, "int"));
}

Status Decode(const Value& v, std::string_view field, int& out) {
  // Starting from the current value lets null pass through: the wide decode leaves it alone and
  // the same number is written back.
  int64_t wide = out;
  POMEX_RETURN_IF_ERROR(Decode(v, field, wide));
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return std::unexpected(errors::New("json: cannot unmarshal number " + CompactNumberText(v) +
                                       " into Go struct field " + std::string(field) +
                                       " of type int32"));
  }
  out = static_cast<int>(wide);
  return {};
}

Status Decode(const Value& v, std::string_view field, bool& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return std::unexpected(TypeError(v, field, "bool"));
  out = v.get<bool>();
  return {};
}

// Integers are accepted as well and converted; beyond 2 to the 53rd they may lose their last
// digits.
Status Decode(const Value& v, std::string_view field, double& out) {
  if (v.is_null()) return {};
  if (!v.is_number()) return std::unexpected(TypeError(v, field, "float64"));
  out = v.get<double>();
  return {};
}

std::string GetString(const Value& obj, std::string_view key) {
  // Any error from the read becomes an empty string. Callers that must tell a wrong type from an
  // empty text need ReadString.
  return ReadString(obj, key).value_or(std::string());
}
int64_t GetInt(const Value& obj, std::string_view key) { return ReadInt(obj, key).value_or(0); }
bool GetBool(const Value& obj, std::string_view key) { return ReadBool(obj, key).value_or(false); }
double GetFloat(const Value& obj, std::string_view key) {
  return ReadFloat(obj, key).value_or(0.0);
}
std::vector<std::string> GetStringList(const Value& obj, std::string_view key) {
  return ReadStringList(obj, key).value_or(std::vector<std::string>());
}

namespace {
template <class T>
Result<T> ReadMember(const Value& obj, std::string_view key) {
  // Starts as an empty or zero value, which is what the caller gets when ReadInto succeeds without
  // assigning anything.
  T out{};
  POMEX_RETURN_IF_ERROR(ReadInto(obj, key, out));
  return out;
}
}  // namespace

Result<std::string> ReadString(const Value& obj, std::string_view key) {
  return ReadMember<std::string>(obj, key);
}
Result<int64_t> ReadInt(const Value& obj, std::string_view key) {
  return ReadMember<int64_t>(obj, key);
}
Result<bool> ReadBool(const Value& obj, std::string_view key) { return ReadMember<bool>(obj, key); }
Result<double> ReadFloat(const Value& obj, std::string_view key) {
  return ReadMember<double>(obj, key);
}
Result<std::vector<std::string>> ReadStringList(const Value& obj, std::string_view key) {
  return ReadMember<std::vector<std::string>>(obj, key);
}

}  // namespace pomex::json
