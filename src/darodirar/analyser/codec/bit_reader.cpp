#include "darodirar/analyser/codec/bit_reader.h"

#include "darodirar/bytes/rbsp.h"

namespace pomex::darodirar::analyser {

uint64_t bitReader::readBitsValue(uint8_t n) {
  if (n == 0) return 0;
  if (n > r_.BitsLeft()) {
    r_.SkipToEnd();
    return kBitReaderEnd;
  }
  // Shifting left bit by bit keeps only the last 64 bits of a longer read.
  if (n > 64) r_.Skip(n - 64u);
  return *r_.Read(n > 64 ? 64u : n);
}

bitReader::ueResult bitReader::readUEWithOk() {
  uint64_t zeros = 0;
  for (;;) {
    if (r_.AtEnd()) return {};
    if (*r_.Read(1) == 1) break;
    ++zeros;
  }
  if (zeros == 0) return {0, true};
  if (zeros > r_.BitsLeft()) {
    r_.SkipToEnd();
    return {};
  }
  if (zeros >= 64) {
    // No 64-bit value: saturate, but keep the reader behind the whole code.
    r_.Skip(zeros);
    return {UINT64_MAX, true};
  }
  const uint64_t suffix = *r_.Read(static_cast<unsigned>(zeros));
  return {((uint64_t{1} << zeros) - 1) + suffix, true};
}

bitReader::seResult bitReader::readSEWithOk() {
  const ueResult k = readUEWithOk();
  if (!k.ok) return {};
  const int64_t v = static_cast<int64_t>(k.value);
  // Truncating division, as the mapping is defined on the signed value.
  if (v & 1) return {v == INT64_MAX ? INT64_MAX / 2 + 1 : (v + 1) / 2, true};
  return {-(v / 2), true};
}

void skipScalingList(bitReader& br, int size) {
  int64_t last = 8;
  int64_t next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int64_t delta = br.readSE();
      next = (last + delta + 256) % 256;
    }
    if (next != 0) last = next;
  }
}

std::vector<uint8_t> nalToRBSPWithHeader(std::span<const uint8_t> nal, size_t header_len) {
  if (nal.size() <= header_len) return {};
  return bytes::RemoveEmulationPrevention(nal.subspan(header_len), {.only_after_exactly_two_zeros = true});
}

}  // namespace pomex::darodirar::analyser
