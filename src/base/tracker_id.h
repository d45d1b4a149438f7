// The one spelling of a tracker id that every table and comparison uses.
#pragma once

#include <string>
#include <string_view>

namespace pomex {

// Surrounding white space trimmed, upper case ("  blu " is "BLU").
std::string NormalizeTrackerID(std::string_view id);

}  // namespace pomex
