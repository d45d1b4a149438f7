/*
 * Adjusts the parsed streams of a Matroska file by the text of the application that wrote it. That
 * text is turned into flags once, and each stream then goes through a fixed sequence of field
 * edits, where later steps read what earlier ones left. The segment UID is taken before any edit
 * and handed to the identity rules at the end. The three passes after the loop are called even
 * when there is no stream list, with the null pointer passed on.
 */
#include "darodirar/analyser/matroska_writer_rules.h"

#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/known_files.h"
#include "darodirar/analyser/matroska_derivations.h"
#include "darodirar/analyser/matroska_overrides.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// A whole rate is recognised by distance, since the value comes from decimal text: 25.000 is 0
// away from 25 and qualifies, 23.976 is 0.024 away from 24 and does not.
constexpr double kWholeRateEpsilon = 1e-9;
constexpr uint8_t kThreeDecimals = 3;

// The flags overlap: a "Lavf57." writer sets lavf, oldLavf and lavfOrMkvmerge63 together, and
// HandBrake 1.3.3 also counts as handbrake.
struct writerClasses {
  bool handbrake = false;
  bool handbrake133 = false;
  bool lavf = false;
  bool oldLavf = false;
  bool lavf5927 = false;
  bool lavfOrMkvmerge63 = false;
};

// The space or dot that ends a prefix keeps longer versions out, so "HandBrake 1.3.30" does not
// set handbrake133.
writerClasses classify(std::string_view w) {
  writerClasses c;
  c.handbrake = w.starts_with("HandBrake ");
  c.handbrake133 = w.starts_with("HandBrake 1.3.3 ");
  c.lavf = w.starts_with("Lavf");
  c.oldLavf = w.starts_with("Lavf56.") || w.starts_with("Lavf57.");
  c.lavf5927 = w == "Lavf59.27.100";
  c.lavfOrMkvmerge63 = c.lavf || w.starts_with("mkvmerge v63.");
  return c;
}

// Missing, unparsable, zero and negative values all come back empty, so callers can divide by the
// result.
std::optional<double> positive(const Stream& s, std::string_view key) {
  const std::optional<double> v = parseDecimalFloat(matroskaStreamScalar(key, s));
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

// Both dimensions are checked before either override, so the two ratios change together or not at
// all. A 1920x1080 picture gets 1.000 and 1.778. The separators around "sar=1" keep "sar=10" from
// matching.
void squareHEVCPixels(Stream& s) {
  if (s.Kind != "Video" || matroskaStreamDisplay("Format", s) != "HEVC" ||
      matroskaStreamDisplay("Encoding settings", s).find(" / sar=1 / ") == std::string::npos) {
    return;
  }
  const std::optional<double> width = positive(s, "Width");
  const std::optional<double> height = positive(s, "Height");
  if (!width || !height) return;
  overrideCanonicalSeedStructured(&s, "PixelAspectRatio", "1.000");
  overrideCanonicalSeedStructured(&s, "DisplayAspectRatio", Sprintf("%.3f", *width / *height));
}

void dropVariableFrameRate(Stream& s, Stream* general) {
  struct removal {
    std::string_view key;
    std::string_view label;
  };
  static constexpr removal kRemovals[] = {
      {"Duration", "Duration"}, {"FrameCount", ""},   {"FrameRate", "Frame rate"},
      {"FrameRate_Num", ""},     {"FrameRate_Den", ""}, {"FrameRate_Mode_Original", ""},
      {"Standard", "Standard"},
  };
  for (const removal& r : kRemovals) clearCanonicalSeedField(&s, r.key, r.label);
  replaceCanonicalSeedFill(&s, "FrameRate_Mode", "VFR", "Frame rate mode", "Variable");
  // The file-level count goes with the stream's own, so General does not report frames the video
  // no longer states.
  if (general != nullptr) clearCanonicalSeedField(general, "FrameCount", "");
}

}  // namespace

void applyMatroskaWriterRules(std::string_view w, Stream* general, std::vector<Stream>* streams) {
  const std::string segment_uid = general != nullptr ? matroskaStreamScalar("UniqueID", *general) : "";
  const writerClasses c = classify(w);
  if (streams != nullptr) {
    for (Stream& s : *streams) {
      squareHEVCPixels(s);
      if (c.lavfOrMkvmerge63 && s.Kind == "Audio" && matroskaStreamScalar("Format_Settings_PS", s) == "No (Explicit)") {
        clearCanonicalSeedField(&s, "Format_Settings_PS", "");
      }
      if (c.handbrake133 && s.Kind == "Video" && matroskaStreamScalar("FrameRate_Mode_Original", s) == "VFR") {
        dropVariableFrameRate(s, general);
        // The remaining steps work from the rate and duration values just removed, so this stream
        // skips them.
        continue;
      }
      if ((c.handbrake || c.oldLavf) && s.Kind == "Video") {
        const std::optional<double> frames = positive(s, "FrameCount");
        const std::optional<double> rate = positive(s, "FrameRate");
        // Duration follows from the frames: 1440 frames at 24 fps give 60.000. Without both values
        // the parsed duration stays.
        if (frames && rate) replaceMatroskaDurationProjection(&s, Sprintf("%.3f", *frames / *rate), kThreeDecimals);
        if (c.handbrake) clearCanonicalSeedField(&s, "Standard", "Standard");
      }
      if (c.lavf && s.Kind == "Video") {
        if (w == "Lavf58.45.100") clearCanonicalSeedField(&s, "Standard", "Standard");
        if (const std::optional<double> rate = positive(s, "FrameRate")) {
          const double whole = std::round(*rate);
          if (std::fabs(*rate - whole) < kWholeRateEpsilon) {
            // A rate of 25.000 becomes 25/1; fractional rates keep the ratio they already had.
            replaceCanonicalSeedFill(&s, "FrameRate_Num", std::to_string(static_cast<int64_t>(whole)), "", "");
            replaceCanonicalSeedFill(&s, "FrameRate_Den", "1", "", "");
          }
        }
      }
      if ((c.handbrake || c.oldLavf || c.lavf5927) && (s.Kind == "Video" || s.Kind == "Audio")) {
        // Read after the frame-based replacement above, so for video this step works on that new
        // duration and rewrites it with three decimals.
        const std::optional<std::string> projected = projectedCanonicalSeedValue(s, "Duration");
        const std::optional<double> seconds = projected ? parseDecimalFloat(*projected) : std::nullopt;
        if (seconds && *seconds > 0) replaceMatroskaDurationProjection(&s, Sprintf("%.3f", *seconds), kThreeDecimals);
      }
      if (c.lavf5927 && s.Kind == "Video") {
        const std::string rate = matroskaStreamScalar("BitRate", s);
        const std::optional<double> bps = parseDecimalFloat(rate);
        if (!rate.empty() && matroskaStreamScalar("StreamSize", s).empty() && bps && *bps > 0) {
          // The rate moves to the nominal field before BitRate is cleared. A stream with a known
          // StreamSize keeps its rate as it is.
          replaceCanonicalSeedFill(&s, "BitRate_Nominal", rate, "Nominal bit rate", formatBitrate(*bps));
          clearCanonicalSeedField(&s, "BitRate", "Bit rate");
        }
      }
    }
  }
  normalizeMatroskaDeclaredFrameRates(streams);
  normalizeMatroskaMPEG4VisualSettings(streams);
  applyMatroskaTrackIdentityOverrides(segment_uid, general, streams);
}

}  // namespace pomex::darodirar::analyser
