// The message sanitiser every log line passes through: secrets are masked, then local paths are
// cut to their place under the data root or hidden.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pomex::logging {

inline constexpr std::string_view kLocalPathLabel = "[local path]";

// RedactValue, then every local path outside a URL becomes its label from DBRelativePathLabel or
// "[local path]". Local paths are drive and network paths, paths under /home/, /Users/, /mnt/,
// /media/, /tmp/, /var/, /Volumes/ and /root/, and paths under the user's home folder. Last,
// control characters (NUL among them) are written as escapes.
std::string SanitizeMessage(std::string_view message);

// The part of a path from ".pomex/tmp/", ".pomex/cache/" or ".pomex/logs/" on (markers matched
// without regard to case, at the start or after a "/"); nullopt when it holds none.
std::optional<std::string> DBRelativePathLabel(std::string_view path);

}  // namespace pomex::logging
