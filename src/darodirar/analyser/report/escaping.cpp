/*
 * Makes report values printable and keeps CSV values from being read as formulas.
 * escapeOutputControls rewrites control characters, and safeCSVOutputValue combines it with the
 * formula tests and quoting. The formula tests look past padding at the first visible character; a
 * leading sign is accepted when isSignedMeasurement recognises the text as a number with known
 * units.
 */
#include "darodirar/analyser/report/escaping.h"

#include <array>

#include "base/hex.h"
#include "base/strings.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

namespace {

// Room reserved beyond the input for the first escapes.
constexpr size_t kEscapeReserve = 8;

bool NeedsEscape(std::string_view rest, strings::DecodedRune d) {
  // An error rune of size 1 is an undecodable byte, while a properly encoded U+FFFD is three bytes
  // long. Of the undecodable bytes, those from 0x80 to 0x9F are escaped and the rest pass through.
  if (d.rune == strings::kRuneError && d.size == 1) {
    const auto b = static_cast<unsigned char>(rest[0]);
    return b >= 0x80 && b <= 0x9F;
  }
  return d.rune < 0x20 || d.rune == 0x7F || (d.rune >= 0x80 && d.rune <= 0x9F);
}

void AppendHexByte(std::string& out, unsigned v) { hex::AppendByte(out, static_cast<uint8_t>(v), true); }

constexpr std::array<std::string_view, 40> kMeasurementUnits = {
    "%",     "h",     "s",     "ms",    "ns",     "us",    "\u00b5s", "min",     "Hz",     "kHz",
    "MHz",   "GHz",   "LU",    "LUFS",  "dB",     "dBFS",  "fps",     "FPS",     "SPF",    "b/s",
    "bps",   "bit",   "bits",  "kb/s",  "Kbps",   "Mb/s",  "Mbps",    "Gb/s",    "Gbps",   "Byte",
    "Bytes", "cd/m2", "frame", "frames", "pixel", "pixels", "sample", "samples", "channel", "channels",
};

bool IsMeasurementUnit(std::string_view field) {
  for (auto unit : kMeasurementUnits) {
    if (unit == field) return true;
  }
  return false;
}

std::string_view SkipPadding(std::string_view s) { return strings::TrimLeftFunc(s, csvFormulaPadding); }

}  // namespace

std::string escapeOutputControls(std::string_view value) {
  // A first pass finds where escaping must begin, so a value without controls is returned as a
  // plain copy.
  size_t first = value.size();
  for (size_t i = 0; i < value.size();) {
    strings::DecodedRune d = strings::DecodeRune(value.substr(i));
    if (NeedsEscape(value.substr(i), d)) {
      first = i;
      break;
    }
    i += static_cast<size_t>(d.size);
  }
  if (first == value.size()) return std::string(value);
  std::string out;
  out.reserve(value.size() + kEscapeReserve);
  out.append(value.substr(0, first));
  for (size_t i = first; i < value.size();) {
    strings::DecodedRune d = strings::DecodeRune(value.substr(i));
    const auto size = static_cast<size_t>(d.size);
    if (!NeedsEscape(value.substr(i), d)) {
      out.append(value.substr(i, size));
    } else if (d.rune == strings::kRuneError && d.size == 1) {
      out += "\\x";
      // Reads the byte from value, because d.rune holds just the replacement character here.
      AppendHexByte(out, static_cast<unsigned char>(value[i]));
    } else if (d.rune == '\t') {
      out += "\\t";
    } else if (d.rune == '\n') {
      out += "\\n";
    } else if (d.rune == '\r') {
      out += "\\r";
    } else if (d.rune < 0x20 || d.rune == 0x7F) {
      out += "\\x";
      AppendHexByte(out, static_cast<unsigned>(d.rune));
    } else {
      // What remains is U+0080 to U+009F, so two hex digits after the zeros are enough.
      out += "\\u00";
      AppendHexByte(out, static_cast<unsigned>(d.rune));
    }
    i += size;
  }
  return out;
}

// Besides spaces and controls this covers the zero-width space and joiners, the word joiner and
// the byte order mark, which could hide a formula sign from a test of the first character.
bool csvFormulaPadding(char32_t r) {
  return strings::IsSpace(r) || r < 0x20 || r == 0x7F || r == 0x200B || r == 0x200C || r == 0x200D ||
         r == 0x2060 || r == 0xFEFF;
}

bool isCSVDisplayNumber(std::string_view text, bool is_signed) {
  if (text.empty()) return false;
  if (is_signed) {
    if (text[0] != '+' && text[0] != '-') return false;
    text.remove_prefix(1);
    if (text.empty()) return false;
  }
  bool digit = false;
  for (size_t i = 0; i < text.size();) {
    strings::DecodedRune d = strings::DecodeRune(text.substr(i));
    if (strings::IsDigit(d.rune)) {
      digit = true;
    } else if (d.rune != '+' && d.rune != '-' && d.rune != '.' && d.rune != 'E' && d.rune != 'e') {
      return false;
    }
    i += static_cast<size_t>(d.size);
  }
  if (!digit) return false;
  // The loop merely filters characters, which keeps out words such as "inf"; whether the order of
  // signs, points and exponents forms a number is decided here.
  return parseDecimalFloat(text).has_value();
}

bool isSignedMeasurement(std::string_view value) {
  std::vector<std::string> fields = strings::Fields(value);
  if (fields.empty()) return false;
  std::string first = fields[0];
  bool percent = false;
  if (strings::HasSuffix(first, "%")) {
    first.pop_back();
    percent = true;
  }
  if (!isCSVDisplayNumber(first, true)) return false;
  if (fields.size() == 1) return true;
  if (percent) return false;
  // After the signed number, units and unsigned numbers must alternate and end on a unit: "-3 s 20
  // ms" passes, "-3 s 20" does not.
  for (size_t i = 1; i < fields.size(); i += 2) {
    if (!IsMeasurementUnit(fields[i])) return false;
    if (i + 1 == fields.size()) return true;
    if (!isCSVDisplayNumber(fields[i + 1], false)) return false;
    if (i + 2 == fields.size()) return false;
  }
  return false;
}

bool csvFormulaCandidate(std::string_view value) {
  std::string_view rest = SkipPadding(value);
  if (rest.empty()) return false;
  switch (rest[0]) {
    case '=':
    case '@': return true;
    case '+':
    case '-': return !isSignedMeasurement(rest);
    default: return false;
  }
}

bool csvInjectedFormulaCandidate(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != ',') continue;
    // Padding and quotes after the comma are skipped, and csvFormulaCandidate skips padding once
    // more, so a sign behind a quote and a space is found too.
    std::string_view piece = SkipPadding(value.substr(i + 1));
    while (!piece.empty() && piece[0] == '"') piece.remove_prefix(1);
    if (csvFormulaCandidate(piece)) return true;
  }
  return false;
}

std::string safeCSVOutputValue(std::string_view value) {
  std::string out = escapeOutputControls(value);
  // Tests the raw value: once escaped, a leading tab would begin with a backslash and hide the "="
  // behind it.
  const bool formula = csvFormulaCandidate(value);
  if (formula) out.insert(out.begin(), '\'');
  const bool quote = value.find('"') != std::string_view::npos || csvInjectedFormulaCandidate(value) ||
                     (formula && value.find(',') != std::string_view::npos);
  if (!quote) return out;
  // Inner quotes are doubled before the outer pair is added: =A1,"x" becomes "'=A1,""x""".
  return "\"" + strings::ReplaceAll(out, "\"", "\"\"") + "\"";
}

}  // namespace pomex::darodirar::analyser
