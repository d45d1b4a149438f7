// Path cleaning and comparison shared by every area that decides whether two paths are the same
// place or whether a path lies inside a root.
//
// Only "/" separates path elements: on Linux a backslash is an ordinary file-name character, and
// names are compared byte for byte because the file system is case-sensitive.
#pragma once

#include <string>
#include <string_view>

namespace pomex::pathutil {

// The path trimmed of white space and cleaned lexically ("." and repeated slashes removed, ".."
// resolved against the element before it, no trailing slash). "" stays "".
std::string Clean(std::string_view path);

// The last element of the cleaned path: "" for "", "/" for the root, "." for a path that cleans
// to nothing.
std::string Base(std::string_view path);

// Whether both name the same place: equal absolute forms, or equal after resolving the links of
// their longest existing prefixes. False when either is blank.
bool SamePath(std::string_view a, std::string_view b);

// Whether path is root or lies below it, lexically and, when both resolve, also after their links
// are resolved. False when either is blank.
bool IsWithinRoot(std::string_view root, std::string_view path);

}  // namespace pomex::pathutil
