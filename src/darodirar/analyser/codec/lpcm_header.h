// The 4-byte header in front of each Blu-ray LPCM audio frame (HDMV stream type 0x80): channel
// assignment, sampling rate and bit depth.
#pragma once

#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

struct pcmM2TSHeader {
  uint8_t channels = 0;  // every channel the assignment carries, the low-frequency one included
  uint32_t sampleRate = 0;
  uint8_t bitDepth = 0;
  uint8_t channelAssignment = 0;
  bool ok = false;  // the assignment, rate and depth codes are all known
};
// Each field is decoded whatever the others say, so a reader may take what it can of a header
// that is not ok; all zero when payload is shorter than the header.
pcmM2TSHeader parsePCMM2TSHeader(std::span<const uint8_t> payload);

}  // namespace pomex::darodirar::analyser
