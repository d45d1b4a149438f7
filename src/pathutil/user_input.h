// Reading a path that a user typed or pasted.
#pragma once

#include <string>
#include <string_view>

namespace pomex::pathutil {

// The path a user typed or pasted, as a file manager or a shell puts it on the clipboard: white
// space trimmed, then the first line of several (a URI list, "#" comments skipped), one pair of
// surrounding quotes and shell quoting ('a b', "a b", a\ b) undone, and a file:// URL (empty or
// "localhost" host) turned into its percent-decoded path. Text that names an existing file as it
// stands is kept as it is, since a backslash or a quote may be part of a Linux file name.
std::string FromUserInput(std::string_view text);

}  // namespace pomex::pathutil
