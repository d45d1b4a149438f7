// Times and numbers as the disc reports print them.
#pragma once

#include <cstdint>
#include <string>

namespace pomex::bdinfo {

// h:mm:ss[.fff]; hours are not reduced modulo 24, fractions are cut, never rounded.
std::string FormatTime(double seconds, bool withMilliseconds);
// Decimal with a comma between groups of three digits.
std::string FormatNumber(int64_t value);

}  // namespace pomex::bdinfo
