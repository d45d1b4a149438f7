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

// Whether value, rounded, is finite and fits a signed 64-bit count.
bool fitsCount(double value);
// A count derived from measures (a duration times a rate), rounded halves away from zero; none
// when it does not fit (a damaged duration), and a report leaves such a count out.
std::optional<int64_t> roundedCount(double value);
// n / d rounded up, for n >= 0 and d > 0, without the overflow of n + d - 1.
int64_t ceilDiv(int64_t n, int64_t d);
// a * b, none when it overflows.
std::optional<int64_t> checkedProduct(int64_t a, int64_t b);
// seconds rounded to whole milliseconds; a duration too long for that keeps its value (every
// double that large is a whole number of milliseconds already).
double roundedToMilliseconds(double seconds);

// value with a fixed number of decimals, correctly rounded ("%.*f").
std::string formatFixed(double value, int decimals);

}  // namespace pomex::darodirar::analyser
