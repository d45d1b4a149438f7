/*
 * Extracts big-endian bit fields from a byte span, checking each plain read or skip against one
 * bound before the position moves, and builds variable-length fields from those reads.
 */
#include "darodirar/analyser/codec/ac3_bit_reader.h"

namespace pomex::darodirar::analyser {

int64_t ac3BitReader::maxBits() const {
  const int64_t all = static_cast<int64_t>(data.size()) * 8;
  if (limit <= 0) return all;
  // A limit past the data can never be read up to.
  return limit < all ? limit : all;
}

bool ac3BitReader::readBits(int n, uint32_t& value) {
  if (n < 0 || n > 32 || pos < 0 || pos + n > maxBits()) return false;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t p = pos + i;
    const uint8_t byte = data[static_cast<size_t>(p >> 3)];
    v = (v << 1) | ((byte >> (7 - (p & 7))) & 1u);
  }
  pos += n;
  value = v;
  return true;
}

bool ac3BitReader::skipBits(int64_t n) {
  // Comparing with the room left, not with pos + n, keeps a huge n from overflowing.
  if (n < 0 || pos < 0 || n > maxBits() - pos) return false;
  pos += n;
  return true;
}

bool ac3BitReader::readVariableBits(int n, uint32_t& value) {
  value = 0;
  if (n <= 0 || n > 32) return false;
  uint32_t v = 0;
  for (;;) {
    uint32_t group = 0;
    uint32_t more = 0;
    if (!readBits(n, group) || !readBits(1, more)) return false;
    v += group;
    if (more == 0) break;
    // Shifting a 32-bit value by 32 is undefined; modulo 2^32 the result would be 0 anyway.
    if (n >= 32) {
      v = 0;
    } else {
      // The added 1 << n gives each length its own range: 2-bit groups 1 then 3 give (1 << 2) + 4
      // + 3 = 11.
      v = (v << n) + (uint32_t{1} << n);
    }
  }
  value = v;
  return true;
}

}  // namespace pomex::darodirar::analyser
