// MPEG-1, MPEG-2 and MPEG-2.5 audio frame headers (Layers I to III): rate, channels, frame length.
#pragma once

#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

struct mpegAudioHeader {
  uint8_t version = 0;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  uint8_t layer = 0;    // 1 Layer III, 2 Layer II, 3 Layer I
  int bitRate = 0;      // kb/s
  int sampleRate = 0;   // Hz
  int channels = 0;
  uint8_t channelMode = 0;
  uint8_t padding = 0;
  bool ok = false;
};
// Reads the first 4 bytes; all zero when they are no valid header.
mpegAudioHeader parseMPEGAudioHeader(std::span<const uint8_t> data);
int mpegAudioBitrateKbps(uint8_t version, uint8_t layer, int index);
int mpegAudioSamplesPerFrame(uint8_t version, uint8_t layer);
int mpegAudioFrameLengthBytes(uint8_t version, uint8_t layer, int kbps, int sampleRate, int padding);

}  // namespace pomex::darodirar::analyser
