// Encoder identification in HEVC unregistered user data: the x265 version and options string
// and the ATEME Titan KFE name and version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "darodirar/analyser/codec/hevc_sei.h"

namespace pomex::darodirar::analyser {

// A user_data_unregistered payload: a 16-byte UUID and free bytes.
void parseHEVCUserDataUnregistered(std::span<const uint8_t> payload, hevcHDRInfo* info);
// The bytes after the UUID of an x265 message; the first x265 string of a stream wins.
void parseX265InfoString(std::span<const uint8_t> text, hevcHDRInfo* info);
// "options: 1920x1080 fps=25/1 wpp ctu=64" -> "wpp / ctu=64".
std::string parseX265Options(std::string_view text);
// text without its leading and trailing bytes below bound.
std::string_view trimBytesBelow(std::string_view text, uint8_t bound);

}  // namespace pomex::darodirar::analyser
