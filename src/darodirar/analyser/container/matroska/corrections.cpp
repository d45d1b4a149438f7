/*
 * Adjusts durations, frame counts and frame rates in streams whose canonical seed is already
 * filled, with one pass per rule. Each pass reads the seed and writes its result back there, so a
 * later pass works on what an earlier one left. Order therefore matters: the Lavf correction can
 * set the FrameCount and Duration that the frame-based video pass reads. A numeric pass leaves a
 * stream alone when a value it needs is missing or not positive.
 */
#include "darodirar/analyser/container/matroska/corrections.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// The number must take up the text to its end: "23.976" is accepted, "24 fps" is not. Writing the
// test as !(v > 0) rejects NaN along with zero and negative values.
std::optional<double> positiveNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || *end != '\0' || !(v > 0)) return std::nullopt;
  return v;
}

// Takes seconds as text and hands both the milliseconds and that text to the seed. Text that does
// not convert leaves the stream unchanged. The decimals are recorded on the matching entries and
// must agree with how the text was formatted.
void setDuration(Stream* s, const std::string& text, uint8_t decimals) {
  if (std::optional<std::string> ms = decimalSecondsToMilliseconds(text)) {
    replaceCanonicalSeedProjection(s, "Duration", *ms, text, "", "");
    for (fieldEntry& e : s->canonicalSeed) {
      if (isStructuredMatch(e, "Duration")) e.StructuredDecimals = decimals;
    }
  }
}

// Frames at the declared rate that a measured duration may miss before the track counts as
// variable: a frame at either end.
constexpr double kVariableRateFrames = 2;

// A track whose frames at its declared (default-duration) rate would end well before or after
// what its timestamps span does not run at that rate: its rate is variable and the frame count
// over the span is its average. The measured duration then stands.
bool markVariableFrameRate(Stream* s, int64_t frames, double rate, std::optional<double> seconds) {
  if (!seconds || frames < 2) return false;
  // With 1000 frames at 25 FPS the expected length is 40 s and the tolerance 2 / 25 = 0.08 s. A
  // span of 40.05 s keeps the declared rate; a span of 50 s makes the track variable at 20.000
  // FPS. The division relies on the caller passing a positive rate.
  if (std::fabs(*seconds - static_cast<double>(frames) / rate) <= kVariableRateFrames / rate) return false;
  const double average = static_cast<double>(frames) / *seconds;
  replaceCanonicalSeedFill(s, "FrameRate_Mode", "VFR", "Frame rate mode", "Variable");
  replaceCanonicalSeedFill(s, "FrameRate", Sprintf("%.3f", average), "Frame rate", Sprintf("%.3f FPS", average));
  // The fraction describes the declared rate and would contradict the average just written.
  clearCanonicalSeedField(s, "FrameRate_Num", "");
  clearCanonicalSeedField(s, "FrameRate_Den", "");
  return true;
}

}  // namespace

void applyMatroskaLavfDurationCorrection(std::vector<Stream>* streams, const std::map<std::string, std::string>& general_tags,
                                         const matroskaTagStatsMap& stats) {
  auto encoder = general_tags.find("ENCODER");
  if (encoder == general_tags.end() || encoder->second.size() < 4 || !encoder->second.starts_with("Lavf")) return;
  for (Stream& s : *streams) {
    if (s.Kind != "Video") continue;
    auto it = stats.find(streamTrackUID(s));
    const matroskaTagStats record = it == stats.end() ? matroskaTagStats{} : it->second;
    // Stays 0 when Delay is absent or not a plain number; zero and negative delays are both
    // skipped by the test below.
    double delay = 0;
    if (std::optional<std::string> text = canonicalSeedValue(s, "Delay")) {
      char* end = nullptr;
      const double v = std::strtod(text->c_str(), &end);
      if (end != text->c_str() && *end == '\0') delay = v;
    }
    // Only Lavf's own DURATION tag runs to the end time and so counts the delay; statistics
    // tags (mkvmerge's, also on a remux of a Lavf file that kept its ENCODER tag) measure the
    // track from its first frame.
    if (!record.bareDuration || !record.hasDuration || !(record.durationSeconds > 0) || !(delay > 0) ||
        !(delay < record.durationSeconds)) {
      continue;
    }
    // A tag of 10.08 s with a delay of 0.08 s leaves 10 s, which at 25 FPS gives 250 frames.
    const double d = record.durationSeconds - delay;
    if (std::optional<double> rate = positiveNumber(canonicalSeedValue(s, "FrameRate"))) {
      const int64_t n = roundedCount(*rate * d).value_or(0);
      // Leaves before either value is written, so frame count and duration do not drift apart.
      // Without a usable rate only the duration is corrected.
      if (n < 1) continue;
      replaceCanonicalSeedFill(&s, "FrameCount", std::to_string(n), "", "");
    }
    // Keeps the tag's own precision within 3 to 9 decimals: 2 becomes 3 and 12 becomes 9. With
    // more than three decimals the frame-based pass will not recompute this duration.
    const int precision = std::clamp(record.durationPrec, 3, 9);
    setDuration(&s, Sprintf("%.*f", precision, d), static_cast<uint8_t>(precision));
  }
}

void applyMatroskaFrameBasedVideoDurations(std::vector<Stream>* streams) {
  for (Stream& s : *streams) {
    if (s.Kind != "Video") continue;
    const std::optional<std::string> frames = canonicalSeedValue(s, "FrameCount");
    const std::optional<double> rate = positiveNumber(canonicalSeedValue(s, "FrameRate"));
    if (!frames || !rate) continue;
    const std::optional<std::string> projected = projectedCanonicalSeedValue(s, "Duration");
    const std::optional<int64_t> n = parseInt(*frames);
    if (!n || *n <= 0) continue;
    // Has to come before the recomputation, which would replace the measured span with frames
    // divided by the declared rate. A missing duration gives no span, so the track is not marked
    // and the calculation goes on.
    if (markVariableFrameRate(&s, *n, *rate, positiveNumber(projected))) continue;
    if (projected && !projected->empty()) {
      const size_t dot = projected->find('.');
      // Only a duration with exactly three decimals is recomputed: "40.000" qualifies, while "40"
      // and "40.000000" stand. A missing or empty duration is filled in.
      if (dot == std::string::npos || projected->size() - dot - 1 != 3) continue;
    }
    // 100 frames at 25 FPS give 4000 ms, written as "4.000". A count that cannot be rounded
    // becomes 0 and is skipped on the next line.
    const int64_t ms = roundedCount(static_cast<double>(*n) * 1000 / *rate).value_or(0);
    if (ms <= 0) continue;
    setDuration(&s, Sprintf("%.3f", static_cast<double>(ms) / 1000), 3);
  }
}

void deriveMatroskaAudioFrameCounts(std::vector<Stream>* streams) {
  for (Stream& s : *streams) {
    if (s.Kind != "Audio" || canonicalSeedValue(s, "FrameCount")) continue;
    const std::string f = strings::ToUpper(strings::TrimSpace(canonicalSeedValue(s, "Format").value_or("")));
    if (f.starts_with("AAC")) continue;
    const std::optional<double> duration = positiveNumber(projectedCanonicalSeedValue(s, "Duration"));
    const std::optional<double> rate = positiveNumber(canonicalSeedValue(s, "FrameRate"));
    if (!duration || !rate) continue;
    const double x = *duration * *rate;
    const std::optional<int64_t> counted = roundedCount(x);
    if (!counted) continue;
    const int64_t n = *counted;
    // The product must be almost whole to count as frames. At 31.25 frames per second, 10.016 s
    // gives 313 and is accepted; 10 s gives 312.5 and is not.
    if (std::fabs(x - static_cast<double>(n)) > 0.001) continue;
    // These formats get the count in the JSON output only. DTS is matched by prefix, the other two
    // by the full name, all against the upper-cased text.
    if (f.starts_with("DTS") || f == "AC-3" || f == "E-AC-3") {
      replaceCanonicalSeedJSONOnly(&s, "FrameCount", std::to_string(n));
    } else {
      replaceCanonicalSeedFill(&s, "FrameCount", std::to_string(n), "", "");
    }
  }
}

void cleanMatroskaFLACWithoutBitRate(std::vector<Stream>* streams) {
  for (Stream& s : *streams) {
    if (canonicalSeedValue(s, "Format").value_or("") != "FLAC") continue;
    // Either a bit rate or a stream size is enough to keep the per-frame fields.
    if (canonicalSeedValue(s, "BitRate") || canonicalSeedValue(s, "StreamSize")) continue;
    for (const char* key : {"FrameCount", "FrameRate", "SamplesPerFrame"}) clearCanonicalSeedField(&s, key, "");
  }
}

void applyMatroskaFallbackTypeOrderXMLCompatibility(std::vector<Stream>* streams) {
  if (streams == nullptr) return;
  std::map<std::string, int> counts;
  // Counting needs a pass of its own, because a stream must also know of later streams of its
  // kind. Of two audio streams, one with the fallback format "Audio", just that one is flagged; a
  // lone one is not.
  for (const Stream& s : *streams) ++counts[s.Kind];
  for (Stream& s : *streams) {
    if (counts[s.Kind] <= 1) continue;
    const std::string format = canonicalSeedValue(s, "Format").value_or("");
    if (format == "Audio" || format == "Video") s.canonicalPolicy.HideTypeOrderXML = true;
  }
}

}  // namespace pomex::darodirar::analyser
