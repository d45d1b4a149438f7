// DTS-HD extension substream (ETSI TS 102 114): the first asset's channels, speaker mask, bit
// depth and rate, the XLL bit depth, and the report texts of a speaker activity mask.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

// The sampling rates an extension substream's (and an LBR header's) rate code names.
inline constexpr std::array<int, 16> kDTSExSSSampleRates = {
    8000, 16000, 32000, 64000, 128000, 22050, 44100, 88200, 176400, 352800, 12000, 24000, 48000, 96000, 192000, 384000};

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
