// The one spelling of a tracker id that every table and comparison uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomex {

// Surrounding white space trimmed, upper case ("  blu " is "BLU").
std::string NormalizeTrackerID(std::string_view id);

// A set of tracker ids in that spelling: blanks left out, sorted, each once.
std::vector<std::string> NormalizeTrackerSet(const std::vector<std::string>& ids);

}  // namespace pomex
