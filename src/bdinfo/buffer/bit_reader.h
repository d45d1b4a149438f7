// The most-significant-bit-first reader the codec probes walk headers with: every read says
// whether it fit, a read that does not fit leaves the reader at the end of the data, and a
// count above 64 consumes all its bits and keeps the last 64.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "darodirar/bytes/bit_reader.h"

namespace pomex::bdinfo {

class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const uint8_t> data) : r_(data) {}

  std::pair<uint64_t, bool> ReadBits(int n) {
    if (n <= 0) return {0, true};
    if (static_cast<uint64_t>(n) > r_.BitsLeft()) {
      r_.SkipToEnd();
      return {0, false};
    }
    if (n > 64) {
      r_.Skip(static_cast<uint64_t>(n) - 64);
      n = 64;
    }
    return {*r_.Read(static_cast<unsigned>(n)), true};
  }
  std::pair<uint8_t, bool> ReadByteValue() {
    auto [v, ok] = ReadBits(8);
    return {static_cast<uint8_t>(v), ok};
  }
  std::pair<uint64_t, bool> ReadUE() {
    int zeros = 0;
    for (;;) {
      auto [bit, ok] = ReadBits(1);
      if (!ok) return {0, false};
      if (bit == 1) break;
      if (++zeros >= 64) return {0, false};
    }
    if (zeros == 0) return {0, true};
    auto [v, ok] = ReadBits(zeros);
    if (!ok) return {0, false};
    return {((uint64_t{1} << zeros) - 1) + v, true};
  }
  // Reads that cannot fail the parse: 0 past the end.
  uint64_t Bits(int n) { return ReadBits(n).first; }
  uint64_t UE() { return ReadUE().first; }
  bool Skip(uint64_t n) { return r_.Skip(n) || (r_.SkipToEnd(), false); }
  uint64_t Position() const { return r_.Position(); }
  uint64_t BitsLeft() const { return r_.BitsLeft(); }
  size_t BytePosition() const { return r_.BytePosition(); }

 private:
  darodirar::bytes::BitReader r_;
};

}  // namespace pomex::bdinfo
