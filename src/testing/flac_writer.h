// FLAC stream headers as a Matroska track's CodecPrivate or a .flac file begin: "fLaC", the
// STREAMINFO block and, with a vendor, a Vorbis comment block; the last block flagged so.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "testing/byte_writer.h"

namespace pomex::testing {

struct FlacStreamInfo {
  uint32_t min_block_size = 4096;  // 16 bits
  uint32_t max_block_size = 4096;  // 16 bits
  uint32_t sample_rate = 48000;    // 20 bits
  uint32_t channels = 2;           // 1 to 8
  uint32_t bits_per_sample = 16;   // 4 to 32
  uint64_t total_samples = 0;      // 36 bits; 0: unknown
  std::array<uint8_t, 16> md5{};
};

// The 34 bytes of STREAMINFO.
Bytes FlacStreamInfoBlock(const FlacStreamInfo& info);
// "fLaC" and the metadata blocks.
Bytes FlacStreamHeader(const FlacStreamInfo& info, std::string_view vendor = "");

}  // namespace pomex::testing
