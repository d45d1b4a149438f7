/*
 * Turns seconds into clock text and integers into comma-grouped text. Both work on integers: the
 * time as ticks of 100 ns, the number as an unsigned magnitude.
 */
#include "bdinfo/util/format.h"

#include <cstdio>

namespace pomex::bdinfo {

std::string FormatTime(double seconds, bool withMilliseconds) {
  double t = seconds * 10000000.0;
  // Casting a double beyond the int64_t range is undefined, so large values are capped first.
  int64_t ticks = t >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(t);
  if (ticks < 0) ticks = 0;
  const int64_t h = ticks / 36000000000LL;
  const int64_t m = ticks / 600000000LL % 60;
  const int64_t s = ticks / 10000000LL % 60;
  const int64_t ms = ticks / 10000LL % 1000;
  char buf[64];
  if (withMilliseconds) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s), static_cast<long long>(ms));
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s));
  }
  return buf;
}

std::string FormatNumber(int64_t value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  // Unsigned negation also handles INT64_MIN, whose magnitude does not fit in int64_t.
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Eleven digits get commas before indexes 2, 5 and 8; i > 0 keeps 999 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

}  // namespace pomex::bdinfo
