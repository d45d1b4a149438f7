// Value guards of the text-like writers: visible escapes for control characters, and the CSV
// value column's formula guard and quoting.
#pragma once

#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

// Controls (C0, DEL, C1 and stray C1 bytes) as visible escapes; never a raw control byte.
std::string escapeOutputControls(std::string_view value);

// The value column of a CSV row: escaped, formula-guarded with an apostrophe, quoted as needed.
std::string safeCSVOutputValue(std::string_view value);
bool csvFormulaCandidate(std::string_view value);
bool csvInjectedFormulaCandidate(std::string_view value);
bool csvFormulaPadding(char32_t r);
bool isSignedMeasurement(std::string_view value);
bool isCSVDisplayNumber(std::string_view text, bool is_signed);

}  // namespace pomex::darodirar::analyser
