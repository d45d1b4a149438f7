// A strict well-formedness check of YAML text, run before any reader builds values from a
// document that came from outside: the tree readers accept some broken documents (a quoted
// value left open runs to the end of the file) and would take the rest of the file as a value,
// and they recurse once per level of nesting, so a deep document costs them minutes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/text_place.h"

namespace pomex::yaml {

using text::Place;

// No settings or batch file nests this deep; a document past it is refused before any tree
// reader sees it.
inline constexpr int kMaxNestingDepth = 64;

// Why a document is not well-formed, and where: "line 5, column 1: found unexpected end of
// stream while scanning a quoted scalar begun at line 2, column 13". The message never quotes
// the document's text (settings files hold secrets).
class SyntaxError : public ErrorNode {
 public:
  SyntaxError(Place at, std::string what) : at_(at), what_(std::move(what)) {}
  std::string Message() const override;
  Place at() const { return at_; }
  const std::string& what() const { return what_; }

 private:
  Place at_;
  std::string what_;
};

// "yaml: " and a SyntaxError at the place: for the readers' own refusals of a checked document.
Error ErrorAt(Place at, std::string what);

// What one document may stand for. Nesting counts the collections open around a value, with
// aliases expanded where they are used; values count every scalar, sequence and mapping (keys
// included) and bytes the scalars' text, an alias counting again everything its anchor names.
struct Limits {
  int max_depth = kMaxNestingDepth;
  int64_t max_values = 0;      // 0: no bound
  int64_t max_text_bytes = 0;  // 0: no bound
};

// Reads the stream and gives the first place where it stops being one YAML document within the
// limits (syntax, encoding, an alias of no anchor, nesting, expansion, a second document), as
// "yaml: " and a SyntaxError.
Status CheckWellFormed(std::string_view text, const Limits& limits = {});

// The checked text as the tree reader wants it: every line break (CR LF, LF or a lone CR, all
// of which YAML reads as one) written as LF, which changes no value and no line number.
Result<std::string> CheckedText(std::string_view text, const Limits& limits = {});

}  // namespace pomex::yaml
