/*
 * Decodes a variable-length integer by folding n-bit groups into one accumulator.
 */
#include "darodirar/analyser/codec/bit_fields.h"

namespace pomex::darodirar::analyser {

bool readVariableBits(bytes::BitReader& r, int n, uint32_t& value) {
  value = 0;
  if (n <= 0 || n > 32) return false;
  uint32_t v = 0;
  for (;;) {
    uint32_t group = 0;
    uint32_t more = 0;
    if (!readBits(r, n, group) || !readBits(r, 1, more)) return false;
    v += group;
    if (more == 0) break;
    if (n >= 32) {
      v = 0;
    } else {
      // With n = 2, groups 1 and 2 give (1 << 2) + 4 + 2 = 10.
      v = (v << n) + (uint32_t{1} << n);
    }
  }
  value = v;
  return true;
}

}  // namespace pomex::darodirar::analyser
