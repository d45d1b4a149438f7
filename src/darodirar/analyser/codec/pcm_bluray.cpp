/*
 * Reads the last two of the header's four bytes through small code tables and gives back the
 * default struct, not a half-filled one, when the span is short or a code has no entry.
 */
#include "darodirar/analyser/codec/pcm_bluray.h"

namespace pomex::darodirar::analyser {

pcmM2TSHeader parsePCMM2TSHeader(std::span<const uint8_t> p) {
  if (p.size() < 4) return {};
  static constexpr uint8_t kChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
  // With p[2] = 0x31 the assignment is 3, two channels, and the rate code is 1, 48000 Hz.
  const uint8_t assign = p[2] >> 4;
  const uint8_t freq = p[2] & 0x0F;
  const uint8_t bits = p[3] >> 6;
  pcmM2TSHeader h;
  h.channels = kChannels[assign];
  h.sampleRate = freq == 1 ? 48000 : freq == 4 ? 96000 : freq == 5 ? 192000 : 0;
  h.bitDepth = bits == 1 ? 16 : bits == 2 ? 20 : bits == 3 ? 24 : 0;
  h.channelAssignment = assign;
  if (h.channels == 0 || h.sampleRate == 0 || h.bitDepth == 0) return {};
  h.ok = true;
  return h;
}

}  // namespace pomex::darodirar::analyser
