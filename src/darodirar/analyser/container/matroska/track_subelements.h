// Parsers of a TrackEntry's Audio and ContentEncodings elements, the error-detection label and
// the bounded scan for CRC-32 elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pomex::darodirar::analyser {

// What an Audio element leaves out stands for these (the format's defaults).
inline constexpr uint64_t kMatroskaDefaultChannels = 1;
inline constexpr double kMatroskaDefaultSamplingFrequency = 8000.0;

struct matroskaAudioSettings {
  uint64_t Channels = 0;
  uint64_t BitDepth = 0;
  double SamplingFrequency = 0;
  double OutputSamplingFrequency = 0;
  // Whether the element held a readable Channels and SamplingFrequency.
  bool hasChannels = false;
  bool hasSamplingFrequency = false;
};
matroskaAudioSettings parseMatroskaAudio(std::span<const uint8_t> payload);

struct matroskaCompression {
  uint64_t algo = 0;  // 0 zlib, 3 header stripping
  std::vector<uint8_t> settings;
  uint64_t scope = 1;  // ContentEncodingScope: 1 frames, 2 codec private data
  bool ok = false;
};
matroskaCompression parseMatroskaTrackCompression(std::span<const uint8_t> payload);
matroskaCompression parseMatroskaContentEncoding(std::span<const uint8_t> payload);
matroskaCompression parseMatroskaContentCompression(std::span<const uint8_t> payload);

// "Per level 1" to "Per level 3", other payloads as their bytes, empty for none.
std::string matroskaErrorDetectionLabel(std::span<const uint8_t> payload);

// Master elements nested deeper than this are not searched: hostile files nest them without
// end (unknown sizes allowed), and real files nest at most seven levels.
inline constexpr int kMatroskaCRCScanMaxDepth = 16;
// Whether a CRC-32 element lies in buffer[start, end), searching the known master elements.
bool matroskaScanForCRC(std::span<const uint8_t> buffer, size_t start, size_t end);

}  // namespace pomex::darodirar::analyser
