// Glob matching over "/"-separated paths: "**" as a whole element spans any number of elements
// (none included), "*" any run inside one element, "?" one character, "[...]" a class ("!" or
// "^" negates, "a-z" ranges) and "{a,b}" alternatives, which may hold "/" and nest. There are
// no escapes.
#pragma once

#include <string_view>

#include "base/error.h"

namespace pomex::halyn::torrent {

// Wrapped by the error of an ill-formed pattern.
extern const Error ErrBadPattern;  // "syntax error in pattern"

// Alternatives beyond this many from one pattern are refused as ill-formed.
inline constexpr size_t kMaxBraceAlternatives = 4096;

// Whether the whole path matches the pattern; an error for an ill-formed pattern, whatever the
// path.
Result<bool> GlobMatch(std::string_view pattern, std::string_view path);

}  // namespace pomex::halyn::torrent
