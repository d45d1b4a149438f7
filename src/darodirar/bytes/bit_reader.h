// A bounded MSB-first bit reader. Parsers differ in what a read past the end means, so the
// reader offers each rule and leaves the choice to the caller:
//   - Read, Peek, Skip, ReadUE, ReadSE: all or nothing; a read that does not fit returns
//     nullopt (or false) and leaves the position where it was;
//   - ReadOr: a read that does not fit moves to the end and returns the caller's fallback, so
//     every later read fails too, and Overran() says so afterwards;
//   - ReadPadded: bits past the end read as 0;
//   - SkipUpTo: a skip that stops quietly at the end.
// Positions are absolute bit offsets from the first bit of the data, also for readers made over
// a window of it. The reader is a view: copy it to look ahead, and keep the bytes alive.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pomex::darodirar::bytes {

// ue(v) codes carry at most 32 leading zeros in H.264 and HEVC (values up to 2^32 - 1).
inline constexpr unsigned kExpGolombMaxLeadingZeros = 32;

class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const uint8_t> data)
      : data_(data.data()), size_(data.size()), end_(uint64_t{data.size()} * 8) {}
  // A reader over a temporary buffer would dangle at once.
  explicit BitReader(std::vector<uint8_t>&&) = delete;
  BitReader(std::vector<uint8_t>&&, uint64_t, uint64_t) = delete;
  // A reader over the bits [begin_bit, end_bit) of data; both are clamped to the data.
  BitReader(std::span<const uint8_t> data, uint64_t begin_bit, uint64_t end_bit)
      : data_(data.data()), size_(data.size()) {
    const uint64_t all = uint64_t{size_} * 8;
    end_ = end_bit < all ? end_bit : all;
    pos_ = begin_bit < end_ ? begin_bit : end_;
  }

  uint64_t Position() const { return pos_; }
  uint64_t End() const { return end_; }
  uint64_t BitsLeft() const { return end_ - pos_; }
  bool AtEnd() const { return pos_ == end_; }
  bool ByteAligned() const { return (pos_ & 7) == 0; }
  // The index of the byte holding the next bit.
  size_t BytePosition() const { return static_cast<size_t>(pos_ >> 3); }

  // n bits (0 to 64), most significant first.
  std::optional<uint64_t> Read(unsigned n) {
    if (n > 64 || n > BitsLeft()) return std::nullopt;
    const uint64_t v = Extract(pos_, n);
    pos_ += n;
    return v;
  }
  std::optional<uint64_t> Peek(unsigned n) const {
    if (n > 64 || n > BitsLeft()) return std::nullopt;
    return Extract(pos_, n);
  }
  // n bits (0 to 64) as a two's complement number.
  std::optional<int64_t> ReadSigned(unsigned n) {
    auto v = Read(n);
    if (!v) return std::nullopt;
    if (n == 0) return 0;
    const unsigned shift = 64 - n;
    return static_cast<int64_t>(*v << shift) >> shift;
  }
  // Read, but a read that does not fit leaves the reader at its end and returns fallback.
  uint64_t ReadOr(unsigned n, uint64_t fallback) {
    if (auto v = Read(n)) return *v;
    pos_ = end_;
    overran_ = true;
    return fallback;
  }
  // Whether a ReadOr did not fit, so that the fields read after it are fallbacks: a parser
  // that reads a run of fields with ReadOr checks this once before it trusts them.
  bool Overran() const { return overran_; }
  // n bits (0 to 64) where the bits past the end read as 0.
  uint64_t ReadPadded(unsigned n) {
    if (n > 64) return 0;
    const uint64_t left = BitsLeft();
    const unsigned have = n < left ? n : static_cast<unsigned>(left);
    const uint64_t v = Extract(pos_, have);
    pos_ += have;
    return have == n ? v : (have == 0 ? 0 : v << (n - have));
  }

  bool Skip(uint64_t n) {
    if (n > BitsLeft()) return false;
    pos_ += n;
    return true;
  }
  // Skips at most n bits; returns how many were skipped.
  uint64_t SkipUpTo(uint64_t n) {
    if (n > BitsLeft()) n = BitsLeft();
    pos_ += n;
    return n;
  }
  void SkipToEnd() { pos_ = end_; }
  // Moves to the next byte boundary of the data; false (at the end) when that lies past it.
  bool ByteAlign() {
    const uint64_t next = (pos_ + 7) & ~uint64_t{7};
    if (next > end_) {
      pos_ = end_;
      return false;
    }
    pos_ = next;
    return true;
  }
  // The next n whole bytes; only at a byte boundary.
  std::optional<std::span<const uint8_t>> ReadBytes(size_t n) {
    if (!ByteAligned() || n > BitsLeft() / 8) return std::nullopt;
    std::span<const uint8_t> out(data_ + BytePosition(), n);
    pos_ += uint64_t{n} * 8;
    return out;
  }
  // A reader over the next n bits, which this reader consumes.
  std::optional<BitReader> Sub(uint64_t n) {
    if (n > BitsLeft()) return std::nullopt;
    BitReader sub({data_, size_}, pos_, pos_ + n);
    pos_ += n;
    return sub;
  }

  // Unsigned exponential-Golomb code, ue(v). Fails, consuming nothing, when the data ends
  // inside the code or it has more than max_leading_zeros leading zeros. With a bound above 63
  // the longer codes that fit the data read as UINT64_MAX, since their value has no 64-bit form.
  std::optional<uint64_t> ReadUE(unsigned max_leading_zeros = kExpGolombMaxLeadingZeros) {
    uint64_t zeros = 0;
    uint64_t p = pos_;
    for (;;) {
      const uint64_t left = end_ - p;
      if (left == 0) return std::nullopt;
      const unsigned chunk = left < 64 ? static_cast<unsigned>(left) : 64;
      const uint64_t w = Extract(p, chunk);
      if (w != 0) {
        zeros += static_cast<unsigned>(std::countl_zero(w)) - (64 - chunk);
        break;
      }
      zeros += chunk;
      p += chunk;
      if (zeros > max_leading_zeros) return std::nullopt;
    }
    if (zeros > max_leading_zeros || 2 * zeros + 1 > BitsLeft()) return std::nullopt;
    pos_ += zeros + 1;
    if (zeros >= 64) {
      pos_ += zeros;
      return UINT64_MAX;
    }
    const uint64_t suffix = Extract(pos_, static_cast<unsigned>(zeros));
    pos_ += zeros;
    return ((uint64_t{1} << zeros) - 1) + suffix;
  }
  // Signed exponential-Golomb code, se(v): codes 1, 2, 3, 4 give 1, -1, 2, -2. A saturated
  // UINT64_MAX code gives INT64_MAX.
  std::optional<int64_t> ReadSE(unsigned max_leading_zeros = kExpGolombMaxLeadingZeros) {
    auto k = ReadUE(max_leading_zeros);
    if (!k) return std::nullopt;
    if (*k == UINT64_MAX) return INT64_MAX;
    if (*k & 1) return static_cast<int64_t>((*k >> 1) + 1);
    return -static_cast<int64_t>(*k >> 1);
  }

  // more_rbsp_data(): whether anything but the RBSP stop bit (the last 1 bit before the end)
  // and its trailing zeros is left.
  bool MoreRbspData() const {
    if (AtEnd()) return false;
    // Find the last 1 bit in [pos_, end_), scanning back byte by byte.
    uint64_t byte = (end_ - 1) >> 3;
    const uint64_t first = pos_ >> 3;
    for (;;) {
      uint8_t b = data_[byte];
      if (byte == (end_ - 1) >> 3) {
        const unsigned used = static_cast<unsigned>(end_ - byte * 8);  // 1..8 bits of it are inside
        b &= static_cast<uint8_t>(0xFF << (8 - used));
      }
      if (byte == first) b &= static_cast<uint8_t>(0xFF >> (pos_ & 7));
      if (b != 0) {
        const uint64_t last_one = byte * 8 + 7 - static_cast<unsigned>(std::countr_zero(b));
        return pos_ < last_one;
      }
      if (byte == first) return false;
      --byte;
    }
  }

 private:
  // n bits (0 to 64) from bit p, which must lie inside the data.
  uint64_t Extract(uint64_t p, unsigned n) const {
    if (n == 0) return 0;
    const size_t byte = static_cast<size_t>(p >> 3);
    const unsigned off = static_cast<unsigned>(p & 7);
    uint64_t word = 0;
    if (size_ - byte >= 8) {
      for (size_t i = 0; i < 8; ++i) word = (word << 8) | data_[byte + i];
    } else {
      for (size_t i = 0; i < 8; ++i) word = (word << 8) | (byte + i < size_ ? data_[byte + i] : 0);
    }
    word <<= off;
    if (off + n > 64) word |= data_[byte + 8] >> (8 - off);
    return word >> (64 - n);
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
  bool overran_ = false;
};

}  // namespace pomex::darodirar::bytes
