// The bit reader of the AC-3 family, EMDF and TrueHD: an absolute bit position with an optional
// limit. Unlike the general bit reader, a read or skip that does not fit fails and leaves the
// position where it was, so a parser can test each field before it takes it.
#pragma once

#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

struct ac3BitReader {
  std::span<const uint8_t> data;
  int64_t pos = 0;    // bits from the start of data
  int64_t limit = 0;  // absolute bit position; 0 or less means the end of data

  ac3BitReader() = default;
  explicit ac3BitReader(std::span<const uint8_t> bytes, int64_t position = 0, int64_t bitLimit = 0)
      : data(bytes), pos(position), limit(bitLimit) {}

  int64_t maxBits() const;
  int64_t remaining() const { return maxBits() - pos; }
  // n bits (0 to 32), most significant first.
  bool readBits(int n, uint32_t& value);
  bool skipBits(int64_t n);
  // The EMDF variable-length field with n-bit groups.
  bool readVariableBits(int n, uint32_t& value);
};

}  // namespace pomex::darodirar::analyser
