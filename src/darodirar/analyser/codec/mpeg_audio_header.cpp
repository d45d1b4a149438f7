/*
 * Decodes the first four bytes of an audio frame and derives bit rate, samples per frame and frame
 * length from the version and layer. Both are passed around as raw header codes, and the layer
 * codes run backwards, with 3 for Layer I. Bad input gives 0 or an empty header instead of an
 * error, so callers test for those.
 */
#include "darodirar/analyser/codec/mpeg_audio_header.h"

#include <array>

namespace pomex::darodirar::analyser {
namespace {

constexpr uint8_t kMPEGAudioV1 = 3;
constexpr uint8_t kMPEGAudioLayer1 = 3;
constexpr uint8_t kMPEGAudioLayer2 = 2;
constexpr uint8_t kMPEGAudioLayer3 = 1;

using mpegAudioRateRow = std::array<int, 14>;
// The rows leave out rate index 0 (free format) and 15 (invalid), so index 1 is element 0. For
// MPEG-1 Layer III, index 9 reads element 8, which is 128 kb/s.
constexpr mpegAudioRateRow kV1L1 = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr mpegAudioRateRow kV1L2 = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr mpegAudioRateRow kV1L3 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr mpegAudioRateRow kV2L1 = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr mpegAudioRateRow kV2L23 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

}  // namespace

int mpegAudioBitrateKbps(uint8_t version, uint8_t layer, int index) {
  if (index < 1 || index > 14 || layer == 0 || layer > 3) return 0;
  const mpegAudioRateRow* row = nullptr;
  if (version == kMPEGAudioV1) {
    row = layer == kMPEGAudioLayer1 ? &kV1L1 : layer == kMPEGAudioLayer2 ? &kV1L2 : &kV1L3;
  } else {
    // MPEG-2 and MPEG-2.5 share these rows, and their Layers II and III share one.
    row = layer == kMPEGAudioLayer1 ? &kV2L1 : &kV2L23;
  }
  return (*row)[static_cast<size_t>(index - 1)];
}

int mpegAudioSamplesPerFrame(uint8_t version, uint8_t layer) {
  switch (layer) {
    case kMPEGAudioLayer1: return 384;
    case kMPEGAudioLayer2: return 1152;
    // Layer III below MPEG-1 has one granule of 576 samples per frame instead of two.
    case kMPEGAudioLayer3: return version == kMPEGAudioV1 ? 1152 : 576;
    default: return 0;
  }
}

int mpegAudioFrameLengthBytes(uint8_t version, uint8_t layer, int kbps, int sampleRate, int padding) {
  if (kbps <= 0 || sampleRate <= 0) return 0;
  const int64_t rate = kbps;
  switch (layer) {
    case kMPEGAudioLayer1: return static_cast<int>((rate * 12000 / sampleRate + padding) * 4);
    case kMPEGAudioLayer2: return static_cast<int>(rate * 144000 / sampleRate + padding);
    case kMPEGAudioLayer3:
      // The factor is samples per frame / 8 * 1000. For MPEG-1, 128 kb/s at 44100 Hz gives 417
      // bytes, or 418 with padding.
      return static_cast<int>(rate * (version == kMPEGAudioV1 ? 144000 : 72000) / sampleRate + padding);
    default: return 0;
  }
}

mpegAudioHeader parseMPEGAudioHeader(std::span<const uint8_t> data) {
  // The sync word is 11 set bits: the whole first byte and the top three of the second.
  if (data.size() < 4 || data[0] != 0xFF || data[1] < 0xE0) return {};
  const auto version = static_cast<uint8_t>((data[1] >> 3) & 3);
  const auto layer = static_cast<uint8_t>((data[1] >> 1) & 3);
  const int rateIndex = data[2] >> 4;
  const int freqIndex = (data[2] >> 2) & 3;
  // Reserved codes and free format are turned away here, which also keeps the table lookups below
  // in range. The bytes FF FB 90 pass as version 3, layer 1, rate index 9 and frequency index 0:
  // 128 kb/s at 44100 Hz.
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3) return {};
  constexpr std::array<std::array<int, 3>, 4> kRates = {{{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000},
                                                         {44100, 48000, 32000}}};
  mpegAudioHeader h;
  h.version = version;
  h.layer = layer;
  h.bitRate = mpegAudioBitrateKbps(version, layer, rateIndex);
  h.sampleRate = kRates[version][static_cast<size_t>(freqIndex)];
  if (h.bitRate == 0 || h.sampleRate == 0) return {};
  h.channelMode = static_cast<uint8_t>(data[3] >> 6);
  // Mode 3 is single channel; the other three modes carry two.
  h.channels = h.channelMode == 3 ? 1 : 2;
  h.padding = static_cast<uint8_t>((data[2] >> 1) & 1);
  h.ok = true;
  return h;
}

}  // namespace pomex::darodirar::analyser
