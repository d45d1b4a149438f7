/*
 * Turns a filled mpeg2VideoInfo into ordered lists of report fields, each pairing a key and value
 * for structured output with a label and text for the readable report; a field may leave either
 * half empty. Facts the stream did not give (an empty text, a zero, an unset optional) mostly
 * produce no field, so callers need few checks of their own. mpegVideoHeaderFields is the
 * composite: it settles the GOP text, runs mpegVideoFormatFields, reshapes the result for
 * text-only containers and appends the closure fields. The functions keep no state between calls,
 * so a container can request the groups in any order; only the order inside a list is fixed here.
 */
#include "darodirar/analyser/codec/mpeg_video_report.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "darodirar/analyser/codec/video_colour_report.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

namespace {

// Dropping empty values here is what lets the callers pass unset strings without a check. It suits
// only fields whose structured value and readable text are the same string.
void mpegVideoSame(std::vector<videoReportField>& out, std::string_view key, std::string_view label,
                   const std::string& value) {
  if (!value.empty()) out.push_back({std::string(key), value, std::string(label), value});
}

// A field with its key dropped when the container keeps the text line only.
videoReportField mpegVideoLine(videoReportField f, bool textOnly) {
  if (textOnly) {
    // Key and value go together: clearing just one would leave half a structured entry. Label and
    // text stay, so the readable line is unchanged.
    f.key.clear();
    f.value.clear();
  }
  return f;
}

videoReportField mpegVideoLine(std::string_view key, const std::string& value, std::string_view label,
                               const std::string& text, bool textOnly) {
  if (textOnly) return {"", "", std::string(label), text};
  return {std::string(key), value, std::string(label), text};
}

}  // namespace

// mpegVideoHeaderFields recognises the matrix and GOP fields by the keys written here, so a
// renamed key has to change in both places.
std::vector<videoReportField> mpegVideoFormatFields(const mpeg2VideoInfo& info, const mpegVideoFormatOptions& o) {
  std::vector<videoReportField> out;
  if (!info.Version.empty())
    out.push_back({"Format_Version", extractVersionNumber(info.Version), "Format version", info.Version});
  if (!info.Profile.empty()) {
    std::string profile, level;
    if (o.levelDropsL) {
      textPair pl = splitProfileLevel(info.Profile);
      profile = std::move(pl.First);
      level = std::move(pl.Second);
    } else {
      // Without an "@", find gives npos and substr keeps the whole text as the profile.
      // "Main@High" splits into "Main" and "High"; a trailing "@" leaves the level empty and no
      // level field is written.
      const size_t at = info.Profile.find('@');
      profile = info.Profile.substr(0, at);
      if (at != std::string::npos && at + 1 < info.Profile.size()) level = info.Profile.substr(at + 1);
    }
    out.push_back({"Format_Profile", profile, "Format profile", info.Profile});
    // The level has no label because the "Format profile" line above already shows the unsplit
    // text.
    if (!level.empty()) out.push_back({"Format_Level", level, "", ""});
  }
  std::string settings;
  if (o.settings == mpegVideoFormatOptions::settingsLine::bvop && info.BVOP) settings = "BVOP";
  if (o.settings == mpegVideoFormatOptions::settingsLine::matrixAndBVOP) {
    if (info.Matrix == "Custom") settings = "CustomMatrix";
    // An unknown B-VOP state counts as none here. A custom matrix with B-VOPs gives "CustomMatrix
    // / BVOP", B-VOPs alone just "BVOP".
    if (info.BVOP.value_or(false)) settings += settings.empty() ? "BVOP" : " / BVOP";
  }
  if (!settings.empty()) out.push_back({"", "", "Format settings", settings});
  // Three outcomes: "Yes", "No", or no field at all while the optional is unset.
  if (info.BVOP) mpegVideoSame(out, "Format_Settings_BVOP", "Format settings, BVOP", *info.BVOP ? "Yes" : "No");
  mpegVideoSame(out, "Format_Settings_Matrix", "Format settings, Matrix", info.Matrix);
  mpegVideoSame(out, "Format_Settings_GOP", "Format settings, GOP", o.gop);
  if (o.pictureStructure && info.ScanType == "Interlaced")
    mpegVideoSame(out, "Format_Settings_PictureStructure", "Format settings, Picture structure", info.PictureStructure);
  return out;
}

std::vector<videoReportField> videoPictureFields(const videoPictureTexts& t, const mpegVideoPictureOptions& o) {
  using place = mpegVideoPictureOptions::standardAt;
  std::vector<videoReportField> out;
  if (o.standardPlace == place::first) mpegVideoSame(out, "Standard", "Standard", o.standard);
  mpegVideoSame(out, "ColorSpace", "Color space", t.colorSpace);
  mpegVideoSame(out, "ChromaSubsampling", "Chroma subsampling", t.chromaSubsampling);
  // The structured value keeps just the number, so "8 bits" is stored as 8 and shown in full.
  if (!t.bitDepth.empty()) out.push_back({"BitDepth", extractLeadingNumber(t.bitDepth), "Bit depth", t.bitDepth});
  mpegVideoSame(out, "ScanType", "Scan type", t.scanType);
  if (o.scanOrder) mpegVideoSame(out, "ScanOrder", "Scan order", t.scanOrder);
  if (o.standardPlace == place::beforeCompression) mpegVideoSame(out, "Standard", "Standard", o.standard);
  mpegVideoSame(out, "Compression_Mode", "Compression mode", "Lossy");
  return out;
}

std::vector<videoReportField> mpegVideoPictureFields(const mpeg2VideoInfo& info, const mpegVideoPictureOptions& o) {
  // The texts are filled by position and all are strings, so this order must match
  // videoPictureTexts; a swap would still compile.
  return videoPictureFields({info.ColorSpace, info.ChromaSubsampling, info.BitDepth, info.ScanType, info.ScanOrder}, o);
}

std::vector<videoReportField> mpegVideoPictureSizeFields(const mpeg2VideoInfo& info) {
  std::vector<videoReportField> out;
  const std::string width = std::to_string(info.Width), height = std::to_string(info.Height);
  if (info.Width != 0) out.push_back({"Width", width, "Width", formatPixels(int64_t(info.Width))});
  if (info.Height != 0) out.push_back({"Height", height, "Height", formatPixels(int64_t(info.Height))});
  std::string dar = info.AspectRatio;
  // With no ratio in the header, the frame size supplies one, which amounts to assuming square
  // pixels.
  if (dar.empty() && info.Width != 0 && info.Height != 0) dar = formatAspectRatio(info.Width, info.Height);
  if (!dar.empty()) {
    const std::optional<double> ratio = parseRatioFloat(dar);
    // Remembers whether the ratio came from the header, because the "4:3" text and the pixel
    // aspect ratio below apply only to a stated one.
    const bool declared = !info.AspectRatio.empty();
    std::string shown = dar;
    // Only the text is snapped. A stated ratio of 1.309 lies within 0.05 of 1.333 and shows as
    // "4:3", while the structured value stays 1.309.
    if (declared && info.Version == "Version 1" && ratio && std::abs(*ratio - 4.0 / 3.0) <= 0.05) shown = "4:3";
    if (ratio) {
      out.push_back({"DisplayAspectRatio", formatJSONFloat(*ratio), "Display aspect ratio", shown});
      if (declared && info.Version == "Version 2" && info.Width != 0 && info.Height != 0) {
        // Cut to three decimals, not rounded: 4:3 over 720x480 is 1.333 / 1.5 = 0.8887, written as
        // 0.888 where rounding would give 0.889.
        const double par = std::floor(*ratio / (double(info.Width) / double(info.Height)) * 1000) / 1000;
        out.push_back({"PixelAspectRatio", Sprintf("%.3f", par), "", ""});
      }
    } else {
      // A ratio that does not parse is still shown as it stands, but gets no structured value.
      out.push_back({"", "", "Display aspect ratio", shown});
    }
  }
  if (info.FrameRateNumer != 0 && info.FrameRateDenom != 0) {
    out.push_back({"FrameRate", formatJSONFloat(info.FrameRate), "Frame rate",
                   info.FrameRateDenom == 1 ? formatFrameRate(info.FrameRate)
                                            : formatFrameRateRatio(info.FrameRateNumer, info.FrameRateDenom)});
    out.push_back({"FrameRate_Num", std::to_string(info.FrameRateNumer), "", ""});
    out.push_back({"FrameRate_Den", std::to_string(info.FrameRateDenom), "", ""});
  } else if (info.FrameRate > 0) {
    out.push_back({"FrameRate", formatJSONFloat(info.FrameRate), "Frame rate", formatFrameRate(info.FrameRate)});
  }
  return out;
}

std::vector<videoReportField> mpegVideoGOPClosureFields(const mpeg2VideoInfo& info, bool firstAlways) {
  std::vector<videoReportField> out;
  mpegVideoSame(out, "Gop_OpenClosed", "GOP, Open/Closed", info.GOPOpenClosed);
  // Without firstAlways the first GOP is mentioned only when it differs from the overall state; an
  // empty state is dropped by mpegVideoSame either way.
  if (firstAlways || info.GOPFirstClosed != info.GOPOpenClosed)
    mpegVideoSame(out, "Gop_OpenClosed_FirstFrame", "GOP, Open/Closed of first frame", info.GOPFirstClosed);
  return out;
}

std::vector<videoReportField> mpegVideoColourFields(const mpeg2VideoInfo& info, bool systemBGNames) {
  if (!info.ColourDescriptionPresent) return {};
  videoColour colour;
  colour.described = true;
  colour.primaries.value = info.ColourPrimaries;
  colour.transfer.value = info.TransferCharacteristics;
  colour.matrix.value = info.MatrixCoefficients;
  if (systemBGNames) {
    // Each name is replaced on its own and only on an exact match, so other descriptions pass
    // through unchanged.
    if (colour.primaries.value == "BT.470 BG") colour.primaries.value = "BT.601 PAL";
    if (colour.transfer.value == "Gamma 2.8") colour.transfer.value = "BT.470 System B/G";
    if (colour.matrix.value == "BT.470 BG") colour.matrix.value = "BT.470 System B/G";
  }
  return videoColourFields(colour, {});
}

std::string mpegVideoCommercialName(const mpeg2VideoInfo& m) {
  // Either form of the rate is enough. The tolerance admits 59.94006 (60000/1001) but not 60,
  // which is 0.06 away.
  const bool rate = (m.FrameRateNumer == 60000 && m.FrameRateDenom == 1001) ||
                    (m.FrameRate > 0 && std::fabs(m.FrameRate - 59.94) < 0.02);
  return m.Width == 1280 && m.Height == 720 && rate ? "HDV 720p" : "";
}

std::vector<videoReportField> mpegVideoHeaderFields(const mpeg2VideoInfo& info, const mpegVideoHeaderOptions& o) {
  const std::string commercial = mpegVideoCommercialName(info);
  // A variable GOP never takes the dominant counts, since a single M and N would misstate it.
  const bool dominant = (o.dominantGOP || !commercial.empty()) && !info.GOPVariable;
  // The dominant M and N only ever fill a zero, so the GOP text of a GOP still not fixed is the
  // stream's own.
  const int m = dominant && info.GOPM == 0 ? info.GOPMDominant : info.GOPM;
  const int n = dominant && info.GOPN == 0 ? info.GOPNDominant : info.GOPN;
  // Both counts must be known, from the stream or filled in above. This gates the "M=, N=" text
  // and also the closure fields at the end.
  const bool fixed = !info.GOPVariable && m > 0 && n > 0;
  std::vector<videoReportField> out;
  out.reserve(12);
  if (!commercial.empty())
    out.push_back(mpegVideoLine("Format_Commercial_IfAny", commercial, "Commercial name", commercial, o.textOnly));
  mpegVideoFormatOptions format;
  format.settings = mpegVideoFormatOptions::settingsLine::bvop;
  format.gop = dominant && fixed ? Sprintf("M=%d, N=%d", m, n) : formatMPEG2GOPSetting(info);
  for (videoReportField& f : mpegVideoFormatFields(info, format)) {
    // Read before the field is moved into the list below, as its key cannot be relied on
    // afterwards.
    const bool matrix = f.key == "Format_Settings_Matrix";
    if (!o.textOnly) {
      // Structured output takes the field whole. In text-only mode a field without a label, such
      // as the level, has nothing to show and is dropped.
      out.push_back(std::move(f));
    } else if (!f.label.empty()) {
      const bool structured = o.structuredGOP && f.key == "Format_Settings_GOP";
      out.push_back(mpegVideoLine(std::move(f), !structured));
    }
    // Placed inside the loop so that the matrix data directly follows the matrix field; it is
    // written in text-only mode too.
    if (matrix && info.Matrix == "Custom" && !info.MatrixData.empty())
      out.push_back({"Format_Settings_Matrix_Data", info.MatrixData, "", ""});
  }
  if (fixed && !info.GOPOpenClosed.empty()) {
    std::vector<videoReportField> closure = mpegVideoGOPClosureFields(info, true);
    std::move(closure.begin(), closure.end(), std::back_inserter(out));
  }
  return out;
}

std::vector<videoReportField> mpegVideoBufferFields(const mpeg2VideoInfo& info) {
  std::vector<videoReportField> out;
  if (info.MaxBitRateKbps <= 0 && info.BufferSize <= 0) return out;
  out.reserve(2);
  if (info.MaxBitRateKbps > 0) {
    // The rate is held in kilobits and reported in bits per second: 9800 becomes 9800000.
    out.push_back({"BitRate_Maximum", std::to_string(info.MaxBitRateKbps * 1000), "Maximum bit rate",
                   formatBitrate(double(info.MaxBitRateKbps) * 1000)});
  }
  if (info.BufferSize > 0) out.push_back({"BufferSize", std::to_string(info.BufferSize), "", ""});
  return out;
}

std::vector<videoReportField> mpegVideoDropFrameFields(const mpeg2VideoInfo& info) {
  if (!info.GOPDropFrame) return {};
  const std::string yn = *info.GOPDropFrame ? "Yes" : "No";
  std::vector<videoReportField> out;
  out.reserve(4);
  // The delay is a constant zero that ignores the time code. mpegVideoTimeCodeFields writes the
  // same two delay keys from the time code, so a container using both groups has to expect them
  // twice.
  out.push_back({"Delay_Original", "0.000", "", ""});
  out.push_back({"Delay_Original_Source", "Stream", "", ""});
  out.push_back({"Delay_DropFrame", yn, "", ""});
  out.push_back({"Delay_Original_DropFrame", yn, "", ""});
  return out;
}

std::optional<double> mpegVideoTimeCodeSeconds(std::string_view text, const mpeg2VideoInfo& info) {
  std::vector<int64_t> parts;
  std::string cur;
  auto flush = [&]() -> bool {
    // An empty piece adds no part and is not an error by itself; the count of four checked at the
    // end decides.
    if (cur.empty()) return true;
    std::optional<int64_t> v = parseDecimalInt(cur);
    cur.clear();
    if (!v || *v < 0) return false;
    parts.push_back(*v);
    return true;
  };
  for (char c : text) {
    if (c == ':' || c == ';') {
      if (!flush()) return std::nullopt;
    } else {
      cur += c;
    }
  }
  // The last piece has no separator after it, so it is flushed here before the parts are counted.
  if (!flush() || parts.size() != 4) return std::nullopt;
  const double r = info.FrameRateNumer != 0 && info.FrameRateDenom != 0
                       ? double(info.FrameRateNumer) / double(info.FrameRateDenom)
                       : info.FrameRate;
  if (r <= 0) return std::nullopt;
  // The last part counts frames and is divided by the rate: "00:01:02:10" at 25 frames a second is
  // 62 + 10 / 25 = 62.4 seconds. A ";" separator does not change the sum.
  const double secs = double(parts[0] * 3600 + parts[1] * 60 + parts[2]) + double(parts[3]) / r;
  if (secs < 0) return std::nullopt;
  return secs;
}

std::vector<videoReportField> mpegVideoTimeCodeFields(const mpeg2VideoInfo& info, const mpegVideoHeaderOptions& o) {
  std::vector<videoReportField> out;
  if (info.TimeCode.empty() && info.TimeCodeSource.empty()) return out;
  out.reserve(4);
  if (!info.TimeCode.empty()) {
    out.push_back(
        mpegVideoLine("TimeCode_FirstFrame", info.TimeCode, "Time code of first frame", info.TimeCode, o.textOnly));
    // A time code that cannot be converted keeps its line above and just states no delay. The
    // delay fields stay structured even in text-only mode.
    if (std::optional<double> secs = mpegVideoTimeCodeSeconds(info.TimeCode, info)) {
      out.push_back({"Delay_Original", Sprintf("%.3f", *secs), "", ""});
      out.push_back({"Delay_Original_Source", "Stream", "", ""});
    }
  }
  if (!info.TimeCodeSource.empty()) {
    out.push_back(
        mpegVideoLine("TimeCode_Source", info.TimeCodeSource, "Time code source", info.TimeCodeSource, o.textOnly));
  }
  return out;
}

// The picture size comes from the caller and not from info, so a container can apply its own
// dimensions.
std::vector<videoReportField> mpegVideoAspectFields(const mpeg2VideoInfo& info, uint64_t width, uint64_t height,
                                                    const mpegVideoHeaderOptions& o) {
  std::vector<videoReportField> out;
  if (info.AspectRatio.empty()) return out;
  const std::optional<double> r = parseRatioFloat(info.AspectRatio);
  if (r && !o.textOnly) {
    out.push_back({"DisplayAspectRatio", formatJSONFloat(*r), "Display aspect ratio", info.AspectRatio});
  } else {
    out.push_back({"", "", "Display aspect ratio", info.AspectRatio});
  }
  if (r && *r > 0 && width != 0 && height != 0) {
    // Unlike in mpegVideoPictureSizeFields, the quotient is not cut to three decimals here, and
    // the MPEG version plays no part. 720x576 has a ratio of 1.25, so 16:9 gives about 1.422.
    const double p = *r / (double(width) / double(height));
    if (p > 0) out.push_back({"PixelAspectRatio", formatJSONFloat(p), "", ""});
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
