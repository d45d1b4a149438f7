// The x264 info block (an SEI user-data text starting "x264 - core") as the Writing library and
// Encoding settings texts, and readers of single options of the settings text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

// findX264Info (parser_seams.h) reads the first "x264 - core" text anywhere in raw bytes.
// The info of the first SEI user-data payload of an Annex B buffer that holds one.
x264Info findX264InfoAnnexB(std::span<const uint8_t> data);
// The info of the last such payload of length-prefixed NAL units (length fields of 1 to 4 bytes).
x264Info findLastX264InfoLengthPrefixed(std::span<const uint8_t> data, int64_t length_size);

struct x264BitrateResult {
  bool Found = false;
  double BitsPerSecond = 0;
};

// The target bit rate of the first "bitrate=" in bits per second (x264 writes kb/s); found only
// when it is above 0.
x264BitrateResult findX264Bitrate(std::string_view settings);
// The first "name=" value as written; found only above 0.
std::optional<double> findX264ParamKbps(std::string_view settings, std::string_view name);
// The digits after the first "name="; found when they parse to 0 or more.
std::optional<int64_t> findX264ParamInt(std::string_view settings, std::string_view name);
// keyint, found only above 0.
std::optional<int64_t> findX264Keyint(std::string_view settings);

}  // namespace pomex::darodirar::analyser
