/*
 * Measures the fraction part of a number's text: "23.976" gives 3 and "24." gives 0.
 */
#include "darodirar/analyser/report/decimal_digits.h"

namespace pomex::darodirar::analyser {

int64_t decimalFractionDigits(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return 0;
  return static_cast<int64_t>(text.size() - dot - 1);
}

}  // namespace pomex::darodirar::analyser
