// Byte-level fixture building: a buffer that fields are appended to, big-endian unless named LE.
// The container writers (EBML, ISO BMFF, MPEG-TS) build on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pomex::testing {

using Bytes = std::vector<uint8_t>;

// The bytes as text, for TempDir::WriteFile and the like.
inline std::string_view AsStringView(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Writes the low `width` bytes of v big-endian at `at`, growing the buffer as needed: for
// fields whose value is known only after what follows them (lengths, offsets).
inline void PutUint(Bytes& out, size_t at, size_t width, uint64_t v) {
  if (out.size() < at + width) out.resize(at + width, 0);
  for (size_t i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(i + 8 < width ? 0 : v >> (8 * (width - 1 - i)));
}

// Fluent appends returning the derived writer, so fields and container calls chain.
template <class Self>
class ByteAppender {
 public:
  // The low `width` bytes of v (0 to 8), most significant first.
  Self& Uint(size_t width, uint64_t v) {
    for (size_t i = width; i > 0; --i) buf_.push_back(static_cast<uint8_t>(i > 8 ? 0 : v >> (8 * (i - 1))));
    return self();
  }
  Self& UintLE(size_t width, uint64_t v) {
    for (size_t i = 0; i < width; ++i) buf_.push_back(static_cast<uint8_t>(i >= 8 ? 0 : v >> (8 * i)));
    return self();
  }
  Self& U8(uint64_t v) { return Uint(1, v); }
  Self& U16(uint64_t v) { return Uint(2, v); }
  Self& U24(uint64_t v) { return Uint(3, v); }
  Self& U32(uint64_t v) { return Uint(4, v); }
  Self& U64(uint64_t v) { return Uint(8, v); }
  Self& U16LE(uint64_t v) { return UintLE(2, v); }
  Self& U32LE(uint64_t v) { return UintLE(4, v); }
  Self& U64LE(uint64_t v) { return UintLE(8, v); }
  Self& Append(std::span<const uint8_t> data) {
    buf_.insert(buf_.end(), data.begin(), data.end());
    return self();
  }
  Self& Text(std::string_view s) {
    buf_.insert(buf_.end(), s.begin(), s.end());
    return self();
  }
  Self& Fill(size_t n, uint8_t value) {
    buf_.insert(buf_.end(), n, value);
    return self();
  }
  Self& Zeros(size_t n) { return Fill(n, 0); }

  const Bytes& bytes() const { return buf_; }
  size_t size() const { return buf_.size(); }

 protected:
  Bytes buf_;

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace pomex::testing
