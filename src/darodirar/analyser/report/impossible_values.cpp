#include "darodirar/analyser/report/impossible_values.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {

namespace {

// A count may pass its duration times its rate a little: durations are cut to whole
// milliseconds, and a stream's last frame and an encoder's priming reach past the duration.
// Twice the product and one second more still sits far below any count damage makes.
constexpr double kCountAllowance = 2;
constexpr double kCountAllowanceSeconds = 1;

// Bit rates outside the schema's bit-rate rows that are printed in bits per second.
constexpr std::string_view kOtherBitRateKeys[] = {"OverallBitRate_Maximum", "OverallBitRate_Minimum", "BitRate_Minimum",
                                                  "FromStats_BitRate"};

struct countRule {
  std::string_view count;
  std::string_view rate;
};
constexpr countRule kCountRules[] = {{"SamplingCount", "SamplingRate"}, {"FrameCount", "FrameRate"}};

// The number a structured row prints, in the structured form's units (durations in seconds).
std::optional<double> printedNumber(const storedStream& stream, const fieldEntry& row) {
  const structuredNodeRef& node = row.StructuredOverride ? row.StructuredOverride : row.Node;
  if (node) {
    if (node->Kind != structuredNodeString) return std::nullopt;
    return parseDecimalFloat(node->Text);
  }
  return parseDecimalFloat(row.Projected ? row.Value.Text : projectCanonicalStructuredValue(stream.Kind, row));
}

std::optional<double> printedNumberOf(const storedStream& stream, std::string_view key) {
  for (const fieldEntry& row : stream.Fields) {
    if (isStructuredMatch(row, key)) return printedNumber(stream, row);
  }
  return std::nullopt;
}

bool isBitRateKey(const fieldSpecLookup& spec, std::string_view key) {
  if (spec.Found && spec.Spec.Measure == measureBitRate) return true;
  return std::find(std::begin(kOtherBitRateKeys), std::end(kOtherBitRateKeys), key) != std::end(kOtherBitRateKeys);
}

bool possibleMeasure(const fieldSpecLookup& spec, std::string_view key, double value) {
  if (spec.Found && spec.Spec.Measure == measureDuration) return possibleDurationSeconds(value);
  if (isBitRateKey(spec, key)) return possibleBitRate(value);
  return true;
}

// Every row of the fact key: its structured rows, its display twin and its text row.
void dropFact(storedStream& stream, const std::string& key) {
  const fieldSpecLookup spec = structuredFieldSpec(stream.Kind, key);
  const std::string twin = key + "/String";
  std::erase_if(stream.Fields, [&](const fieldEntry& row) {
    if (row.Options.ShowStructured || row.Options.ShowXML) {
      if (entryKey(row) == key) return true;
    }
    if (!row.Options.ShowText) return false;
    if (row.Name == key || row.Name == twin) return true;
    if (spec.Found && !spec.Spec.TextLabel.empty() && entryTextLabel(row) == spec.Spec.TextLabel) return true;
    return spec.Found && !spec.Spec.StringSibling.empty() && row.Name == spec.Spec.StringSibling;
  });
}

void dropImpossibleMeasures(storedStream& stream) {
  std::set<std::string> impossible;
  for (const fieldEntry& row : stream.Fields) {
    if (!row.Options.ShowStructured && !row.Options.ShowXML) continue;
    const std::string& key = entryKey(row);
    const fieldSpecLookup spec = structuredFieldSpec(stream.Kind, key);
    const std::optional<double> value = printedNumber(stream, row);
    if (value && !possibleMeasure(spec, key, *value)) impossible.insert(key);
  }
  for (const std::string& key : impossible) dropFact(stream, key);
}

void dropImpossibleCounts(storedStream& stream) {
  const double seconds = printedNumberOf(stream, "Duration").value_or(0);
  for (const countRule& rule : kCountRules) {
    const std::optional<double> count = printedNumberOf(stream, rule.count);
    const std::optional<double> rate = printedNumberOf(stream, rule.rate);
    if (count && rate && !possibleCount(*count, seconds, *rate)) dropFact(stream, std::string(rule.count));
  }
}

}  // namespace

bool possibleDurationSeconds(double seconds) {
  return std::isfinite(seconds) && seconds >= 0 && seconds <= kLongestDurationSeconds;
}

bool possibleBitRate(double bits_per_second) {
  return std::isfinite(bits_per_second) && bits_per_second >= 1 && bits_per_second <= kHighestBitRate;
}

bool possibleCount(double count, double seconds, double per_second) {
  if (!std::isfinite(count) || count < 0) return false;
  if (!std::isfinite(per_second) || per_second <= 0) return true;
  const double longest = seconds > 0 && possibleDurationSeconds(seconds) ? seconds : kLongestDurationSeconds;
  return count <= (kCountAllowance * longest + kCountAllowanceSeconds) * per_second;
}

void dropImpossibleValues(fieldStore& store) {
  for (storedStream& stream : store.streams) {
    dropImpossibleMeasures(stream);
    dropImpossibleCounts(stream);
  }
}

}  // namespace pomex::darodirar::analyser
