// The output-name prefix of a tracker's .torrent file.
#pragma once

#include <string>
#include <string_view>

namespace pomex::halyn::preset {

// The label in front of the announce host's top-level label ("modified" when there is none),
// made safe for a file name.
std::string GetDomainPrefix(std::string_view tracker_url);

// Replaces / \ : * ? " < > | and blanks with "_".
std::string sanitizeFilename(std::string_view text);

}  // namespace pomex::halyn::preset
