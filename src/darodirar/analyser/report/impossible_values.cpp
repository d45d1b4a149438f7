#include "darodirar/analyser/report/impossible_values.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {

namespace {

// A count may pass its duration times its rate a little: durations are cut to whole
// milliseconds, and a stream's last frame and an encoder's priming reach past the duration.
// Twice the product and one second more still sits far below any count damage makes.
constexpr double kCountAllowance = 2;
constexpr double kCountAllowanceSeconds = 1;
// A rate the text prints in kb/s or Mb/s may pass the exact one by its rounding.
constexpr double kDisplayedRateAllowance = 1.01;

// Bit rates outside the schema's bit-rate rows that are printed in bits per second.
constexpr std::string_view kOtherBitRateKeys[] = {"OverallBitRate_Maximum", "OverallBitRate_Minimum", "BitRate_Minimum",
                                                  "FromStats_BitRate"};
// The durations that cannot lie before zero; the others (a last frame shorter than the rest, a
// start before the first frame) can.
constexpr std::string_view kUnsignedDurationKeys[] = {"Duration", "Source_Duration"};
// Signed durations outside the schema's duration rows.
constexpr std::string_view kOtherSignedDurationKeys[] = {"Duration_LastFrame", "Duration_FirstFrame"};

// A frame rate and the fraction that spells it, which goes with it.
struct frameRateKeys {
  std::string_view rate, num, den;
};
constexpr frameRateKeys kFrameRateKeys[] = {{"FrameRate", "FrameRate_Num", "FrameRate_Den"},
                                            {"FrameRate_Original", "FrameRate_Original_Num", "FrameRate_Original_Den"},
                                            {"FrameRate_Minimum", "", ""},
                                            {"FrameRate_Maximum", "", ""}};

// Formats whose streams the file describes but does not carry: its size bounds none of them.
constexpr std::string_view kDescriptorFormats[] = {"DVD Video"};
// A format, muxing mode or General format that puts the streams in a DVD-Video multiplex.
constexpr std::string_view kDVDVideoNames[] = {"DVD-Video", "DVD Video"};
// A measured rate may pass the multiplex rate a little where its duration was cut to whole
// milliseconds or missed a frame; and a duration may fall short of the time its bytes took by
// the lead between a pack's clock and the first picture.
constexpr double kMuxRateAllowance = 1.1;
constexpr double kMuxLeadSeconds = 0.5;

struct countRule {
  std::string_view count;
  std::string_view rate;
  std::string_view duration;
  bool frames;         // each takes a byte of the file at least
  double highestRate;  // the bound without a possible rate; 0 for none
};
constexpr countRule kCountRules[] = {{"SamplingCount", "SamplingRate", "Duration", false, kHighestSamplingRate},
                                     {"FrameCount", "FrameRate", "Duration", true, 0},
                                     {"Source_FrameCount", "FrameRate", "Source_Duration", true, 0}};

template <size_t N>
bool listed(const std::string_view (&keys)[N], std::string_view key) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

const frameRateKeys* frameRateKeysOf(std::string_view key) {
  for (const frameRateKeys& k : kFrameRateKeys)
    if (k.rate == key) return &k;
  return nullptr;
}

// The text a structured row prints, in the structured form's units (durations in seconds);
// none for a node that is not a string.
std::optional<std::string> printedText(const storedStream& stream, const fieldEntry& row) {
  const structuredNodeRef& node = row.StructuredOverride ? row.StructuredOverride : row.Node;
  if (node) return node->Kind == structuredNodeString ? std::optional(node->Text) : std::nullopt;
  return row.Projected ? row.Value.Text : projectCanonicalStructuredValue(stream.Kind, row);
}

std::optional<double> printedNumber(const storedStream& stream, const fieldEntry& row) {
  const std::optional<std::string> text = printedText(stream, row);
  return text ? parseDecimalFloat(*text) : std::nullopt;
}

std::optional<std::string> printedTextOf(const storedStream& stream, std::string_view key) {
  for (const fieldEntry& row : stream.Fields) {
    if (isStructuredMatch(row, key)) return printedText(stream, row);
  }
  return std::nullopt;
}

std::optional<double> printedNumberOf(const storedStream& stream, std::string_view key) {
  const std::optional<std::string> text = printedTextOf(stream, key);
  return text ? parseDecimalFloat(*text) : std::nullopt;
}

bool isBitRateKey(const fieldSpecLookup& spec, std::string_view key) {
  if (spec.Found && spec.Spec.Measure == measureBitRate) return true;
  return listed(kOtherBitRateKeys, key);
}

// What bounds the streams of one report.
struct reportBounds {
  double mediaBytes = 0;      // the bytes that carry the streams; 0 when unknown
  bool carriesMedia = false;  // some stream is audio or video
  double muxBitRate = 0;      // the highest rate of the multiplex; 0 when the format sets none
};

// The bytes of the stream, in the file, at the multiplex rate need at least this long.
bool possibleForMux(const storedStream& stream, double seconds, const reportBounds& b) {
  if (!(b.muxBitRate > 0)) return true;
  const double bytes = stream.Kind == "General" ? b.mediaBytes : printedNumberOf(stream, "StreamSize").value_or(0);
  if (!(bytes > 0) || !std::isfinite(bytes)) return true;
  return seconds * kMuxRateAllowance + kMuxLeadSeconds >= bytes * 8 / b.muxBitRate;
}

double longestFor(const storedStream& stream, const reportBounds& b) {
  if (stream.Kind == "General" && !b.carriesMedia) return kLongestDurationSeconds;
  return longestStreamSeconds(stream.Kind == "General" ? "Video" : stream.Kind, b.mediaBytes);
}

// The overall bit rate is the file's bits over its duration: one below those bits over the
// longest the file can run came from a duration the size cannot hold. A rate printed whole may
// fall short by a bit a second.
bool possibleOverallBitRate(const storedStream& stream, std::string_view key, double value, const reportBounds& b) {
  if (key != "OverallBitRate" || stream.Kind != "General" || !b.carriesMedia || b.mediaBytes <= 0) return true;
  return value + 1 >= b.mediaBytes * 8 / longestFor(stream, b);
}

bool possibleMeasure(const storedStream& stream, const fieldSpecLookup& spec, std::string_view key, double value,
                     const reportBounds& b) {
  if ((spec.Found && spec.Spec.Measure == measureDuration) || listed(kOtherSignedDurationKeys, key)) {
    if (!listed(kUnsignedDurationKeys, key)) return possibleSignedDurationSeconds(value);
    if (key == "Duration" && !possibleForMux(stream, value, b)) return false;
    return possibleDurationSeconds(value) && value <= longestFor(stream, b);
  }
  // A stream's measured rate in a multiplex that carries no more.
  if (key == "BitRate" && b.muxBitRate > 0 && value > b.muxBitRate * kMuxRateAllowance) return false;
  // Every stream's bytes lie in the file.
  if (key == "StreamSize" && b.mediaBytes > 0) return value <= b.mediaBytes;
  if (isBitRateKey(spec, key)) return possibleBitRate(value) && possibleOverallBitRate(stream, key, value, b);
  if (frameRateKeysOf(key) != nullptr) return possibleFrameRate(value);
  if (key == "SamplingRate") return possibleSamplingRate(value);
  return true;
}

// A text row of the fact key: the key itself, its display twin or a row under its label.
bool isTextRowOf(const fieldEntry& row, std::string_view key, const fieldSpecLookup& spec) {
  if (!row.Options.ShowText) return false;
  if (row.Name == key || row.Name == std::string(key) + "/String") return true;
  if (spec.Found && !spec.Spec.TextLabel.empty() && entryTextLabel(row) == spec.Spec.TextLabel) return true;
  return spec.Found && !spec.Spec.StringSibling.empty() && row.Name == spec.Spec.StringSibling;
}

// Every row of the fact key: its structured rows, its display twin and its text row.
void dropFact(storedStream& stream, const std::string& key) {
  const fieldSpecLookup spec = structuredFieldSpec(stream.Kind, key);
  std::erase_if(stream.Fields, [&](const fieldEntry& row) {
    if (row.Options.ShowStructured || row.Options.ShowXML) {
      if (entryKey(row) == key) return true;
    }
    return isTextRowOf(row, key, spec);
  });
}

// The text may print another rate than the structured form does (a header's nominal rate beside
// the one the blocks measure): one above the stream's maximum leaves the text alone.
void dropTextRateAbove(storedStream& stream, std::string_view key, double maximum) {
  const fieldSpecLookup spec = structuredFieldSpec(stream.Kind, key);
  std::erase_if(stream.Fields, [&](const fieldEntry& row) {
    if (row.Options.ShowStructured || row.Options.ShowXML || !isTextRowOf(row, key, spec)) return false;
    const std::optional<int64_t> printed = parseBitrateBps(row.Value.Text);
    return printed && static_cast<double>(*printed) > maximum * kDisplayedRateAllowance;
  });
}

void dropImpossibleMeasures(storedStream& stream, const reportBounds& b) {
  std::set<std::string> impossible;
  for (const fieldEntry& row : stream.Fields) {
    if (!row.Options.ShowStructured && !row.Options.ShowXML) continue;
    const std::string& key = entryKey(row);
    const fieldSpecLookup spec = structuredFieldSpec(stream.Kind, key);
    const std::optional<double> value = printedNumber(stream, row);
    if (value && !possibleMeasure(stream, spec, key, *value, b)) impossible.insert(key);
  }
  // The overall rate is the file's bits over the General's duration.
  if (stream.Kind == "General" && b.muxBitRate > 0 && impossible.contains("Duration"))
    impossible.insert("OverallBitRate");
  for (const frameRateKeys& k : kFrameRateKeys) {
    if (k.num.empty() || !impossible.contains(std::string(k.rate))) continue;
    impossible.insert(std::string(k.num));
    impossible.insert(std::string(k.den));
  }
  // A rate measured above the stream's own maximum was measured over the wrong span.
  for (const auto& [rate, maximum] : {std::pair<std::string_view, std::string_view>{"BitRate", "BitRate_Maximum"},
                                      {"OverallBitRate", "OverallBitRate_Maximum"}}) {
    if (impossible.contains(std::string(rate)) || impossible.contains(std::string(maximum))) continue;
    const std::optional<double> r = printedNumberOf(stream, rate);
    const std::optional<double> m = printedNumberOf(stream, maximum);
    if (r && m && *m > 0 && *r > *m) impossible.insert(std::string(rate));
    if (m && *m > 0) dropTextRateAbove(stream, rate, *m);
  }
  for (const std::string& key : impossible) dropFact(stream, key);
}

void dropImpossibleCounts(storedStream& stream, const reportBounds& b) {
  const double longest = longestFor(stream, b);
  for (const countRule& rule : kCountRules) {
    const std::optional<double> count = printedNumberOf(stream, rule.count);
    if (!count) continue;
    const double seconds = printedNumberOf(stream, rule.duration).value_or(0);
    std::optional<double> rate = printedNumberOf(stream, rule.rate);
    // The rate was dropped, or never given: the count still runs at no more than any rate can.
    if (!rate && rule.highestRate > 0) rate = rule.highestRate;
    bool possible = possibleCount(*count, seconds, rate.value_or(0), longest);
    // Every frame takes at least a byte of the file.
    if (rule.frames && b.mediaBytes > 0 && *count > b.mediaBytes) possible = false;
    if (!possible) dropFact(stream, std::string(rule.count));
  }
}

reportBounds boundsOf(const fieldStore& store) {
  reportBounds b;
  for (const storedStream& stream : store.streams) {
    if (stream.Kind == "Audio" || stream.Kind == "Video") b.carriesMedia = true;
    for (std::string_view key : {"Format", "MuxingMode"}) {
      const std::optional<std::string> name = printedTextOf(stream, key);
      if (name && listed(kDVDVideoNames, *name)) b.muxBitRate = kDVDVideoMuxBitRate;
    }
    if (stream.Kind != "General") continue;
    const std::optional<std::string> format = printedTextOf(stream, "Format");
    if (format && listed(kDescriptorFormats, *format)) continue;
    b.mediaBytes = printedNumberOf(stream, "FileSize").value_or(0);
    if (!(b.mediaBytes > 0) || !std::isfinite(b.mediaBytes)) b.mediaBytes = 0;
  }
  return b;
}

// "1 h 2 min 3 s", "5 s 120 ms", "200 ms" in seconds, with the finest unit printed; none for
// any other text.
struct printedDuration {
  double seconds = 0;
  double unit = 0;
};
std::optional<printedDuration> parsePrintedDuration(std::string_view text) {
  printedDuration out;
  size_t at = 0;
  bool any = false;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    if (space == std::string_view::npos) return std::nullopt;
    const std::optional<double> v = parseDecimalFloat(text.substr(at, space - at));
    size_t end = text.find(' ', space + 1);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view unit = text.substr(space + 1, end - space - 1);
    const double scale = unit == "h" ? 3600 : unit == "min" ? 60 : unit == "s" ? 1 : unit == "ms" ? 0.001 : 0;
    if (!v || scale == 0) return std::nullopt;
    out.seconds += *v * scale;
    out.unit = scale;
    any = true;
    at = end == text.size() ? end : end + 1;
  }
  return any ? std::optional(out) : std::nullopt;
}

// The structured Duration decides whether either form gives one: without it no text row stays,
// and one the text cannot print (none at all, or damaged) leaves the structured form too.
void matchTextDuration(storedStream& stream) {
  const fieldSpecLookup spec = structuredFieldSpec(stream.Kind, "Duration");
  const std::optional<double> seconds = printedNumberOf(stream, "Duration");
  if (!seconds && printedTextOf(stream, "Duration")) return;  // not a number: nothing to print it from
  const std::string text = seconds ? formatDuration(*seconds) : "";
  if (text.empty()) {
    if (seconds) {
      dropFact(stream, "Duration");
    } else {
      std::erase_if(stream.Fields, [&](const fieldEntry& row) {
        return !row.Options.ShowStructured && !row.Options.ShowXML && isTextRowOf(row, "Duration", spec);
      });
    }
    return;
  }
  for (fieldEntry& row : stream.Fields) {
    if (row.Options.ShowStructured || row.Options.ShowXML || !isTextRowOf(row, "Duration", spec)) continue;
    const std::optional<printedDuration> printed = parsePrintedDuration(row.Value.Text);
    if (!printed || std::abs(printed->seconds - *seconds) <= printed->unit / 2 + 1e-9) continue;
    row.Value.Text = text;
  }
}

}  // namespace

void matchTextDurations(fieldStore& store) {
  for (storedStream& stream : store.streams) matchTextDuration(stream);
}

bool possibleDurationSeconds(double seconds) {
  return std::isfinite(seconds) && seconds >= 0 && seconds <= kLongestDurationSeconds;
}

bool possibleSignedDurationSeconds(double seconds) {
  return std::isfinite(seconds) && std::abs(seconds) <= kLongestDurationSeconds;
}

bool possibleBitRate(double bits_per_second) {
  return std::isfinite(bits_per_second) && bits_per_second >= 1 && bits_per_second <= kHighestBitRate;
}

bool possibleFrameRate(double frames_per_second) {
  return std::isfinite(frames_per_second) && frames_per_second >= kLowestFrameRate &&
         frames_per_second <= kHighestFrameRate;
}

bool possibleSamplingRate(double hertz) {
  return std::isfinite(hertz) && hertz >= 0 && hertz <= kHighestSamplingRate;
}

double longestStreamSeconds(std::string_view kind, double file_bytes) {
  if ((kind != "Audio" && kind != "Video") || !(file_bytes > 0) || !std::isfinite(file_bytes))
    return kLongestDurationSeconds;
  return std::min(kLongestDurationSeconds, file_bytes * 8 / kLowestMediaBitRate);
}

bool possibleCount(double count, double seconds, double per_second, double longest) {
  if (!std::isfinite(count) || count < 0) return false;
  if (!std::isfinite(per_second) || per_second <= 0) return true;
  const double span = seconds > 0 && possibleDurationSeconds(seconds) ? std::min(seconds, longest) : longest;
  return count <= (kCountAllowance * span + kCountAllowanceSeconds) * per_second;
}

void dropImpossibleValues(fieldStore& store) {
  const reportBounds bounds = boundsOf(store);
  for (storedStream& stream : store.streams) {
    dropImpossibleMeasures(stream, bounds);
    dropImpossibleCounts(stream, bounds);
  }
}

}  // namespace pomex::darodirar::analyser
