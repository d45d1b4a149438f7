// Blu-ray LPCM (stream type 0x80 of BDAV streams): the 4-byte header in front of each PES's
// samples.
#pragma once

#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

struct pcmM2TSHeader {
  uint8_t channels = 0;
  uint32_t sampleRate = 0;
  uint8_t bitDepth = 0;
  uint8_t channelAssignment = 0;
  bool ok = false;
};
// The header's channel assignment, sampling frequency and bits per sample; not ok when one of
// them is a reserved code.
pcmM2TSHeader parsePCMM2TSHeader(std::span<const uint8_t> payload);

}  // namespace pomex::darodirar::analyser
