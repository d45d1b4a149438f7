/*
 * Converts values between the text forms that a stream report uses, and looks up or edits single
 * fields of a stream. Durations move from seconds to milliseconds as text, so no digit is lost to
 * floating point. The numeric stream readers go through matroskaStreamScalar and turn its empty
 * string into nullopt or 0. The two editors at the end change structured output only and ignore a
 * null stream.
 */
#include "darodirar/analyser/value_helpers.h"

#include <algorithm>

#include "base/strings.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

namespace {

// True for an empty text, which lets ".5" and "5." through; the caller rejects the case where both
// halves are empty.
bool allDecimalDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr size_t kMillisecondShift = 3;

}  // namespace

std::optional<std::string> decimalSecondsToMilliseconds(std::string_view seconds) {
  // Values read back from text views may carry surrounding blanks.
  seconds = strings::TrimSpace(seconds);
  if (seconds.empty()) return std::nullopt;
  std::string sign;
  if (!seconds.empty() && (seconds[0] == '-' || seconds[0] == '+')) {
    if (seconds[0] == '-') sign = "-";
    seconds.remove_prefix(1);
  }
  // Only the first point splits the text: "1.2.3" leaves "2.3" as the fraction and fails the digit
  // check.
  const size_t point = seconds.find('.');
  std::string_view whole = seconds.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : seconds.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !allDecimalDigits(whole) || !allDecimalDigits(fraction)) {
    return std::nullopt;
  }
  std::string moved(whole);
  std::string rest;
  // "0.0421" gives "0042" with "1" left over, later "42.1"; "12.5" has one fraction digit, so two
  // zeros are added to reach "12500".
  if (fraction.size() >= kMillisecondShift) {
    moved += fraction.substr(0, kMillisecondShift);
    rest = std::string(fraction.substr(kMillisecondShift));
  } else {
    moved += fraction;
    moved.append(kMillisecondShift - fraction.size(), '0');
  }
  // "0.0005" has only zeros before the moved point, and one of them must stay to give "0.5".
  const size_t lead = moved.find_first_not_of('0');
  moved = lead == std::string::npos ? "0" : moved.substr(lead);
  while (!rest.empty() && rest.back() == '0') rest.pop_back();
  std::string out = moved;
  if (!rest.empty()) out += "." + rest;
  // Zero loses its sign, so "-0.0" becomes "0"; a plus sign was already dropped above.
  if (out == "0") return out;
  return sign + out;
}

structuredNode structuredObjectFromKVs(const std::vector<jsonKV>& kvs) {
  structuredNode node;
  node.Kind = structuredNodeObject;
  for (const jsonKV& kv : kvs) {
    structuredNode value = stringNode(kv.Val);
    if (kv.Raw) {
      auto parsed = parseStructuredNode(kv.Val);
      if (parsed) value = std::move(*parsed);
    }
    node.Object.push_back({kv.Key, std::move(value)});
  }
  return node;
}

std::string canonicalEncodedLibrary(std::string_view library) {
  for (std::string_view name : {std::string_view("x264"), std::string_view("x265")}) {
    const std::string plain = std::string(name) + " ";
    const std::string dashed = std::string(name) + " - ";
    // The dashed form also begins with the plain one; without the second test "x264 - core 164"
    // would gain another dash.
    if (library.starts_with(plain) && !library.starts_with(dashed)) {
      return dashed + std::string(library.substr(plain.size()));
    }
  }
  return std::string(library);
}

std::optional<int64_t> parseInt(std::string_view text) { return parseDecimalInt(text); }

std::string matroskaStreamScalar(std::string_view key, const Stream& stream) {
  return canonicalSeedValue(stream, key).value_or("");
}

std::string matroskaStreamDisplay(std::string_view label, const Stream& stream) {
  return canonicalSeedTextValue(stream, label).value_or("");
}

std::optional<double> matroskaStreamDurationSeconds(const Stream& stream) {
  const std::optional<double> ms = parseDecimalFloat(matroskaStreamScalar("Duration", stream));
  if (!ms || *ms <= 0) return std::nullopt;
  return *ms / 1000;
}

uint64_t streamTrackUID(const Stream& stream) {
  return parseDecimalUint(matroskaStreamScalar("UniqueID", stream)).value_or(0);
}

void fillMatroskaRetainedJSON(Stream* stream, std::string_view key, std::string_view value) {
  // An empty value is ignored, so this cannot be used to blank a field.
  if (stream == nullptr || key.empty() || value.empty()) return;
  const std::optional<std::string> projected = projectedCanonicalSeedValue(*stream, key);
  if (projected && !projected->empty()) return;
  replaceCanonicalSeedJSONOnly(stream, key, value);
}

void clearCanonicalSeedJSONField(Stream* stream, std::string_view key) {
  if (stream == nullptr) return;
  for (fieldEntry& entry : stream->canonicalSeed) {
    if (!isStructuredMatch(entry, key)) continue;
    entry.Options.ShowStructured = false;
    entry.Options.ShowXML = false;
  }
}

}  // namespace pomex::darodirar::analyser
