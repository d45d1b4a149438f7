// Most-significant-bit-first reads over a frame header; a read past the end sets failed and
// gives 0, so a parser checks once after its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

struct matroskaMSBBits {
  std::span<const uint8_t> data;
  size_t bit = 0;
  bool failed = false;
  uint32_t read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (bit >= data.size() * 8) {
        failed = true;
        return 0;
      }
      v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
      ++bit;
    }
    return v;
  }
};

}  // namespace pomex::darodirar::analyser
