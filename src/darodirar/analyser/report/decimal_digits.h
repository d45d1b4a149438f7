// Decimal-text helpers of the transport-stream parser that the report model uses too.
#pragma once

#include <cstdint>
#include <string_view>

namespace pomex::darodirar::analyser {

// The number of bytes after the first "." of text (digits or not), 0 without a ".".
int64_t decimalFractionDigits(std::string_view text);

}  // namespace pomex::darodirar::analyser
