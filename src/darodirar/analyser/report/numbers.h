// Number reading and rounding shared by the value parsers, formatters and writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

// A 64-bit float read the way the platform's standard parser reads decimal text: optional sign,
// digits with an optional point, optional exponent (also "inf", "infinity" and "nan"). The whole
// text must be the number; a magnitude beyond the double range fails.
std::optional<double> parseDecimalFloat(std::string_view text);
// A signed 64-bit decimal integer with an optional sign; the whole text must be the number.
std::optional<int64_t> parseDecimalInt(std::string_view text);
// An unsigned 64-bit decimal integer (an optional "+"); the whole text must be the number.
std::optional<uint64_t> parseDecimalUint(std::string_view text);

// Rounded to the nearest integer, halves away from zero.
int64_t roundHalfAway(double value);

// value with a fixed number of decimals, correctly rounded ("%.*f").
std::string formatFixed(double value, int decimals);

}  // namespace pomex::darodirar::analyser
