// The bit reader of the video, AAC, DTS and Dolby Vision probes. A read that meets the end of
// the data consumes what was left and returns the end-of-data value (all bits set), so a whole
// syntax structure can be read without a check per element and only the values that matter
// are tested. The reader never removes emulation-prevention bytes: H.264 and HEVC callers pass
// their NAL units through nalToRBSP first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {

// What a plain read returns at the end of the data.
inline constexpr uint64_t kBitReaderEnd = UINT64_MAX;

class bitReader {
 public:
  bitReader() = default;
  explicit bitReader(std::span<const uint8_t> data) : r_(data) {}
  explicit bitReader(std::vector<uint8_t>&&) = delete;

  // n bits (0 to 255), most significant first; past 64 bits only the last 64 remain. At the
  // end of the data: kBitReaderEnd, with the bits before the end consumed.
  uint64_t readBitsValue(uint8_t n);
  // ue(v); (0, false) when the data ends inside the code. Codes of 64 or more leading zeros
  // read as UINT64_MAX when their suffix is present.
  struct ueResult {
    uint64_t value = 0;
    bool ok = false;
  };
  ueResult readUEWithOk();
  uint64_t readUE() { return readUEWithOk().value; }
  struct seResult {
    int64_t value = 0;
    bool ok = false;
  };
  seResult readSEWithOk();
  int64_t readSE() { return readSEWithOk().value; }

  // The index of the current byte and of the next bit in it (0 is the bit of value 0x80).
  int64_t pos() const { return static_cast<int64_t>(r_.BytePosition()); }
  uint8_t bitPos() const { return static_cast<uint8_t>(r_.Position() & 7); }
  bool exhausted() const { return r_.AtEnd(); }

 private:
  bytes::BitReader r_;
};

inline bitReader newBitReader(std::span<const uint8_t> data) { return bitReader(data); }

// Consumes one H.264 scaling_list() of size coefficients (16 or 64).
void skipScalingList(bitReader& br, int size);

// The RBSP of a NAL unit: the bytes after its header_len header bytes without their
// emulation-prevention bytes; empty when the unit is not longer than its header.
std::vector<uint8_t> nalToRBSPWithHeader(std::span<const uint8_t> nal, size_t header_len);
// H.264's one-byte header.
inline std::vector<uint8_t> nalToRBSP(std::span<const uint8_t> nal) { return nalToRBSPWithHeader(nal, 1); }

}  // namespace pomex::darodirar::analyser
