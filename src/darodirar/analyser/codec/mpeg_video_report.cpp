#include "darodirar/analyser/codec/mpeg_video_report.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "darodirar/analyser/codec/video_colour_report.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"

namespace pomex::darodirar::analyser {

namespace {

void mpegVideoSame(std::vector<videoReportField>& out, std::string_view key, std::string_view label,
                   const std::string& value) {
  if (!value.empty()) out.push_back({std::string(key), value, std::string(label), value});
}

}  // namespace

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
      const size_t at = info.Profile.find('@');
      profile = info.Profile.substr(0, at);
      if (at != std::string::npos && at + 1 < info.Profile.size()) level = info.Profile.substr(at + 1);
    }
    out.push_back({"Format_Profile", profile, "Format profile", info.Profile});
    if (!level.empty()) out.push_back({"Format_Level", level, "", ""});
  }
  std::string settings;
  if (o.settings == mpegVideoFormatOptions::settingsLine::bvop && info.BVOP) settings = "BVOP";
  if (o.settings == mpegVideoFormatOptions::settingsLine::matrixAndBVOP) {
    if (info.Matrix == "Custom") settings = "CustomMatrix";
    if (info.BVOP.value_or(false)) settings += settings.empty() ? "BVOP" : " / BVOP";
  }
  if (!settings.empty()) out.push_back({"", "", "Format settings", settings});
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
  if (!t.bitDepth.empty()) out.push_back({"BitDepth", extractLeadingNumber(t.bitDepth), "Bit depth", t.bitDepth});
  mpegVideoSame(out, "ScanType", "Scan type", t.scanType);
  if (o.scanOrder) mpegVideoSame(out, "ScanOrder", "Scan order", t.scanOrder);
  if (o.standardPlace == place::beforeCompression) mpegVideoSame(out, "Standard", "Standard", o.standard);
  mpegVideoSame(out, "Compression_Mode", "Compression mode", "Lossy");
  return out;
}

std::vector<videoReportField> mpegVideoPictureFields(const mpeg2VideoInfo& info, const mpegVideoPictureOptions& o) {
  return videoPictureFields({info.ColorSpace, info.ChromaSubsampling, info.BitDepth, info.ScanType, info.ScanOrder}, o);
}

std::vector<videoReportField> mpegVideoPictureSizeFields(const mpeg2VideoInfo& info) {
  std::vector<videoReportField> out;
  const std::string width = std::to_string(info.Width), height = std::to_string(info.Height);
  if (info.Width != 0) out.push_back({"Width", width, "Width", formatPixels(int64_t(info.Width))});
  if (info.Height != 0) out.push_back({"Height", height, "Height", formatPixels(int64_t(info.Height))});
  std::string dar = info.AspectRatio;
  if (dar.empty() && info.Width != 0 && info.Height != 0) dar = formatAspectRatio(info.Width, info.Height);
  if (!dar.empty()) {
    const std::optional<double> ratio = parseRatioFloat(dar);
    const bool declared = !info.AspectRatio.empty();
    std::string shown = dar;
    if (declared && info.Version == "Version 1" && ratio && std::abs(*ratio - 4.0 / 3.0) <= 0.05) shown = "4:3";
    if (ratio) {
      out.push_back({"DisplayAspectRatio", formatJSONFloat(*ratio), "Display aspect ratio", shown});
      if (declared && info.Version == "Version 2" && info.Width != 0 && info.Height != 0) {
        const double par = std::floor(*ratio / (double(info.Width) / double(info.Height)) * 1000) / 1000;
        out.push_back({"PixelAspectRatio", Sprintf("%.3f", par), "", ""});
      }
    } else {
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
    if (colour.primaries.value == "BT.470 BG") colour.primaries.value = "BT.601 PAL";
    if (colour.transfer.value == "Gamma 2.8") colour.transfer.value = "BT.470 System B/G";
    if (colour.matrix.value == "BT.470 BG") colour.matrix.value = "BT.470 System B/G";
  }
  return videoColourFields(colour, {});
}

}  // namespace pomex::darodirar::analyser
