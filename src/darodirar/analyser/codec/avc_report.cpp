/*
 * Turns parsed AVC configuration and SPS values into report rows of key, structured value, label
 * and text, in the order they are pushed. A row with an empty label has no text line, and one with
 * an empty key has no structured value. Each size, level or buffer value is tested first, so an
 * absent one adds no row. The functions keep no state between calls; avcHRDFields appends the rows
 * of avcBufferSizeFields to its own.
 */
#include "darodirar/analyser/codec/avc_report.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"

namespace pomex::darodirar::analyser {

namespace {

// The first field with this name wins; no match gives an empty string, which leaves the row
// without text.
std::string avcTextOf(const std::vector<Field>& texts, std::string_view label) {
  for (const Field& f : texts)
    if (f.Name == label) return f.Value;
  return {};
}

}  // namespace

std::vector<videoReportField> avcFormatFields(const avcConfigInfo& config, const h264SPSInfo& sps,
                                              const std::vector<Field>& texts) {
  std::vector<videoReportField> out;
  // The text is looked up before label is moved into the row, since the lookup still reads it.
  auto own = [&](std::string key, std::string value, std::string label) {
    std::string text = avcTextOf(texts, label);
    out.push_back({std::move(key), std::move(value), std::move(label), std::move(text)});
  };
  // The value serves as both structured value and text, so it is copied, not moved.
  auto same = [&](std::string key, std::string label, std::string value) {
    out.push_back({std::move(key), value, std::move(label), value});
  };
  std::string profile = config.profile;
  // Only High is refined: flags of 12 have the bit of value 8 set and give Progressive High, while
  // flags of 4 leave High.
  if (profile == "High" && (sps.ConstraintFlags & 8) != 0) profile = "Progressive High";
  if (!profile.empty()) own("Format_Profile", profile, "Format profile");
  std::string_view level = config.level;
  // "L4.1" becomes "4.1"; a lone "L" becomes empty and writes no row.
  if (level.starts_with("L")) level.remove_prefix(1);
  if (!level.empty()) out.push_back({"Format_Level", std::string(level), "", ""});
  // The first test asks whether the setting is known, the second reads it: a known false writes
  // "No", an unknown one nothing.
  if (config.cabac) same("Format_Settings_CABAC", "Format settings, CABAC", *config.cabac ? "Yes" : "No");
  if (sps.RefFrames > 0)
    own("Format_Settings_RefFrames", std::to_string(sps.RefFrames), "Format settings, Reference frames");
  if (!sps.ChromaFormat.empty()) {
    same("ColorSpace", "Color space", "YUV");
    same("ChromaSubsampling", "Chroma subsampling", sps.ChromaFormat);
  }
  if (sps.HasChromaLoc)
    same("ChromaSubsampling_Position", "Chroma subsampling position", "Type " + std::to_string(sps.ChromaSampleLoc));
  if (sps.BitDepth > 0)
    out.push_back({"BitDepth", std::to_string(sps.BitDepth), "Bit depth", std::to_string(sps.BitDepth) + " bits"});
  // Progressive is tested first, so MBAFF names the scan type only for a stream that is not
  // progressive.
  if (sps.HasScanType)
    own("ScanType", sps.Progressive ? "Progressive" : sps.MBAFF ? "MBAFF" : "Interlaced", "Scan type");
  if (sps.MBAFF) same("ScanOrder", "Scan order", "TFF");
  if (sps.HasVideoFmt) {
    static constexpr std::string_view kStandards[] = {"Component", "PAL", "NTSC", "SECAM", "MAC"};
    // The range check guards the table index; a format outside 0 to 4 writes no row.
    if (sps.VideoFormat >= 0 && sps.VideoFormat < 5)
      same("Standard", "Standard", std::string(kStandards[sps.VideoFormat]));
  }
  return out;
}

std::vector<videoReportField> avcPictureFields(const h264SPSInfo& sps, uint64_t width, uint64_t height,
                                               double frameRate) {
  std::vector<videoReportField> out;
  if (width != 0) out.push_back({"Width", std::to_string(width), "Width", formatPixels(int64_t(width))});
  if (height != 0) out.push_back({"Height", std::to_string(height), "Height", formatPixels(int64_t(height))});
  const h264SAR sar = nonSquareSAR(sps);
  // A 1440x1080 picture with 4:3 samples is shaped as 5760 by 3240, which is 16:9.
  const std::string dar =
      sar.ok ? formatAspectRatio(width * sar.width, height * sar.height) : formatAspectRatio(width, height);
  if (!dar.empty()) {
    if (const std::optional<double> ratio = parseRatioFloat(dar)) {
      out.push_back({"DisplayAspectRatio", formatJSONFloat(*ratio), "Display aspect ratio", dar});
    } else {
      out.push_back({"", "", "Display aspect ratio", dar});
    }
  }
  if (frameRate > 0) out.push_back({"FrameRate", formatJSONFloat(frameRate), "Frame rate", formatFrameRate(frameRate)});
  out.push_back({"ColorSpace", "YUV", "Color space", "YUV"});
  return out;
}

std::vector<videoReportField> avcHRDFields(const h264SPSInfo& sps) {
  std::vector<videoReportField> out;
  if (sps.HasBitRate && sps.BitRate > 0) out.push_back({"BitRate_Maximum", std::to_string(sps.BitRate), "", ""});
  // The returned vector lives until the loop ends, so its rows can be moved out.
  for (videoReportField& f : avcBufferSizeFields(sps)) out.push_back(std::move(f));
  return out;
}

std::vector<videoReportField> avcBufferSizeFields(const h264SPSInfo& sps) {
  // Both sizes must be above 0 for the paired form; otherwise the single BufferSize is tried.
  if (sps.HasBufferSizeNAL && sps.HasBufferSizeVCL && sps.BufferSizeNAL > 0 && sps.BufferSizeVCL > 0) {
    return {{"BufferSize", Sprintf("%d / %d", sps.BufferSizeNAL, sps.BufferSizeVCL), "", ""}};
  }
  if (sps.HasBufferSize && sps.BufferSize > 0) return {{"BufferSize", std::to_string(sps.BufferSize), "", ""}};
  return {};
}

std::vector<videoReportField> videoStoredSizeFields(uint64_t width, uint64_t height, const videoCodedSize& coded) {
  // Rounds up to a multiple of 16: 1080 gives 1095 / 16 = 68, then 1088; 1920 stays 1920.
  auto wholeMacroblocks = [](uint64_t v) { return (v + 15) / 16 * 16; };
  std::vector<videoReportField> out;
  uint64_t w = coded.width;
  // A stated coded width is used as it is; only an absent one is derived from the shown width.
  if (coded.macroblocks && w == 0 && width % 16 != 0) w = wholeMacroblocks(width);
  if (w != 0 && w != width) out.push_back({"Stored_Width", std::to_string(w), "", ""});
  uint64_t h = coded.height != 0 ? coded.height : height;
  // This covers both an absent coded height and one equal to the shown height: 1080 becomes 1088
  // and is written as Stored_Height.
  if (coded.macroblocks && h == height && h % 16 != 0) h = wholeMacroblocks(h);
  if (h != 0 && h != height) out.push_back({"Stored_Height", std::to_string(h), "", ""});
  return out;
}

}  // namespace pomex::darodirar::analyser
