// Field reads over bytes::BitReader in the style of the AC-3 family, EMDF and TrueHD parsers:
// each read or skip that does not fit fails and leaves the position where it was, so a parser
// tests each field before it takes it.
#pragma once

#include <cstdint>

#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {

// n bits (0 to 32), most significant first.
inline bool readBits(bytes::BitReader& r, int n, uint32_t& value) {
  if (n < 0 || n > 32) return false;
  const auto v = r.Read(static_cast<unsigned>(n));
  if (!v) return false;
  value = static_cast<uint32_t>(*v);
  return true;
}

inline bool skipBits(bytes::BitReader& r, int64_t n) { return n >= 0 && r.Skip(static_cast<uint64_t>(n)); }

// EMDF's variable_bits(n): n-bit groups, each followed by a continuation bit. A code cut by
// the end fails with value 0 (the groups before the cut stay consumed).
bool readVariableBits(bytes::BitReader& r, int n, uint32_t& value);

}  // namespace pomex::darodirar::analyser
