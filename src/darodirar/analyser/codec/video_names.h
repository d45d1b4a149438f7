// Names shared by the video probes and the container readers: the ITU-T H.273 colour code
// points (the Matroska colour elements, H.264 and HEVC VUI, MP4 colour boxes) and the H.264
// level text, the format info texts and the HDR luminance texts every container writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

// The H.273 code points that reports name or test for.
namespace h273 {
inline constexpr uint8_t kPrimariesBT709 = 1, kPrimariesBT470M = 4, kPrimariesBT470BG = 5, kPrimariesSMPTE170M = 6,
                         kPrimariesSMPTE240M = 7, kPrimariesFilm = 8, kPrimariesBT2020 = 9, kPrimariesSMPTE428 = 10,
                         kPrimariesSMPTE431 = 11, kPrimariesSMPTE432 = 12, kPrimariesEBU3213 = 22;
inline constexpr uint8_t kTransferBT709 = 1, kTransferBT470M = 4, kTransferBT470BG = 5, kTransferSMPTE170M = 6,
                         kTransferSMPTE240M = 7, kTransferLinear = 8, kTransferLog = 9, kTransferLogSqrt = 10,
                         kTransferIEC61966_2_4 = 11, kTransferBT1361 = 12, kTransferIEC61966_2_1 = 13,
                         kTransferBT2020_10 = 14, kTransferBT2020_12 = 15, kTransferPQ = 16, kTransferSMPTE428 = 17,
                         kTransferHLG = 18;
inline constexpr uint8_t kMatrixIdentity = 0, kMatrixBT709 = 1, kMatrixFCC = 4, kMatrixBT470BG = 5,
                         kMatrixSMPTE170M = 6, kMatrixSMPTE240M = 7, kMatrixYCgCo = 8, kMatrixBT2020NCL = 9,
                         kMatrixBT2020CL = 10, kMatrixSMPTE2085 = 11, kMatrixChromaNCL = 12, kMatrixChromaCL = 13,
                         kMatrixICtCp = 14;
}  // namespace h273

// One row of a report's own wording of code points.
struct colourCodeName {
  uint8_t code = 0;
  std::string_view name;
};
// The name the rows give code; empty when they give none.
std::string_view colourCodeNameOf(std::span<const colourCodeName> rows, uint64_t code);

// Empty for an unnamed code.
std::string matroskaColorPrimariesName(uint64_t code);
std::string matroskaTransferName(uint64_t code);
std::string matroskaMatrixName(uint64_t code);

// "L4" for 40, "L4.1" for 41, empty for 0.
std::string formatAVCLevel(uint8_t level);

// The "Format/Info" text of a report format name ("AVC" "Advanced Video Codec"); empty when none.
std::string mapMatroskaFormatInfo(std::string_view format);

// HDR luminance texts: "%.0f" from 100, "%.1f" from 10, "%.2f" from 1, else "%.4f"; the maximum
// prints "0" for 0; the mastering text is "min: %s cd/m2, max: %s cd/m2".
std::string formatHDRLuminance(double x);
std::string formatHDRLuminanceMaximum(double x);
std::string formatMasteringLuminance(double min, double max);

// An encoder's library text in the form the reports store it: "x264 core 164" becomes
// "x264 - core 164" for encoder "x264"; any other text is kept.
std::string dashedEncoderLibrary(std::string_view library, std::string_view encoder);

}  // namespace pomex::darodirar::analyser
