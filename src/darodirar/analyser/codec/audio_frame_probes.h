// The audio frame probes: the DTS core and LBR headers, the MPEG audio frame facts of a first
// frame with its Xing and LAME tags, and the probe that reads one frame of an AC-3, E-AC-3,
// DTS, TrueHD or MPEG audio stream into its record.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "darodirar/analyser/codec/frame_probes.h"

namespace pomex::darodirar::analyser {

struct dtsFrameResult {
  dtsInfo info;
  bool ok = false;
};
dtsFrameResult parseDTSCoreFrame(std::span<const uint8_t> data);
dtsFrameResult parseDTSLBRHeader(std::span<const uint8_t> data);

struct dtsLBRLayout {
  int64_t channels = 0;
  std::string layout;
  std::string positions;
};
dtsLBRLayout dtsLBRChannels(int speaker_bits, bool lfe);

struct mp3HeaderResult {
  mp3HeaderInfo header;
  bool ok = false;
};
mp3HeaderResult parseMP3Header(std::span<const uint8_t> data);
// "Xing", "Info" or "" at the side-information offset of the header's frame.
std::string findXingTag(std::span<const uint8_t> data, const mp3HeaderInfo& header);
struct xingCounts {
  int64_t frames = 0;
  int64_t bytes = 0;
  bool ok = false;
};
xingCounts parseXingInfo(std::span<const uint8_t> data, std::string_view tag, const mp3HeaderInfo& header);
// The "LAME3.100"-style text of a LAME tag in the frame, or "".
std::string findLAMELibrary(std::span<const uint8_t> data);

// Reads one frame (or laced block: frame_size is then one frame's size) into the probe, until
// the probe has what it needs.
void probeAudioFrame(audioFrameProbe& probe, std::span<const uint8_t> data, int64_t frame_size, bool laced);

}  // namespace pomex::darodirar::analyser
