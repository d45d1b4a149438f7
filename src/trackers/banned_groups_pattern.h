// The small regular-expression parser behind the expansion of the TRaSH guides' release-group
// patterns into group names. RE2's public headers carry no parse tree, so this parses the same
// Perl-style syntax into the tree RE2 and Go build (literals, classes, groups, alternation with its
// common prefixes factored and its single characters merged into classes, repetitions),
// simplifies counted repetitions into copies and nested optionals, and expands the finite tree
// into the texts it matches. Not for other callers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace pomex::trackers {

enum class patternOp {
  kEmpty,
  kLiteral,
  kCharClass,
  kAnyChar,
  kAnyCharNotNL,
  kBeginLine,
  kEndLine,
  kBeginText,
  kEndText,
  kWordBoundary,
  kNoWordBoundary,
  kCapture,
  kStar,
  kPlus,
  kQuest,
  kRepeat,
  kConcat,
  kAlternate,
};

struct patternNode;
using patternNodePtr = std::shared_ptr<const patternNode>;

struct patternNode {
  patternOp op = patternOp::kEmpty;
  char32_t rune = 0;                                  // kLiteral (its smallest case form when fold is set)
  bool fold = false;                                  // kLiteral: case-insensitive
  std::vector<std::pair<char32_t, char32_t>> ranges;  // kCharClass, sorted and merged
  bool unbounded = false;                             // kCharClass holding a Unicode class: never expanded
  std::vector<patternNodePtr> subs;
  int min = 0, max = 0;  // kRepeat; max -1 for no upper bound
};

// The expansion's bounds: texts per concatenation or alternation step and characters per class.
inline constexpr size_t kPatternMaxExpansions = 512;
inline constexpr char32_t kPatternMaxClassSpan = 16;  // high minus low of one range

// Perl-style syntax with Unicode classes, classes that may match a line break, and ^ and $ at the
// ends of the text only (unless (?m)). Errors carry Go's texts ("missing closing )").
Result<patternNodePtr> parsePattern(std::string_view pattern);
// Counted repetitions become copies and nested optionals: x{2,3} is xx(x)?, x{2,} is xx+.
patternNodePtr simplifyPattern(const patternNodePtr& node);
// The texts of a simplified tree; none when the tree repeats without bound or grows past the
// bounds.
std::optional<std::vector<std::string>> expandTRaSHReleaseGroupRegexp(const patternNode& node);

}  // namespace pomex::trackers
