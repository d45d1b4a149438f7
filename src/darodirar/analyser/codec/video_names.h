// Names shared by the video probes and the container readers: the ITU-T H.273 colour code
// points (the Matroska colour elements, H.264 and HEVC VUI, MP4 colour boxes) and the H.264
// level text, the format info texts and the HDR luminance texts every container writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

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
