// Test builders for video elementary streams: an MSB-first bit writer with exp-Golomb codes,
// emulation prevention, and Annex B / length-prefixed framing of NAL units.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace pomex::testing::videotest {

using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  BitWriter& Bits(unsigned n, uint64_t v) {
    for (unsigned i = n; i > 0; --i) Bit(i > 64 ? 0 : (v >> (i - 1)) & 1);
    return *this;
  }
  BitWriter& Bit(uint64_t b) {
    if (used_ == 0) out_.push_back(0);
    if (b & 1) out_.back() |= static_cast<uint8_t>(0x80 >> used_);
    used_ = (used_ + 1) & 7;
    return *this;
  }
  BitWriter& Flag(bool b) { return Bit(b ? 1 : 0); }
  BitWriter& UE(uint64_t v) {
    const uint64_t code = v + 1;
    unsigned len = 0;
    while ((code >> len) > 1) ++len;
    Bits(len, 0);
    return Bits(len + 1, code);
  }
  BitWriter& SE(int64_t v) { return UE(v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v)); }
  BitWriter& Byte(uint8_t b) { return Bits(8, b); }
  BitWriter& Text(std::string_view s) {
    for (char c : s) Byte(static_cast<uint8_t>(c));
    return *this;
  }
  // rbsp_trailing_bits: a 1 and zeros to the byte boundary.
  BitWriter& Trailing() {
    Bit(1);
    while (used_ != 0) Bit(0);
    return *this;
  }
  BitWriter& Align() {
    while (used_ != 0) Bit(0);
    return *this;
  }
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
  unsigned used_ = 0;
};

// Inserts emulation-prevention bytes into an RBSP.
inline Bytes Escape(std::span<const uint8_t> rbsp) {
  Bytes out;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// A NAL unit: header bytes and the escaped RBSP.
inline Bytes NAL(std::initializer_list<uint8_t> header, std::span<const uint8_t> rbsp) {
  Bytes out(header);
  const Bytes escaped = Escape(rbsp);
  out.insert(out.end(), escaped.begin(), escaped.end());
  return out;
}

inline Bytes AnnexB(std::initializer_list<Bytes> nals) {
  Bytes out;
  for (const Bytes& nal : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

inline Bytes LengthPrefixed(std::initializer_list<Bytes> nals, int width) {
  Bytes out;
  for (const Bytes& nal : nals) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(nal.size() >> (8 * i)));
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

// An SEI message: payloadType and payloadSize in the 0xFF-run coding, then the payload.
inline Bytes SEIMessage(uint64_t type, std::span<const uint8_t> payload) {
  Bytes out;
  auto coded = [&](uint64_t v) {
    while (v >= 255) {
      out.push_back(0xFF);
      v -= 255;
    }
    out.push_back(static_cast<uint8_t>(v));
  };
  coded(type);
  coded(payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace pomex::testing::videotest
