/*
 * Maps codes and short format names to report text and formats levels, luminance and encoder
 * names. The functions keep no state and read only constant tables or their arguments. The lookups
 * answer an unknown code or name with an empty string, which callers can take as no name.
 */
#include "darodirar/analyser/codec/video_names.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/format.h"

namespace pomex::darodirar::analyser {

namespace {

// The array size is part of the type, so adding a row means raising it. A size larger than the row
// count would leave blank rows that match an empty format.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kFormatInfoRows{{
    {"AAC", "Advanced Audio Codec"},
    {"AC-3", "Audio Coding 3"},
    {"AVC", "Advanced Video Codec"},
    {"DTS", "Digital Theater Systems"},
    {"DTS ES", "Digital Theater Systems"},
    {"DTS XBR", "Digital Theater Systems"},
    {"DTS XLL", "Digital Theater Systems"},
    {"E-AC-3", "Enhanced AC-3"},
    {"E-AC-3 JOC", "Enhanced AC-3 with Joint Object Coding"},
    {"FLAC", "Free Lossless Audio Codec"},
    {"HEVC", "High Efficiency Video Coding"},
    {"MPEG Audio", "MPEG Audio"},
    {"MPEG Video", "MPEG Video"},
    {"Opus", "Opus"},
    {"PCM", "PCM"},
    {"TrueHD", "Dolby TrueHD"},
    {"VC-1", "SMPTE VC-1"},
    {"Vorbis", "Vorbis"},
    {"VP8", "Google VP8"},
    {"VP9", "Google VP9"},
}};

template <size_t N>
std::string videoColourName(const std::array<std::string_view, N>& table, uint64_t code) {
  return code < N ? std::string(table[code]) : std::string();
}

// The position is the code, so the empty strings must stay to keep later names in place: code 9 is
// BT.2020, code 2 has no name, and 11 is past the end.
constexpr std::array<std::string_view, 11> kColourPrimariesNames = {
    "", "BT.709", "", "", "BT.470M", "BT.470BG", "SMPTE 170M", "SMPTE 240M", "Film", "BT.2020", "SMPTE ST 428-1"};
constexpr std::array<std::string_view, 19> kTransferNames = {
    "",           "BT.709",     "",        "",           "BT.470M",        "BT.470BG",       "SMPTE 170M",
    "SMPTE 240M", "Linear",     "Log",     "Log Sqrt",   "IEC 61966-2-4",  "BT.1361",        "IEC 61966-2-1",
    "BT.2020 10-bit", "BT.2020 12-bit", "PQ", "SMPTE ST 428-1", "HLG"};
constexpr std::array<std::string_view, 11> kMatrixNames = {
    "", "BT.709", "", "", "FCC", "BT.470BG", "SMPTE 170M", "SMPTE 240M", "YCgCo", "BT.2020 non-constant",
    "BT.2020 constant"};

}  // namespace

// The first row wins when a code appears twice.
std::string_view colourCodeNameOf(std::span<const colourCodeName> rows, uint64_t code) {
  for (const auto& row : rows) {
    if (row.code == code) return row.name;
  }
  return {};
}

std::string matroskaColorPrimariesName(uint64_t code) { return videoColourName(kColourPrimariesNames, code); }
std::string matroskaTransferName(uint64_t code) { return videoColourName(kTransferNames, code); }
std::string matroskaMatrixName(uint64_t code) { return videoColourName(kMatrixNames, code); }

// The level is ten times its number: 41 gives "L4.1", 40 gives "L4" and 0 gives nothing.
std::string formatAVCLevel(uint8_t level) {
  if (level == 0) return {};
  if (level % 10 == 0) return Sprintf("L%d", level / 10);
  return Sprintf("L%d.%d", level / 10, level % 10);
}

std::string mapMatroskaFormatInfo(std::string_view format) {
  for (const auto& [f, info] : kFormatInfoRows) {
    if (f == format) return std::string(info);
  }
  return {};
}

// Smaller values get more decimals: 1000 gives "1000", 50 gives "50.0" and 0.005 gives "0.0050".
// NaN fails every comparison and so reaches the last line, which prints it as 0.0000.
std::string formatHDRLuminance(double x) {
  if (x >= 100) return Sprintf("%.0f", x);
  if (x >= 10) return Sprintf("%.1f", x);
  if (x >= 1) return Sprintf("%.2f", x);
  return Sprintf("%.4f", std::isnan(x) ? 0.0 : x);
}

// A zero maximum is written "0", while a zero minimum keeps its four decimals.
std::string formatHDRLuminanceMaximum(double x) { return x == 0 ? "0" : formatHDRLuminance(x); }

std::string formatMasteringLuminance(double min, double max) {
  return Sprintf("min: %s cd/m2, max: %s cd/m2", formatHDRLuminance(min), formatHDRLuminanceMaximum(max));
}

std::string dashedEncoderLibrary(std::string_view library, std::string_view encoder) {
  const std::string plain = std::string(encoder) + " ";
  const std::string dashed = std::string(encoder) + " - ";
  // The dashed form also begins with the plain prefix, so it needs its own test to avoid a second
  // dash. With encoder "x264", "x264 core" becomes "x264 - core" and "x264 - core" is left alone.
  if (library.starts_with(plain) && !library.starts_with(dashed)) {
    return dashed + std::string(library.substr(plain.size()));
  }
  return std::string(library);
}

}  // namespace pomex::darodirar::analyser
