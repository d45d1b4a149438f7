/*
 * Gives the DVD rules typed access to a stream's structured values. Reads go through
 * canonicalSeedValue and are then parsed as text, number or integer; writes go through set and
 * remove, which pass the key and the text label on together. The duration and delay writers build
 * on set, so the structured number and its display text come from the same input.
 */
#include "darodirar/analyser/container/dvd/dvd_values.h"

#include <cmath>
#include <limits>

#include "base/format.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

double dvdCanonicalNumber(std::string_view key, const Stream& stream) {
  std::string value = dvdvalues::text(stream, key);
  // An ID of 189-128 is cut to 128; one without a hyphen is parsed whole.
  if (key == "ID") {
    const size_t dash = value.rfind('-');
    if (dash != std::string::npos) value = value.substr(dash + 1);
  }
  // A missing value and a real 0 look alike here; dvdvalues::number keeps them apart.
  return parseDecimalFloat(value).value_or(0);
}

std::string formatDelayMs(int64_t milliseconds) {
  if (milliseconds == 0) return "0 ms";
  const int64_t magnitude = milliseconds < 0 ? -milliseconds : milliseconds;
  const std::string sign = milliseconds < 0 ? "-" : "";
  // -40 gives "-40 ms", while -1500 gives a minus sign followed by the duration text for 1.5 s.
  if (magnitude < 1000) return sign + std::to_string(magnitude) + " ms";
  return sign + formatDuration(double(magnitude) / 1000);
}

namespace dvdvalues {

std::string text(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or(""); }

std::optional<double> number(const Stream& s, std::string_view key) {
  const std::optional<std::string> v = canonicalSeedValue(s, key);
  if (!v) return std::nullopt;
  return parseDecimalFloat(*v);
}

std::optional<int64_t> integer(const Stream& s, std::string_view key) {
  const std::optional<std::string> v = canonicalSeedValue(s, key);
  if (!v) return std::nullopt;
  return parseDecimalInt(*v);
}

bool has(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).has_value(); }

bool isKind(const Stream& s, std::string_view kind) { return s.Kind == kind; }

bool hasFormat(const Stream& s, std::string_view format) { return text(s, "Format") == format; }

bool isConstantRate(const Stream& s) {
  const std::string mode = text(s, "BitRate_Mode");
  // Both spellings of the constant mode count; a missing mode reads as empty text and gives false.
  return mode == "CBR" || mode == "Constant";
}

void set(Stream* s, std::string_view key, std::string_view value, std::string_view label, std::string_view display) {
  replaceCanonicalSeedFill(s, key, value, label, display);
}

void remove(Stream* s, std::string_view key, std::string_view label) { clearCanonicalSeedField(s, key, label); }

int64_t truncate(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63, since the largest int64 has no exact double. Testing with >= catches 2^63
  // itself, which no int64 can hold.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return int64_t(v);
}

std::string shortest(double v) { return FormatFloat(v, 'f', -1, 64); }

void setDurationMs(Stream* s, double ms) { set(s, "Duration", shortest(ms), "Duration", formatDuration(ms / 1000)); }

// The structured value is in seconds and the display in milliseconds: -0.04 is stored as "-0.040"
// and shown as "-40 ms".
void setVideoDelay(Stream* s, double seconds) {
  set(s, "Video_Delay", formatFixed(seconds, 3), "Delay relative to video",
      formatDelayMs(roundHalfAway(seconds * 1000)));
}

double frameRate(const Stream& s) {
  const double num = dvdCanonicalNumber("FrameRate_Num", s);
  const double den = dvdCanonicalNumber("FrameRate_Den", s);
  // 30000 over 1001 gives about 29.97; needing both above 0 also rules out a division by zero.
  if (num > 0 && den > 0) return num / den;
  return dvdCanonicalNumber("FrameRate", s);
}

// The pointer refers into the vector, so adding or removing streams can invalidate it.
Stream* first(std::vector<Stream>& streams, std::string_view kind) {
  for (Stream& s : streams) {
    if (s.Kind == kind) return &s;
  }
  return nullptr;
}

}  // namespace dvdvalues

}  // namespace pomex::darodirar::analyser
