/*
 * Writes the size, aspect ratio, frame rate, bit density and colour entries of a video track into
 * a stream builder. The steps share no state besides the seed input and that builder. Geometry and
 * density take their sizes from one helper, which ranks the SPS of the bitstream against the
 * settings of the container. Sizes and durations of zero mean unknown, and the entries that need
 * them are left out. Format or codec ID often decides which source wins and whether an entry goes
 * to JSON only.
 */
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/avc_report.h"
#include "darodirar/analyser/codec/video_report_field.h"
#include "darodirar/analyser/container/matroska/seed_video.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {

namespace {

// About 23.976024, some 0.000024 above the rounded 23.976; the timing step tells the two apart
// with a tolerance of 1e-9.
constexpr double kMatroskaSeedFilmRate = 24000.0 / 1001.0;

bool videoFormatIsAVCOrHEVC(const std::string& format) { return format == "AVC" || format == "HEVC"; }

}  // namespace

// Width and height are chosen independently, so one may come from the SPS and the other from the
// container. The stored size prefers the container's coded size, then the SPS's, then the shown
// size, so a stored side is zero only if the shown side is zero too.
matroskaVideoDimensions matroskaCanonicalVideoDimensions(const matroskaVideoSeedInput& in) {
  matroskaVideoDimensions d;
  d.width = in.sps.Width != 0 ? in.sps.Width : in.video.PixelWidth;
  d.height = in.sps.Height != 0 ? in.sps.Height : in.video.PixelHeight;
  d.storedWidth = in.video.codedWidth != 0 ? in.video.codedWidth : in.sps.CodedWidth != 0 ? in.sps.CodedWidth : d.width;
  d.storedHeight = in.video.codedHeight != 0 ? in.video.codedHeight
                   : in.sps.CodedHeight != 0 ? in.sps.CodedHeight
                                             : d.height;
  return d;
}

void applyMatroskaStaticVideoGeometry(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  const matroskaVideoDimensions dim = matroskaCanonicalVideoDimensions(in);
  const uint64_t w = dim.width;
  const uint64_t h = dim.height;
  if (w != 0) {
    b.Fill("Width", std::to_string(w), "Width", formatThousands(static_cast<int64_t>(w)) + " pixels");
    b.Structured("Sampled_Width", std::to_string(w));
  }
  if (h != 0) {
    b.Fill("Height", std::to_string(h), "Height", formatThousands(static_cast<int64_t>(h)) + " pixels");
    b.Structured("Sampled_Height", std::to_string(h));
  }
  // Macroblock handling goes by codec ID, not by format: a 1080-line AVC track gets a stored
  // height of 1088.
  const std::vector<videoReportField> stored = videoStoredSizeFields(
      w, h, {.width = dim.storedWidth, .height = dim.storedHeight, .macroblocks = in.codecID == "V_MPEG4/ISO/AVC"});
  applyVideoReportFields(b, stored);
  // The ratios below divide by the height and by the ratio itself, so both sides must be nonzero
  // from here on.
  if (w == 0 || h == 0) return;
  if (w == 720 && h == 480) b.Fill("Standard", "NTSC", "Standard", "NTSC");
  if (w == 720 && h == 576) b.Fill("Standard", "PAL", "Standard", "PAL");
  const double ratio = static_cast<double>(w) / static_cast<double>(h);
  const uint64_t dw = in.video.DisplayWidth;
  const uint64_t dh = in.video.DisplayHeight;
  uint64_t bw = w;
  uint64_t bh = h;
  // The display size takes over only if its shape clearly differs: 1920x1080 (1.778) replaces
  // 1440x1080 (1.333). Only the display ratio and its text follow it; the pixel ratio stays 1.0 at
  // this point.
  if (dw > 0 && dh > 0 && std::abs(ratio - static_cast<double>(dw) / static_cast<double>(dh)) >= 0.005) {
    bw = dw;
    bh = dh;
  }
  double pixel = 1.0;
  double display = static_cast<double>(bw) / static_cast<double>(bh);
  std::string display_text = formatAspectRatio(bw, bh);
  const h264SPSInfo& sps = in.sps;
  if (sps.HasSAR && sps.SARWidth > 0 && sps.SARHeight > 0 && sps.SARWidth != sps.SARHeight) {
    const double sps_pixel = static_cast<double>(sps.SARWidth) / sps.SARHeight;
    const double sps_display = ratio * sps_pixel;
    const double container = dw > 0 && dh > 0 ? static_cast<double>(dw) / static_cast<double>(dh) : 0;
    // With both sizes shown, a stored line is there exactly where the coded picture differs.
    const bool resized = !stored.empty();
    // With 1440x1080 and a 4:3 sample ratio the SPS shape is 1.778, while a display size of
    // 1600x1080 gives 1.481. The container then wins with a pixel ratio of 1.481 / 1.333 = 1.111,
    // and the SPS values move to the _Original entries.
    if (resized && container > 0 && std::abs(container - sps_display) >= 0.001) {
      b.Structured("PixelAspectRatio", Sprintf("%.3f", container / ratio));
      b.Structured("PixelAspectRatio_Original", Sprintf("%.3f", sps_pixel));
      b.Fill("DisplayAspectRatio", Sprintf("%.3f", container), "Display aspect ratio", formatAspectRatio(dw, dh));
      b.Structured("DisplayAspectRatio_Original", Sprintf("%.3f", sps_display));
      return;
    }
    pixel = sps_pixel;
    display = sps_display;
    display_text = formatAspectRatio(w * sps.SARWidth, h * sps.SARHeight);
  }
  // For 1440x1080 shown as 1920x1080 without a sample ratio, AVC returns to the picture's own
  // 1.333 with square pixels, though its text keeps the display shape. HEVC takes 1.778 from the
  // text and derives a pixel ratio of 1.333.
  if (videoFormatIsAVCOrHEVC(in.format) && std::abs(pixel - 1) <= 0.005) {
    const std::optional<double> q = parseRatioFloat(display_text);
    if (in.format == "HEVC" && q && std::abs(*q - ratio) >= 0.003) {
      display = *q;
      pixel = *q / ratio;
    } else {
      display = ratio;
      pixel = 1.0;
    }
  }
  b.Structured("PixelAspectRatio", Sprintf("%.3f", pixel));
  b.Fill("DisplayAspectRatio", Sprintf("%.3f", display), "Display aspect ratio", display_text);
}

void applyMatroskaStaticVideoTiming(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  if (in.defaultDurationNs == 0) return;
  const double fps = 1e9 / static_cast<double>(in.defaultDurationNs);
  const double s = in.sps.FrameRate;
  const bool avc = in.codecID == "V_MPEG4/ISO/AVC";
  // A stream coded as 24 in a container running at film rate: the container's rate is reported and
  // 24.000 is kept as the original.
  const bool coded24 = std::abs(s - 24) <= 1e-9 && std::abs(fps - kMatroskaSeedFilmRate) <= 0.005;
  // True for 24000/1001 as well, which is why it is paired with off_film below; together they
  // leave only rates that are neither 23.976 nor the exact fraction.
  const bool near_film = s > 0 && std::abs(s - 23.976) < 0.001 && std::abs(s - 23.976) >= 1e-9;
  // An SPS rate near 23.976 replaces the container's when the HRD was dropped or the container is
  // not at film rate, for example 25.
  const bool sps_wins =
      s > 0 && std::abs(s - 23.976) < 0.001 && (in.hrdDropped || std::abs(fps - kMatroskaSeedFilmRate) >= 0.001);
  const bool off_film = std::abs(s - kMatroskaSeedFilmRate) >= 1e-9;
  const bool json_ratio = avc && (in.hrdDropped || (near_film && off_film));
  const bool exact_film = avc && std::abs(s - kMatroskaSeedFilmRate) <= 1e-9;
  b.Fill("FrameRate_Mode", "Constant", "Frame rate mode", "Constant");
  std::string text = in.hrdDropped ? Sprintf("%.3f FPS", fps) : formatFrameRateWithRatio(fps);
  if (coded24) text = Sprintf("%.3f FPS", kMatroskaSeedFilmRate);
  if (near_film && off_film) text = Sprintf("%.3f FPS", s);
  b.Fill("FrameRate", Sprintf("%.3f", sps_wins ? s : fps), "Frame rate", text);
  auto ratio = [&b, json_ratio](const std::string& num, const std::string& den) {
    if (json_ratio) {
      b.StructuredJSONOnly("FrameRate_Num", num);
      b.StructuredJSONOnly("FrameRate_Den", den);
    } else {
      b.DirectStructured("FrameRate_Num", num);
      b.DirectStructured("FrameRate_Den", den);
    }
  };
  // The general fraction comes first and the special pairs after it, so that the special pair is
  // the one read back: for 24 coded at film rate that is 23976/1000. Keep this order.
  if (const frameRateRatio r = rationalizeFrameRate(fps); r.Num > 0 && r.Den > 0) {
    ratio(std::to_string(r.Num), std::to_string(r.Den));
  }
  if (coded24) {
    ratio("23976", "1000");
    b.Structured("FrameRate_Original", "24.000");
  }
  if (exact_film) ratio("24000", "1001");
  if (sps_wins) ratio("23976", "1000");
  if (in.sps.HasFixedFrameRate && !in.sps.FixedFrameRate) b.Structured("FrameRate_Mode_Original", "VFR");
  if (in.segmentDuration > 0) {
    // The rate is rounded to three decimals before multiplying: 23.976 * 10 s = 239.76, which
    // counts as 240 frames.
    if (auto frames = roundedCount(roundedToMilliseconds(fps) * in.segmentDuration)) {
      b.Structured("FrameCount", std::to_string(*frames));
    }
  }
}

void applyMatroskaStaticVideoBitRateDensity(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  const matroskaVideoDimensions dim = matroskaCanonicalVideoDimensions(in);
  // Density uses the stored size from the helper, without macroblock rounding: 1080 lines with no
  // coded height count as 1080 here, even if the stored line says 1088.
  if (in.bitRate == 0 || in.defaultDurationNs == 0 || dim.storedWidth == 0 || dim.storedHeight == 0) return;
  b.Text("Bits/(Pixel*Frame)",
         formatBitsPerPixelFrame(dim.storedWidth, dim.storedHeight, static_cast<double>(in.bitRate),
                                 1e9 / static_cast<double>(in.defaultDurationNs)));
}

void applyMatroskaStaticVideoColor(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  const videoColour colour = matroskaVideoColourOf(in.video);
  // An AVC or HEVC range alone is a description in JSON only, without its absent primaries.
  const bool rangeOnly = videoFormatIsAVCOrHEVC(in.format) && !colour.described;
  videoColourOptions options;
  options.absentSourcesFromStream = true;
  options.textLines = true;
  // The SPS reader's own texts stand for the values they name.
  const std::pair<std::string_view, const std::string&> spsTexts[] = {
      {"colour_range", in.sps.ColorRange},
      {"colour_primaries", in.sps.ColorPrimaries},
      {"transfer_characteristics", in.sps.TransferCharacteristics},
      {"matrix_coefficients", in.sps.MatrixCoefficients},
  };
  // Labelled fields keep their value and change only their text, so PQ can read as SMPTE ST 2084.
  // Unlabelled ones are structured entries; for a lone AVC or HEVC range, just the source of the
  // range is still written outside JSON.
  for (const videoReportField& f : videoColourFields(colour, options)) {
    if (!f.label.empty()) {
      std::string_view text = f.text;
      for (const auto& [key, sps] : spsTexts) {
        if (key == f.key && !sps.empty()) text = sps;
      }
      b.Fill(f.key, f.value, f.label, text);
    } else if (rangeOnly && f.key == "colour_primaries_Source") {
      continue;
    } else if (rangeOnly && f.key != "colour_range_Source") {
      b.StructuredJSONOnly(f.key, f.value);
    } else {
      b.Structured(f.key, f.value);
    }
  }
}

}  // namespace pomex::darodirar::analyser
