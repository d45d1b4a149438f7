#include "redaction/json_mask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/json.h"
#include "base/strings.h"

namespace pomex::redaction::internal {

// Named apart: the area builds as one unit, and the text views have helpers of these names.
namespace json_tokens {

constexpr char32_t kReplacementChar = 0xFFFD;
// Integers this short are exact in a float64 and written back as they are.
constexpr size_t kExactIntegerDigits = 15;
constexpr uint32_t kNoKey = std::numeric_limits<uint32_t>::max();

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end a plain run inside a string: the quote, an escape, a control byte.
constexpr std::array<bool, 256> MakeStringStops() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr std::array<bool, 256> kStringStops = MakeStringStops();

// A string's bytes that may decode to other bytes: escapes and what is not ASCII (invalid UTF-8
// reads as U+FFFD).
bool Plain(unsigned char c) { return c != '\\' && c != '"' && c < 0x80; }

// Decodes the string whose opening quote is at open (already checked) into out, as the JSON
// reader decodes it; returns the offset past its closing quote.
size_t DecodeString(std::string_view s, size_t open, std::string& out) {
  out.clear();
  size_t i = open + 1;
  while (true) {
    size_t run = i;
    while (run < s.size() && Plain(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s, i, run - i);
    i = run;
    const char c = s[i];
    if (c == '"') return i + 1;
    if (c != '\\') {
      const strings::DecodedRune d = strings::DecodeRune(s.substr(i));
      if (d.rune == kReplacementChar && d.size == 1) {
        strings::AppendRune(out, kReplacementChar);
      } else {
        out.append(s, i, static_cast<size_t>(d.size));
      }
      i += static_cast<size_t>(d.size);
      continue;
    }
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto four = [&](size_t at) {
          char32_t r = 0;
          for (size_t k = at; k < at + 4; ++k) r = r << 4 | static_cast<char32_t>(HexValue(s[k]));
          return r;
        };
        char32_t r = four(i);
        i += 4;
        if (r >= 0xD800 && r < 0xE000) {
          // A valid pair is one rune; anything else is U+FFFD and the next escape stands alone.
          bool paired = false;
          if (r < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
            bool hex = true;
            for (size_t k = i + 2; k < i + 6; ++k) hex = hex && HexValue(s[k]) >= 0;
            if (hex) {
              const char32_t r2 = four(i + 2);
              if (r2 >= 0xDC00 && r2 < 0xE000) {
                r = 0x10000 + ((r - 0xD800) << 10) + (r2 - 0xDC00);
                paired = true;
                i += 6;
              }
            }
          }
          if (!paired) r = kReplacementChar;
        }
        strings::AppendRune(out, r);
        break;
      }
      default: out += e; break;  // '"', '\\', '/'
    }
  }
}

// Compares the decoded texts of the keys whose opening quotes are at a and b.
int CompareKeys(std::string_view s, uint32_t a, uint32_t b) {
  size_t i = a + 1, j = b + 1;
  while (true) {
    const auto x = static_cast<unsigned char>(s[i]), y = static_cast<unsigned char>(s[j]);
    const bool px = Plain(x), py = Plain(y);
    if (px && py) {
      if (x != y) return x < y ? -1 : 1;
      ++i, ++j;
      continue;
    }
    if (x == '"' && y == '"') return 0;
    if (x == '"' && py) return -1;
    if (y == '"' && px) return 1;
    break;
  }
  // An escape or a byte beyond ASCII: the decoded texts decide.
  thread_local std::string da, db;
  DecodeString(s, a, da);
  DecodeString(s, b, db);
  return da.compare(db);
}

// An object whose keys are out of order, repeated, or both: its members' key offsets, sorted by
// key with only the last of each repeated key kept, are members[begin, begin + count).
struct SortedObject {
  uint32_t start = 0;  // the "{"
  uint32_t end = 0;    // past the "}"
  uint32_t begin = 0;
  uint32_t count = 0;
};

struct Index {
  std::vector<uint32_t> members;
  std::vector<SortedObject> objects;  // ascending by start
};

// Checks text as the JSON reader reads it and indexes its objects out of order; false when it is
// not one JSON value.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool Run(Index& index) {
    index_ = &index;
    if (!Value()) return false;
    SkipSpace();
    if (pos_ != s_.size()) return false;
    std::sort(index.objects.begin(), index.objects.end(),
              [](const SortedObject& a, const SortedObject& b) { return a.start < b.start; });
    return true;
  }

 private:
  struct Frame {
    bool object = false;
    bool ordered = true;
    uint32_t start = 0;
    uint32_t base = 0;           // where this object's keys start in pending_
    uint32_t last_key = kNoKey;  // the previous key of this object
  };

  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }
  bool At(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  bool String() {
    ++pos_;
    while (true) {
      while (pos_ < s_.size() && !kStringStops[static_cast<unsigned char>(s_[pos_])]) ++pos_;
      if (pos_ >= s_.size()) return false;
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return false;  // a control byte
      if (pos_ + 1 >= s_.size()) return false;
      const char e = s_[pos_ + 1];
      pos_ += 2;
      if (e == 'u') {
        if (pos_ + 4 > s_.size()) return false;
        for (size_t k = pos_; k < pos_ + 4; ++k)
          if (HexValue(s_[k]) < 0) return false;
        pos_ += 4;
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        return false;
      }
    }
  }

  bool Number() {
    const size_t start = pos_;
    if (At('-')) ++pos_;
    if (pos_ >= s_.size() || !IsDigit(s_[pos_])) return false;
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    bool integral = true;
    if (At('.')) {
      integral = false;
      ++pos_;
      if (pos_ >= s_.size() || !IsDigit(s_[pos_])) return false;
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    if (At('e') || At('E')) {
      integral = false;
      ++pos_;
      if (At('+') || At('-')) ++pos_;
      if (pos_ >= s_.size() || !IsDigit(s_[pos_])) return false;
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    if (integral && pos_ - start <= kExactIntegerDigits) return true;
    return json::NumberValue(s_.substr(start, pos_ - start)).has_value();
  }

  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // An object member's key and ":".
  bool Key() {
    SkipSpace();
    if (!At('"')) return false;
    Frame& top = stack_.back();
    const auto key = static_cast<uint32_t>(pos_);
    if (!String()) return false;
    if (top.ordered && top.last_key != kNoKey && CompareKeys(s_, top.last_key, key) >= 0) top.ordered = false;
    top.last_key = key;
    pending_.push_back(key);
    SkipSpace();
    if (!At(':')) return false;
    ++pos_;
    return true;
  }

  void CloseObject(const Frame& f) {
    if (!f.ordered) {
      std::vector<uint32_t>& members = index_->members;
      const auto begin = static_cast<uint32_t>(members.size());
      members.insert(members.end(), pending_.begin() + f.base, pending_.end());
      const auto first = members.begin() + begin;
      std::stable_sort(first, members.end(), [this](uint32_t a, uint32_t b) { return CompareKeys(s_, a, b) < 0; });
      // Of keys read alike, the last one written holds the value.
      auto kept = first;
      for (auto it = first; it != members.end(); ++it) {
        if (std::next(it) != members.end() && CompareKeys(s_, *it, *std::next(it)) == 0) continue;
        *kept++ = *it;
      }
      members.erase(kept, members.end());
      index_->objects.push_back({f.start, static_cast<uint32_t>(pos_), begin, static_cast<uint32_t>(members.size()) - begin});
    }
    pending_.resize(f.base);
  }

  bool Value() {
    while (true) {
      SkipSpace();
      if (pos_ >= s_.size()) return false;
      const char c = s_[pos_];
      bool complete = true;
      if (c == '{' || c == '[') {
        if (stack_.size() + 1 > static_cast<size_t>(json::kMaxNestingDepth)) return false;
        const auto start = static_cast<uint32_t>(pos_);
        ++pos_;
        SkipSpace();
        if (At(c == '{' ? '}' : ']')) {
          ++pos_;
        } else {
          stack_.push_back({c == '{', true, start, static_cast<uint32_t>(pending_.size()), kNoKey});
          if (c == '{' && !Key()) return false;
          complete = false;
        }
      } else if (c == '"') {
        if (!String()) return false;
      } else if (c == 't') {
        if (!Literal("true")) return false;
      } else if (c == 'f') {
        if (!Literal("false")) return false;
      } else if (c == 'n') {
        if (!Literal("null")) return false;
      } else if (c == '-' || IsDigit(c)) {
        if (!Number()) return false;
      } else {
        return false;
      }
      if (!complete) continue;
      // The value ends the containers that close after it.
      while (true) {
        if (stack_.empty()) return true;
        const bool object = stack_.back().object;
        SkipSpace();
        if (At(',')) {
          ++pos_;
          if (object && !Key()) return false;
          break;
        }
        if (!At(object ? '}' : ']')) return false;
        ++pos_;
        if (object) CloseObject(stack_.back());
        stack_.pop_back();
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  Index* index_ = nullptr;
  std::vector<Frame> stack_;
  std::vector<uint32_t> pending_;  // the keys of the objects open now, outermost first
};

// Writes the checked value again from its index.
class Writer {
 public:
  Writer(std::string_view s, const Index& index, const KeySet* keys, StringMasker mask, std::string& out)
      : s_(s), index_(index), keys_(keys), mask_(mask), out_(out) {}

  void Run() {
    Value();
  }

 private:
  enum class Kind { kArray, kObject, kSorted };
  struct Frame {
    Kind kind;
    const SortedObject* sorted = nullptr;
    uint32_t next = 0;  // the next member of a sorted object
  };

  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }

  const SortedObject* SortedAt(size_t start) const {
    const auto it = std::lower_bound(index_.objects.begin(), index_.objects.end(), start,
                                     [](const SortedObject& o, size_t at) { return o.start < at; });
    return it != index_.objects.end() && it->start == start ? &*it : nullptr;
  }

  // The end of the (checked) value at pos_.
  size_t SkipValue(size_t i) const {
    const char c = s_[i];
    if (c == '"') return StringEnd(i);
    if (c != '{' && c != '[') {
      while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != ',' && s_[i] != '}' && s_[i] != ']') ++i;
      return i;
    }
    size_t depth = 0;
    while (true) {
      const char b = s_[i];
      if (b == '"') {
        i = StringEnd(i);
        continue;
      }
      if (b == '{' || b == '[') ++depth;
      if ((b == '}' || b == ']') && --depth == 0) return i + 1;
      ++i;
    }
  }

  size_t StringEnd(size_t open) const {
    size_t i = open + 1;
    while (s_[i] != '"') i += s_[i] == '\\' ? 2 : 1;
    return i + 1;
  }

  void Number() {
    const size_t start = pos_;
    bool integral = true;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '.' || c == 'e' || c == 'E' || c == '+') {
        integral = false;
      } else if (!IsDigit(c) && c != '-') {
        break;
      }
      ++pos_;
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    if (integral && text.size() <= kExactIntegerDigits) {
      out_ += text;
      return;
    }
    out_ += json::FormatNumber(json::NumberValue(text).value_or(0));
  }

  // A member's key at pos_ and its ":"; false, with the value already written, when the key is
  // sensitive.
  bool Member() {
    pos_ = DecodeString(s_, pos_, scratch_);
    out_ += json::QuoteString(scratch_);
    out_ += ':';
    SkipSpace();
    ++pos_;  // ":"
    SkipSpace();
    if (!isSensitiveKey(scratch_, keys_)) return true;
    out_ += '"';
    out_ += kRedacted;
    out_ += '"';
    pos_ = SkipValue(pos_);
    return false;
  }

  // Opens the member at the next key of the top frame, or closes the frame; true when a value
  // is to be written at pos_.
  bool Next() {
    Frame& top = stack_.back();
    if (top.kind == Kind::kSorted) {
      if (top.next == top.sorted->count) {
        out_ += '}';
        pos_ = top.sorted->end;
        stack_.pop_back();
        return false;
      }
      if (top.next > 0) out_ += ',';
      pos_ = index_.members[top.sorted->begin + top.next++];
      return Member();
    }
    SkipSpace();
    const char c = s_[pos_++];
    if (c == ',') {
      out_ += ',';
      if (top.kind == Kind::kArray) return true;
      SkipSpace();
      return Member();
    }
    out_ += c;  // "]" or "}"
    stack_.pop_back();
    return false;
  }

  void Value() {
    bool value = true;
    while (true) {
      if (value) {
        SkipSpace();
        const char c = s_[pos_];
        if (c == '{' || c == '[') {
          if (const SortedObject* sorted = c == '{' ? SortedAt(pos_) : nullptr) {
            out_ += '{';
            stack_.push_back({Kind::kSorted, sorted, 0});
          } else {
            ++pos_;
            SkipSpace();
            if (s_[pos_] == (c == '{' ? '}' : ']')) {
              ++pos_;
              out_ += c == '{' ? "{}" : "[]";
            } else {
              out_ += c;
              stack_.push_back({c == '{' ? Kind::kObject : Kind::kArray});
              if (c == '[' || Member()) continue;
            }
          }
        } else if (c == '"') {
          pos_ = DecodeString(s_, pos_, scratch_);
          out_ += json::QuoteString(mask_(std::move(scratch_), keys_));
          scratch_.clear();
        } else if (c == 't' || c == 'n') {
          out_ += s_.substr(pos_, 4);
          pos_ += 4;
        } else if (c == 'f') {
          out_ += "false";
          pos_ += 5;
        } else {
          Number();
        }
      }
      if (stack_.empty()) return;
      // A sorted object opened just now has written nothing yet.
      value = Next();
    }
  }

  std::string_view s_;
  const Index& index_;
  const KeySet* keys_;
  StringMasker mask_;
  std::string& out_;
  size_t pos_ = 0;
  std::vector<Frame> stack_;
  std::string scratch_;
};

}  // namespace json_tokens

using json_tokens::Index;
using json_tokens::Scanner;
using json_tokens::Writer;

bool AppendRedactedJSON(std::string& out, std::string_view text, const KeySet* keys, StringMasker mask) {
  if (text.size() >= json_tokens::kNoKey) return false;
  Index index;
  if (!Scanner(text).Run(index)) return false;
  Writer(text, index, keys, mask, out).Run();
  return true;
}

}  // namespace pomex::redaction::internal
