// The audio frame probes: the DTS core and LBR headers, and the probe that reads one frame of an AC-3, E-AC-3,
// DTS, TrueHD or MPEG audio stream into its record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "darodirar/analyser/codec/frame_probes.h"
#include "darodirar/analyser/codec/mp3_frame.h"

namespace pomex::darodirar::analyser {

// The sampling rates a DTS core header's SFREQ code names; 0 for the codes it leaves unused.
inline constexpr std::array<int64_t, 16> kDTSCoreRates = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                                          44100, 0,    0,     12000, 24000, 48000, 96000, 192000};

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

// Reads one frame (or laced block: frame_size is then one frame's size) into the probe, until
// the probe has what it needs.
void probeAudioFrame(audioFrameProbe& probe, std::span<const uint8_t> data, int64_t frame_size, bool laced);

}  // namespace pomex::darodirar::analyser
