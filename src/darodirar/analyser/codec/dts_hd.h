// DTS-HD extension substream (ETSI TS 102 114): the first asset's channels, speaker mask, bit
// depth and rate, the XLL bit depth, and the report texts of a speaker activity mask.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

struct dtsHDExSSMeta {
  int channels = 0;
  uint16_t speakerMask = 0;
  int bitDepth = 0;
  int sampleRate = 0;
  bool ok = false;
};
dtsHDExSSMeta parseDTSHDExSSMeta(std::span<const uint8_t> data);

struct dtsHDXLLBitDepthResult {
  int bitDepth = 0;
  bool ok = false;
};
dtsHDXLLBitDepthResult parseDTSHDXLLBitDepth(std::span<const uint8_t> data);

// CRC-16/CCITT (0x1021, start 0xFFFF, no final xor) of the extension headers.
uint16_t dtsCRCCCITTCompute(std::span<const uint8_t> data);

// The ChannelPositions and ChannelLayout texts of a speaker activity mask.
std::string dtsHDSpeakerActivityMask(uint16_t mask);
std::string dtsHDSpeakerActivityMaskChannelLayout(uint16_t mask);

}  // namespace pomex::darodirar::analyser
