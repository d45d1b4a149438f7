// Dolby TrueHD major sync blocks: rate, samples per frame, peak rate, the 8-channel channel
// assignment and the 16-channel (Atmos) presentation, with the report texts made from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

struct trueHDInfo {
  bool atmos = false;
  int dynamicObjects = 0;
  int sampleRate = 0;
  int samplesPerFrame = 0;
  int64_t maxBitRate = 0;
  uint16_t channelMap = 0;
  uint16_t peakDataRate = 0;  // the 15-bit code maxBitRate is made from
  // The major sync carries extra channel meaning that is not all zero (its length nibble aside).
  bool extraChannelMeaning = false;
};

struct trueHDFrameResult {
  trueHDInfo info;
  bool ok = false;
};
// Finds and parses the first major sync in data.
trueHDFrameResult parseTrueHDFrame(std::span<const uint8_t> data);

int trueHDChannels(uint16_t channelMap);
std::string trueHDChannelPositions(uint16_t channelMap);
std::string trueHDChannelLayout(uint16_t channelMap);

struct trueHDAtmosPresentation {
  std::string presentation;
  int dynamicObjects = 0;
  int bedChannelCount = 0;
  std::string bedLayout;
  std::string bedPositions;
  bool ok = false;
};
trueHDAtmosPresentation trueHDAtmosPresentationInfo(bool atmos, int dynamicObjects, int sampleRate, int samplesPerFrame,
                                                    int64_t peakBitRate, uint16_t channelMap);

}  // namespace pomex::darodirar::analyser
