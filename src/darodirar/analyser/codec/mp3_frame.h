// MPEG audio frame headers (Layer III for the readers that take only it, any layer for the MP3
// reader and the Matroska sample probes) and the tags of a first frame (Xing or Info, LAME).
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
// The header of any layer (I, II or III) in the first 4 bytes.
mp3HeaderResult parseMPEGAudioFrameHeader(std::span<const uint8_t> data);
// The frame length in bytes of a header of any layer, or 0.
int64_t mp3FrameLengthBytes(const mp3HeaderInfo& header);
// The samples one frame of the header's version and layer holds.
int64_t mp3SamplesPerFrame(const mp3HeaderInfo& header);
// "Layer 1", "Layer 2" or "Layer 3"; empty for no layer.
std::string_view mp3LayerName(const mp3HeaderInfo& header);
// True when b continues a stream of header a: the same version, layer and sampling rate.
bool sameMPEGAudioStream(const mp3HeaderInfo& a, const mp3HeaderInfo& b);

struct mp3FrameAt {
  mp3HeaderInfo header;
  size_t offset = 0;
  bool found = false;
};
// The first frame in data whose sync is confirmed: the next headers of the same stream follow it
// at their frame lengths (two of them; fewer only where data ends). Sync patterns in junk or in
// the payload of real frames are rarely followed so.
mp3FrameAt findMPEGAudioFrame(std::span<const uint8_t> data);
// The first Layer III frame whose next header, of the same stream, follows at its length and
// lies wholly in data.
mp3FrameAt findLayer3Frame(std::span<const uint8_t> data);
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
