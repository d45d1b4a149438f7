/*
 * Turns decimal text into numbers and brings doubles into the 64-bit integer range without an
 * undefined cast. The parsers share one pattern: handle the sign that std::from_chars does not
 * take, convert, then demand that the whole text was used. The rounding functions share one range
 * test around the cast, and differ in whether a value outside it is clamped, refused or passed
 * through.
 */
#include "darodirar/analyser/report/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::darodirar::analyser {

// The words for infinity and NaN are matched in any letter case before the character filter, which
// would otherwise turn them away.
std::optional<double> parseDecimalFloat(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  const std::string lower = strings::ToLower(body);
  if (lower == "inf" || lower == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  // Only plain decimal syntax: no hexadecimal, no second sign, no blanks.
  for (char c : body) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // A partial match is a failure: "1.2.3" stops at the second point and "1e" stops before the "e".
  if (ptr != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is an error.
    const size_t e = body.find_first_of("eE");
    // The error code is the same for both directions, so the exponent's sign tells them apart:
    // "1e-400" gives zero, "1e400" gives none.
    if (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-') return negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (ec != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<int64_t> parseDecimalInt(std::string_view text) {
  // std::from_chars does not accept a leading plus, so one is removed first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return std::nullopt;
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> parseDecimalUint(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

int64_t roundHalfAway(double value) {
  const double r = std::round(value);
  // The upper bound is 2^63, which a double holds exactly but int64_t does not, hence "<". The
  // negated form also catches NaN, which ends up at the minimum; infinities clamp to the end on
  // their side.
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) {
    return r > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(r);
}

bool fitsCount(double value) {
  // NaN fails both comparisons, so it does not fit.
  const double r = std::round(value);
  return r >= -9.2233720368547758e18 && r < 9.2233720368547758e18;
}

std::optional<int64_t> roundedCount(double value) {
  if (!fitsCount(value)) return std::nullopt;
  return static_cast<int64_t>(std::round(value));
}

int64_t ceilDiv(int64_t n, int64_t d) { return n / d + (n % d != 0 ? 1 : 0); }

std::optional<int64_t> checkedProduct(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

double roundedToMilliseconds(double seconds) {
  // For example 1.2346 becomes 1234.6, rounds to 1235 and returns 1.235.
  const std::optional<int64_t> ms = roundedCount(seconds * 1000);
  return ms ? static_cast<double>(*ms) / 1000 : seconds;
}

std::string formatFixed(double value, int decimals) { return Sprintf("%.*f", decimals, value); }

}  // namespace pomex::darodirar::analyser
