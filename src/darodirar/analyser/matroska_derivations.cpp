/*
 * Completes the seeds of Matroska streams by reading values already there, computing the absent or
 * inexact ones and writing them back through the seed editing helpers. Almost every result rests
 * on a value that an earlier step must have stored: the video bit rate needs the General
 * OverallBitRate and the audio rates, and the General stream size needs the stream sizes. When an
 * input is missing or not positive, a calculation is given up and no guess is written. The last
 * function runs at the end of the analysis and puts back General values according to flags its
 * caller recorded earlier.
 */
#include "darodirar/analyser/matroska_derivations.h"

#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/matroska_overrides.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/analyser/x264_application.h"

namespace pomex::darodirar::analyser {

namespace {

// Far tighter than the gap between 23.976 and 24000/1001 (about 0.000024), so the exact ratio does
// not pass for kFilmRate.
constexpr double kRatioEpsilon = 1e-9;
constexpr double kFilmRate = 23.976;
// The share of the overall bit rate left after container overhead, applied twice.
constexpr double kPayloadShare = 0.99;
// In bits per second. A smaller remainder, including a negative one, is too little to credit to
// the video.
constexpr double kMinimumVideoBitRate = 10000;
constexpr double kDeclaredRateTolerance = 0.01;

// Treats missing, unreadable, zero and negative values alike, so callers can divide by the result
// without checking it again.
std::optional<double> positiveScalar(const Stream& s, std::string_view key) {
  const std::optional<double> v = parseDecimalFloat(matroskaStreamScalar(key, s));
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

// 24.0000000001 gives 24, while 23.976 is 0.024 away from 24 and gives nothing.
std::optional<int64_t> nearWholeNumber(double v) {
  const double whole = std::round(v);
  if (std::fabs(v - whole) >= kRatioEpsilon) return std::nullopt;
  return static_cast<int64_t>(whole);
}

// An entry shown in structured output but not in XML counts as JSON only.
bool hasJSONOnlyEntry(const Stream& s, std::string_view key) {
  for (const fieldEntry& e : s.canonicalSeed) {
    if (e.Options.ShowStructured && !e.Options.ShowXML && entryKey(e) == key) return true;
  }
  return false;
}

// Entries holding a node are passed over: only a plain value counts as a known field.
bool hasStructuredEntry(const Stream& s, std::string_view key) {
  for (const fieldEntry& e : s.canonicalSeed) {
    if (isStructuredMatch(e, key) && !e.Node) return true;
  }
  return false;
}

}  // namespace

// Lavf files get a frame count from duration times rate and keep their ratio fields. The two old
// mkvmerge families get their ratio rebuilt instead, and any other writer leaves the streams
// untouched.
void applyLegacyMatroskaFrameRateRatio(std::string_view w, std::vector<Stream>* streams) {
  const bool lavf = w.starts_with("Lavf");
  if (streams == nullptr || !(lavf || w.starts_with("mkvmerge v2.") || w.starts_with("mkvmerge v3.2."))) return;
  for (Stream& s : *streams) {
    if (s.Kind != "Video") continue;
    if (lavf) {
      const std::optional<double> duration = matroskaStreamDurationSeconds(s);
      const std::optional<double> rate = positiveScalar(s, "FrameRate");
      if (duration && rate) {
        if (auto frames = roundedCount(*duration * *rate)) {
          replaceCanonicalSeedFill(&s, "FrameCount", std::to_string(*frames), "", "");
        }
      }
      continue;
    }
    // Drops the existing ratio before deciding on a new one, so a rate that matches neither case
    // below ends with no ratio at all. A JSON-only numerator protects both fields from this
    // clearing, though not from the fills that follow.
    if (!hasJSONOnlyEntry(s, "FrameRate_Num")) {
      clearCanonicalSeedField(&s, "FrameRate_Num", "");
      clearCanonicalSeedField(&s, "FrameRate_Den", "");
    }
    const std::optional<double> sps_rate = matroskaH264SPSFrameRate(s);
    if (sps_rate && std::fabs(*sps_rate - kFilmRate) <= kRatioEpsilon) {
      replaceCanonicalSeedFill(&s, "FrameRate_Num", "23976", "", "");
      replaceCanonicalSeedFill(&s, "FrameRate_Den", "1000", "", "");
    } else if (w.starts_with("mkvmerge v2.2.")) {
      const std::optional<double> rate = positiveScalar(s, "FrameRate");
      if (!rate) continue;
      // Only whole rates are written here: 25 becomes 25/1, and a fractional rate adds no ratio.
      if (const std::optional<int64_t> whole = nearWholeNumber(*rate)) {
        replaceCanonicalSeedFill(&s, "FrameRate_Num", std::to_string(*whole), "", "");
        replaceCanonicalSeedFill(&s, "FrameRate_Den", "1", "", "");
      }
    }
  }
}

// Gives the video what the other streams leave of the overall rate. With 5,000,000 overall and one
// audio stream of 640,000, r goes 4,950,000, then about 4,303,535, then 4,260,500 after the second
// share. Over 100 seconds that is 53,256,250 bytes.
void deriveMatroskaVideoBitRateAndSize(std::vector<Stream>* streams, int64_t file_size, const Stream* general) {
  if (streams == nullptr || general == nullptr || file_size <= 0) return;
  const std::optional<double> overall = positiveScalar(*general, "OverallBitRate");
  if (!overall) return;
  double r = *overall * kPayloadShare;
  Stream* video = nullptr;
  for (Stream& s : *streams) {
    if (s.Kind == "Audio") {
      // An audio stream without a rate ends the derivation, since its share would be credited to
      // the video. A text stream without one is merely left out of the subtraction.
      const std::optional<double> rate = streamCanonicalBitRate(s);
      if (!rate) return;
      r -= *rate / kPayloadShare;
    } else if (s.Kind == "Text") {
      if (const std::optional<double> rate = streamCanonicalBitRate(s)) r -= *rate / kPayloadShare;
    } else if (s.Kind == "Video") {
      // The remainder cannot be split between two videos, and a bit rate already present must not
      // be overwritten.
      if (video != nullptr || !matroskaStreamScalar("BitRate", s).empty()) return;
      video = &s;
    }
  }
  if (video == nullptr) return;
  r *= kPayloadShare;
  if (r < kMinimumVideoBitRate) return;
  double d = 0;
  const std::optional<double> frames = positiveScalar(*video, "FrameCount");
  const std::optional<double> rate = positiveScalar(*video, "FrameRate");
  // Frames over rate is preferred; the stream's own duration serves only when either is missing.
  if (frames && rate) {
    d = *frames / *rate;
  } else if (const std::optional<double> duration = matroskaStreamDurationSeconds(*video)) {
    d = *duration;
  }
  if (d <= 0) return;
  // The factor 0.125 turns bits into bytes. A result as large as the whole file is rejected below,
  // as other content needs room too.
  const int64_t size = roundHalfAway(0.125 * r * d);
  if (size <= 0 || size >= file_size) return;
  // The size over the duration is what the stream carries; an encoder's bitrate option is only its
  // target (kept as the nominal rate by the x264 rules) and can be far from it.
  const double b = static_cast<double>(roundHalfAway(static_cast<double>(size) * 8 / d));
  replaceCanonicalSeedFill(video, "BitRate", std::to_string(static_cast<int64_t>(b)), "Bit rate", formatBitrate(b));
  replaceCanonicalSeedFill(video, "StreamSize", std::to_string(size), "Stream size", formatStreamSize(size, file_size));
}

// Text and Menu streams may lack a size without failing the test. A list with no audio, image or
// video stream passes.
bool matroskaPayloadStreamSizesKnown(const std::vector<Stream>& streams) {
  for (const Stream& s : streams) {
    if (s.Kind != "Audio" && s.Kind != "Image" && s.Kind != "Video") continue;
    if (!hasStructuredEntry(s, "StreamSize")) return false;
  }
  return true;
}

// The old value is cleared before the check, so when a payload size is unknown the General stream
// is left without StreamSize rather than with a stale one.
void applyMatroskaGeneralStreamSize(Stream* general, const std::vector<Stream>& streams, int64_t file_size) {
  if (general == nullptr) return;
  const int64_t sum = sumCanonicalStreamSizes(streams);
  clearCanonicalSeedField(general, "StreamSize", "");
  if (!matroskaPayloadStreamSizesKnown(streams)) return;
  if (const std::optional<std::string> rest = remainingStreamSizeValue(file_size, sum)) {
    replaceMatroskaCanonicalJSONOnlyOverrides(general, {{"StreamSize", *rest}});
  }
}

// Rewrites the rate from its ratio for constant-rate video that also has an original rate. With
// 24000/1001 and a stored 23.980 the difference is about 0.004, so 23.976 is written; a stored
// 24.000 is 0.024 away and stays.
void normalizeMatroskaDeclaredFrameRates(std::vector<Stream>* streams) {
  if (streams == nullptr) return;
  for (Stream& s : *streams) {
    if (s.Kind != "Video") continue;
    const std::string mode = strings::ToUpper(matroskaStreamScalar("FrameRate_Mode", s));
    if ((mode != "CFR" && mode != "CONSTANT") || matroskaStreamScalar("FrameRate_Original", s).empty()) continue;
    const std::optional<double> num = positiveScalar(s, "FrameRate_Num");
    const std::optional<double> den = positiveScalar(s, "FrameRate_Den");
    const std::optional<double> rate = positiveScalar(s, "FrameRate");
    if (!num || !den || !rate) continue;
    const double x = *num / *den;
    if (std::fabs(*rate - x) > kDeclaredRateTolerance) continue;
    replaceCanonicalSeedFill(&s, "FrameRate", Sprintf("%.3f", x), "Frame rate", Sprintf("%.3f FPS", x));
  }
}

void normalizeMatroskaMPEG4VisualSettings(std::vector<Stream>* streams) {
  if (streams == nullptr) return;
  for (Stream& s : *streams) {
    if (s.Kind != "Video" || matroskaStreamScalar("Format", s) != "MPEG-4 Visual") continue;
    const bool no = matroskaStreamScalar("Format_Settings_GMC", s).starts_with("No") ||
                    matroskaStreamDisplay("Format settings, GMC", s).starts_with("No");
    if (no) replaceCanonicalSeedFill(&s, "Format_Settings_GMC", "0", "Format settings, GMC", "No");
  }
}

// The two flags tell whether General had the value when they were recorded. A value that was
// present then and removed later is therefore not brought back. One VBR stream of whatever kind is
// enough for the overall mode.
void restoreMatroskaRetainedFields(Stream* general, std::vector<Stream>* streams, std::string_view stream_size,
                                   bool had_stream_size, bool had_overall_bit_rate_mode) {
  if (general == nullptr) return;
  bool vbr = false;
  if (streams != nullptr) {
    for (const Stream& s : *streams) {
      const std::optional<std::string> mode = projectedCanonicalSeedValue(s, "BitRate_Mode");
      vbr = vbr || (mode && *mode == "VBR");
    }
  }
  if (!had_stream_size && !stream_size.empty()) replaceCanonicalSeedJSONOnly(general, "StreamSize", stream_size);
  if (!had_overall_bit_rate_mode && vbr) replaceCanonicalSeedJSONOnly(general, "OverallBitRate_Mode", "VBR");
  if (streams == nullptr) return;
  Stream* target = nullptr;
  // Gathers the extra members of later menus into the first one; the later menus keep their own.
  // The seed being walked is never the target's, so appending does not disturb the loop.
  for (Stream& s : *streams) {
    if (s.Kind != "Menu") continue;
    if (target == nullptr) {
      target = &s;
      continue;
    }
    for (const fieldEntry& e : s.canonicalSeed) {
      if (!isStructuredMatch(e, "extra")) continue;
      if (e.Node && e.Node->Kind == structuredNodeObject) {
        appendCanonicalSeedObjectMembers(target, "extra", e.Node->Object);
      }
      break;
    }
  }
}

}  // namespace pomex::darodirar::analyser
