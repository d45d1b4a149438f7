// A strict well-formedness check of YAML text, run before any reader builds values from a
// document that came from outside: the tree readers accept some broken documents (a quoted
// value left open runs to the end of the file) and would take the rest of the file as a value.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/text_place.h"

namespace pomex::yaml {

using text::Place;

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

// Reads every document of the stream and gives the first place where it stops being YAML
// (syntax, encoding, an alias of no anchor), as "yaml: " and a SyntaxError.
Status CheckWellFormed(std::string_view text);

}  // namespace pomex::yaml
