// MPEG audio Layer III frame headers and the tags of a first frame (Xing or Info, LAME), shared
// by the MP3 reader, the AVI audio report and the Matroska sample probes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "darodirar/analyser/codec/frame_probes.h"

namespace pomex::darodirar::analyser {

struct mp3HeaderResult {
  mp3HeaderInfo header;
  bool ok = false;
};
// The Layer III header in the first 4 bytes; nothing past them is read.
mp3HeaderResult parseMP3Header(std::span<const uint8_t> data);
// The frame length in bytes of a Layer III header, or 0.
int64_t mp3FrameLengthBytes(const mp3HeaderInfo& header);
// "Xing", "Info" or "" at the side-information offset of the frame that data begins with.
std::string findXingTag(std::span<const uint8_t> data, const mp3HeaderInfo& header);
struct xingCounts {
  int64_t frames = 0;
  int64_t bytes = 0;
  bool ok = false;  // a frame count above 0 was present
};
xingCounts parseXingInfo(std::span<const uint8_t> data, std::string_view tag, const mp3HeaderInfo& header);
// The "LAME3.100"-style text at the first "LAME" in data, or "".
std::string findLAMELibrary(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
