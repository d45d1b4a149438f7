// A streaming JSON token reader that keeps number literals as written, in the manner of a
// token-at-a-time decoder: delimiters, strings, numbers, booleans and null one at a time,
// commas and colons checked and skipped, and whole values available as raw text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::darodirar::analyser {

enum class jsonTokenKind : uint8_t { Delim, String, Number, Bool, Null };

struct jsonToken {
  jsonTokenKind Kind = jsonTokenKind::Null;
  // Delim: the one delimiter byte; String: the decoded text; Number: the literal; Bool: "true"
  // or "false".
  std::string Text;
  // The type name a token reports in error texts.
  std::string TypeName() const;
};

// The reader's error at the end of the input.
extern const Error ErrJSONEOF;  // "EOF"

class jsonTokenReader {
 public:
  explicit jsonTokenReader(std::string_view text) : data_(text) {}

  // The next token; ErrJSONEOF at the end of a well-formed input.
  Result<jsonToken> Token();
  // Whether another element or member follows in the current array or object.
  bool More();
  // The next non-blank byte, or -1 at the end of the input.
  int PeekByte();
  // The next complete value as the exact bytes it spans.
  Result<std::string> RawValue();

 private:
  enum class State : uint8_t {
    TopValue,
    ArrayStart,
    ArrayValue,
    ArrayComma,
    ObjectStart,
    ObjectKey,
    ObjectColon,
    ObjectValue,
    ObjectComma,
  };

  void SkipBlank();
  Status PrepareForValue();
  void ValueEnd();
  Result<std::string> ReadString();
  Result<std::string> ReadNumber();
  Status ScanValue();
  Error SyntaxError(std::string_view context) const;

  std::string_view data_;
  size_t pos_ = 0;
  State state_ = State::TopValue;
  std::vector<State> stack_;
};

}  // namespace pomex::darodirar::analyser
