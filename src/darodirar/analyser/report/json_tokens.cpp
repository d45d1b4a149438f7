/*
 * Reads JSON text from a string view one token at a time, with a state machine that knows what may
 * come next and a stack that remembers the state around each open array or object. Token drives
 * the machine: it checks and swallows commas and colons, hands strings and numbers to their own
 * readers, and lets ValueEnd move the state on after a finished value. RawValue is the other way
 * in: it settles a pending comma or colon, walks a whole value with ScanValue and returns the
 * bytes it spans. Both share the position and the state, so calls to them can be mixed on one
 * reader. The error helpers quote the byte at the current position, so that position must rest on
 * the offending byte when an error is built.
 */
#include "darodirar/analyser/report/json_tokens.h"

#include "base/format.h"
#include "base/strings.h"

namespace pomex::darodirar::analyser {

// Reported when the input runs out where a token or value would begin. Input that ends inside a
// value gives kErrUnexpectedEOF instead, so callers can tell a stop between tokens from a cut-off
// literal.
const Error ErrJSONEOF = errors::New("EOF");

namespace {

const Error kErrUnexpectedEOF = errors::New("unexpected EOF");

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Both quote marks are handled by hand because the general path reuses Quote, strips its outer
// pair of quotes and puts single ones around the rest. A single quote needs a backslash inside
// those, and a double quote needs none.
std::string QuoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string q = Quote(std::string_view(&c, 1));
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Letters count on from 10 in either case, so 'a' gives 10 and 'F' gives 15. The -1 for other
// bytes is what read_hex tests for.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string jsonToken::TypeName() const {
  switch (Kind) {
    case jsonTokenKind::Delim: return "json.Delim";
    case jsonTokenKind::String: return "string";
    case jsonTokenKind::Number: return "json.Number";
    case jsonTokenKind::Bool: return "bool";
    case jsonTokenKind::Null: return "<nil>";
  }
  // Reached only if Kind holds a value outside the enumeration, which then reads like null.
  return "<nil>";
}

void jsonTokenReader::SkipBlank() {
  while (pos_ < data_.size() && IsBlank(data_[pos_])) ++pos_;
}

int jsonTokenReader::PeekByte() {
  SkipBlank();
  if (pos_ >= data_.size()) return -1;
  // The cast keeps bytes from 0x80 up positive. With a signed char, 0xFF would otherwise come back
  // as -1 and pass for the end of the input.
  return static_cast<unsigned char>(data_[pos_]);
}

// Moves past blanks but consumes nothing else. After an element of [1,2] the next byte is a comma,
// which counts as more; the comma itself is left for Token or PrepareForValue.
bool jsonTokenReader::More() {
  int c = PeekByte();
  return c != -1 && c != ']' && c != '}';
}

// Quotes the byte at pos_, or a NUL byte when pos_ is past the end. The context is appended
// directly, so callers pass it with its leading space.
Error jsonTokenReader::SyntaxError(std::string_view context) const {
  const char c = pos_ < data_.size() ? data_[pos_] : '\0';
  return errors::New("invalid character " + QuoteChar(c) + std::string(context));
}

// Does for RawValue what Token does in its own loop: takes the separator that must come before the
// next value. Only the states after an array element and after an object key have one pending; the
// others pass through untouched.
Status jsonTokenReader::PrepareForValue() {
  if (state_ == State::ArrayComma) {
    int c = PeekByte();
    if (c == -1) return std::unexpected(ErrJSONEOF);
    if (c != ',') return std::unexpected(SyntaxError(" after array element"));
    ++pos_;
    state_ = State::ArrayValue;
  } else if (state_ == State::ObjectColon) {
    int c = PeekByte();
    if (c == -1) return std::unexpected(ErrJSONEOF);
    if (c != ':') return std::unexpected(SyntaxError(" after object key"));
    ++pos_;
    state_ = State::ObjectValue;
  }
  return {};
}

// Call this once after a complete value, closed containers included. It makes a comma or a closing
// bracket the next thing expected. At top level the state stays as it is, so one value may follow
// another in the same input.
void jsonTokenReader::ValueEnd() {
  if (state_ == State::ArrayStart || state_ == State::ArrayValue) {
    state_ = State::ArrayComma;
  } else if (state_ == State::ObjectValue) {
    state_ = State::ObjectComma;
  }
}

// Returns the decoded text and leaves pos_ just after the closing quote. On a syntax error from a
// raw control byte or an unknown escape, pos_ stays on the offending byte.
Result<std::string> jsonTokenReader::ReadString() {
  // pos_ is at the opening quote.
  ++pos_;
  std::string out;
  while (true) {
    if (pos_ >= data_.size()) return std::unexpected(kErrUnexpectedEOF);
    const char c = data_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    // Control bytes may not stand raw in a JSON string; a newline, for example, has to be written
    // as an escape.
    if (static_cast<unsigned char>(c) < 0x20) {
      return std::unexpected(SyntaxError(" in string literal"));
    }
    if (c == '\\') {
      if (pos_ + 1 >= data_.size()) return std::unexpected(kErrUnexpectedEOF);
      const char e = data_[pos_ + 1];
      switch (e) {
        case '"': out += '"'; pos_ += 2; continue;
        case '\\': out += '\\'; pos_ += 2; continue;
        case '/': out += '/'; pos_ += 2; continue;
        case 'b': out += '\b'; pos_ += 2; continue;
        case 'f': out += '\f'; pos_ += 2; continue;
        case 'n': out += '\n'; pos_ += 2; continue;
        case 'r': out += '\r'; pos_ += 2; continue;
        case 't': out += '\t'; pos_ += 2; continue;
        // Leaves the switch, not the loop; the hexadecimal escape is decoded below, while the
        // one-letter escapes have already gone on to the next character.
        case 'u': break;
        default:
          // Steps from the backslash to the letter after it, so that the error names the letter.
          ++pos_;
          return std::unexpected(SyntaxError(" in string escape code"));
      }
      // Returns -2 when fewer than four bytes remain and -1 for a byte that is not a hexadecimal
      // digit. The caller must test for -2 first, since both are negative.
      auto read_hex = [&](size_t at) -> int {
        if (at + 4 > data_.size()) return -2;
        int v = 0;
        for (size_t k = 0; k < 4; ++k) {
          int h = HexValue(data_[at + k]);
          if (h < 0) return -1;
          v = v * 16 + h;
        }
        return v;
      };
      int r = read_hex(pos_ + 2);
      if (r == -2) return std::unexpected(kErrUnexpectedEOF);
      if (r < 0) return std::unexpected(errors::New("invalid character in \\u hexadecimal character escape"));
      // Six bytes: the backslash, the u and four digits.
      pos_ += 6;
      char32_t rune = static_cast<char32_t>(r);
      if (rune >= 0xD800 && rune < 0xDC00) {
        if (pos_ + 1 < data_.size() && data_[pos_] == '\\' && data_[pos_ + 1] == 'u') {
          int low = read_hex(pos_ + 2);
          if (low >= 0xDC00 && low < 0xE000) {
            rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            pos_ += 6;
          } else {
            // pos_ is not moved past the second escape here, so the loop reads it again on its
            // own: an ordinary character is kept, and a malformed escape is reported then.
            rune = strings::kRuneError;
          }
        } else {
          rune = strings::kRuneError;
        }
      } else if (rune >= 0xDC00 && rune < 0xE000) {
        // A low surrogate with no high one before it cannot be encoded, so the replacement
        // character takes its place.
        rune = strings::kRuneError;
      }
      strings::AppendRune(out, rune);
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++pos_;
      continue;
    }
    strings::DecodedRune d = strings::DecodeRune(data_.substr(pos_));
    // A size of 1 marks a byte that is not valid UTF-8. A replacement character properly present
    // in the input takes three bytes, so it goes to the other branch and is copied unchanged.
    if (d.rune == strings::kRuneError && d.size == 1) {
      strings::AppendRune(out, strings::kRuneError);
    } else {
      out.append(data_.substr(pos_, static_cast<size_t>(d.size)));
    }
    pos_ += static_cast<size_t>(d.size);
  }
}

// Needs pos_ on a minus sign or a digit. It checks the grammar and returns the literal as text, so
// 1.50 keeps its last zero and long numbers lose no precision.
Result<std::string> jsonTokenReader::ReadNumber() {
  const size_t start = pos_;
  auto at_end = [&] { return pos_ >= data_.size(); };
  if (data_[pos_] == '-') {
    ++pos_;
    if (at_end()) return std::unexpected(kErrUnexpectedEOF);
    if (!IsDigit(data_[pos_])) return std::unexpected(SyntaxError(" in numeric literal"));
  }
  if (data_[pos_] == '0') {
    // A leading zero ends the integer part. In [012] the number is 0, and the 1 is left for the
    // next call, which rejects it because a comma or bracket is due.
    ++pos_;
  } else {
    while (!at_end() && IsDigit(data_[pos_])) ++pos_;
  }
  if (!at_end() && data_[pos_] == '.') {
    ++pos_;
    if (at_end()) return std::unexpected(kErrUnexpectedEOF);
    if (!IsDigit(data_[pos_])) return std::unexpected(SyntaxError(" after decimal point in numeric literal"));
    while (!at_end() && IsDigit(data_[pos_])) ++pos_;
  }
  if (!at_end() && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
    ++pos_;
    if (!at_end() && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
    // Checked after the optional sign, so both 1e and 1e+ at the end of the input count as cut
    // off.
    if (at_end()) return std::unexpected(kErrUnexpectedEOF);
    if (!IsDigit(data_[pos_])) return std::unexpected(SyntaxError(" in exponent of numeric literal"));
    while (!at_end() && IsDigit(data_[pos_])) ++pos_;
  }
  return std::string(data_.substr(start, pos_ - start));
}

// Scans one complete value at pos_ without changing the token state.
Status jsonTokenReader::ScanValue() {
  // Moves pos_ but leaves state_ and stack_ alone; nested containers are followed by recursion
  // instead. Strings are decoded and numbers checked just to find where they end, and the results
  // are dropped.
  SkipBlank();
  if (pos_ >= data_.size()) return std::unexpected(kErrUnexpectedEOF);
  const char c = data_[pos_];
  if (c == '"') {
    auto s = ReadString();
    if (!s) return std::unexpected(s.error());
    return {};
  }
  if (c == '-' || IsDigit(c)) {
    auto n = ReadNumber();
    if (!n) return std::unexpected(n.error());
    return {};
  }
  for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
    if (c == word[0]) {
      // The index and pos_ advance together, so a mismatch leaves pos_ on the wrong byte. For trux
      // the error names 'x' and says that 'e' was expected.
      for (size_t k = 0; k < word.size(); ++k, ++pos_) {
        if (pos_ >= data_.size()) return std::unexpected(kErrUnexpectedEOF);
        if (data_[pos_] != word[k]) return std::unexpected(SyntaxError(" in literal " + std::string(word) + " (expecting " + QuoteChar(word[k]) + ")"));
      }
      return {};
    }
  }
  if (c == '[' || c == '{') {
    const char close = c == '[' ? ']' : '}';
    ++pos_;
    SkipBlank();
    // An empty container is settled before the loop. Inside the loop a value or key must follow,
    // which is why [1,] is refused at its closing bracket.
    if (pos_ < data_.size() && data_[pos_] == close) {
      ++pos_;
      return {};
    }
    while (true) {
      if (c == '{') {
        SkipBlank();
        if (pos_ >= data_.size()) return std::unexpected(kErrUnexpectedEOF);
        if (data_[pos_] != '"') return std::unexpected(SyntaxError(" looking for beginning of object key string"));
        auto key = ReadString();
        if (!key) return std::unexpected(key.error());
        SkipBlank();
        if (pos_ >= data_.size()) return std::unexpected(kErrUnexpectedEOF);
        if (data_[pos_] != ':') return std::unexpected(SyntaxError(" after object key"));
        ++pos_;
      }
      POMEX_RETURN_IF_ERROR(ScanValue());
      SkipBlank();
      if (pos_ >= data_.size()) return std::unexpected(kErrUnexpectedEOF);
      if (data_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (data_[pos_] == close) {
        ++pos_;
        return {};
      }
      return std::unexpected(SyntaxError(c == '[' ? " after array element" : " after object key:value pair"));
    }
  }
  return std::unexpected(SyntaxError(" looking for beginning of value"));
}

Result<std::string> jsonTokenReader::RawValue() {
  POMEX_RETURN_IF_ERROR(PrepareForValue());
  SkipBlank();
  if (pos_ >= data_.size()) return std::unexpected(ErrJSONEOF);
  // Taken after the separator and blanks are passed, so neither becomes part of the returned text.
  // With the 1 of [1, {"a": 2}] already read, the result is {"a": 2}.
  const size_t start = pos_;
  POMEX_RETURN_IF_ERROR(ScanValue());
  ValueEnd();
  return std::string(data_.substr(start, pos_ - start));
}

// Loops because a comma or colon only changes the state and is not returned. When just blanks
// remain the result is ErrJSONEOF, whatever the state.
Result<jsonToken> jsonTokenReader::Token() {
  while (true) {
    int peek = PeekByte();
    if (peek == -1) return std::unexpected(ErrJSONEOF);
    const char c = static_cast<char>(peek);
    const bool value_allowed = state_ == State::TopValue || state_ == State::ArrayStart ||
                               state_ == State::ArrayValue || state_ == State::ObjectValue;
    // Picks the wording from what was expected at this point, not from the byte found. Right after
    // an opening brace no context is added.
    auto token_error = [&]() -> Error {
      switch (state_) {
        case State::TopValue:
        case State::ArrayStart:
        case State::ArrayValue:
        case State::ObjectValue: return SyntaxError(" looking for beginning of value");
        case State::ArrayComma: return SyntaxError(" after array element");
        case State::ObjectKey: return SyntaxError(" looking for beginning of object key string");
        case State::ObjectColon: return SyntaxError(" after object key");
        case State::ObjectComma: return SyntaxError(" after object key:value pair");
        case State::ObjectStart: break;
      }
      return SyntaxError("");
    };
    switch (c) {
      case '[':
      case '{':
        if (!value_allowed) return std::unexpected(token_error());
        ++pos_;
        // Saves the state around the container, which is one that allowed a value, so that the
        // closing bracket can restore it.
        stack_.push_back(state_);
        state_ = c == '[' ? State::ArrayStart : State::ObjectStart;
        return jsonToken{jsonTokenKind::Delim, std::string(1, c)};
      case ']':
        // A closing bracket fits straight after the opening one or after an element, but not after
        // a comma. Both permitted states arise only inside an open array, so the stack has an
        // entry to pop.
        if (state_ != State::ArrayStart && state_ != State::ArrayComma) return std::unexpected(token_error());
        ++pos_;
        state_ = stack_.back();
        stack_.pop_back();
        // The whole container counts as one value of whatever surrounds it, so the restored state
        // has to move on too; without this, a second value could follow with no comma.
        ValueEnd();
        return jsonToken{jsonTokenKind::Delim, "]"};
      case '}':
        if (state_ != State::ObjectStart && state_ != State::ObjectComma) return std::unexpected(token_error());
        ++pos_;
        state_ = stack_.back();
        stack_.pop_back();
        ValueEnd();
        return jsonToken{jsonTokenKind::Delim, "}"};
      case ':':
        if (state_ != State::ObjectColon) return std::unexpected(token_error());
        ++pos_;
        state_ = State::ObjectValue;
        continue;
      case ',':
        if (state_ == State::ArrayComma) {
          ++pos_;
          state_ = State::ArrayValue;
          continue;
        }
        if (state_ == State::ObjectComma) {
          ++pos_;
          state_ = State::ObjectKey;
          continue;
        }
        return std::unexpected(token_error());
      default:
        break;
    }
    // Keys are taken before the value check, because neither of these states allows a value. The
    // key comes back as an ordinary String token, and the caller tells it from a string value by
    // its place.
    if (c == '"' && (state_ == State::ObjectStart || state_ == State::ObjectKey)) {
      auto key = ReadString();
      if (!key) return std::unexpected(key.error());
      state_ = State::ObjectColon;
      return jsonToken{jsonTokenKind::String, std::move(*key)};
    }
    if (!value_allowed) return std::unexpected(token_error());
    jsonToken token;
    if (c == '"') {
      auto s = ReadString();
      if (!s) return std::unexpected(s.error());
      token = {jsonTokenKind::String, std::move(*s)};
    } else if (c == '-' || IsDigit(c)) {
      auto n = ReadNumber();
      if (!n) return std::unexpected(n.error());
      token = {jsonTokenKind::Number, std::move(*n)};
    } else if (c == 't' || c == 'f' || c == 'n') {
      const size_t start = pos_;
      // ScanValue checks the whole word, and the slice then tells null from the booleans. Null
      // carries no text, while a boolean keeps its spelling.
      POMEX_RETURN_IF_ERROR(ScanValue());
      std::string word(data_.substr(start, pos_ - start));
      token = {word == "null" ? jsonTokenKind::Null : jsonTokenKind::Bool, word == "null" ? "" : word};
    } else {
      return std::unexpected(token_error());
    }
    ValueEnd();
    return token;
  }
}

}  // namespace pomex::darodirar::analyser
