// A bounded reader of binary data: every read checks the bytes left and fails with ErrShortData
// instead of reading past the end, and a failed read consumes nothing. The reader is a view (a
// pointer, a length, a position): copy it freely to look ahead, and keep the bytes alive.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::darodirar::bytes {

inline const Error ErrShortData = errors::New("unexpected end of data");
// An EBML variable-length integer whose first byte is 0 or whose length exceeds the allowed one.
inline const Error ErrInvalidVint = errors::New("invalid variable-length integer");
// A run-time integer width above 8 bytes (a damaged EBML integer element, say).
inline const Error ErrIntegerTooWide = errors::New("integer wider than 8 bytes");

// Matroska's default EBMLMaxIDLength and EBMLMaxSizeLength.
inline constexpr size_t kEbmlMaxIdLength = 4;
inline constexpr size_t kEbmlMaxSizeLength = 8;
// The value EbmlSize reports for an element of unknown size.
inline constexpr uint64_t kEbmlUnknownSize = UINT64_MAX;

// An EBML variable-length integer as read.
struct EbmlVint {
  uint64_t value = 0;  // kEbmlUnknownSize when unknown
  size_t length = 0;   // coded length in bytes, 1 to 8
  bool unknown = false;  // every value bit set: EBML's reserved "unknown size"
};

namespace internal {

template <size_t N>
inline uint64_t LoadBE(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < N; ++i) v = (v << 8) | p[i];
  return v;
}

template <size_t N>
inline uint64_t LoadLE(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = N; i > 0; --i) v = (v << 8) | p[i - 1];
  return v;
}

inline uint64_t LoadBE(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

inline uint64_t LoadLE(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i > 0; --i) v = (v << 8) | p[i - 1];
  return v;
}

// The low `bits` bits of v as a two's complement number.
inline int64_t SignExtend(uint64_t v, unsigned bits) {
  if (bits == 0) return 0;
  if (bits >= 64) return static_cast<int64_t>(v);
  const unsigned shift = 64 - bits;
  return static_cast<int64_t>(v << shift) >> shift;
}

}  // namespace internal

class ByteReader {
 public:
  ByteReader() = default;
  // base_offset is where data starts in the enclosing file or buffer; Offset() adds it, so
  // sub-readers of a file window still know their place in the file.
  explicit ByteReader(std::span<const uint8_t> data, uint64_t base_offset = 0)
      : data_(data.data()), size_(data.size()), base_(base_offset) {}
  // A reader over a temporary buffer would dangle at once.
  explicit ByteReader(std::vector<uint8_t>&&, uint64_t = 0) = delete;

  size_t Pos() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Empty() const { return pos_ == size_; }
  bool Has(size_t n) const { return n <= size_ - pos_; }
  uint64_t Offset() const { return base_ + pos_; }
  uint64_t BaseOffset() const { return base_; }
  std::span<const uint8_t> Data() const { return {data_, size_}; }
  std::span<const uint8_t> Rest() const { return {data_ + pos_, size_ - pos_}; }

  // Moves to an absolute position within the data; the end itself is allowed.
  Status Seek(size_t pos) {
    if (pos > size_) return Unexpected(ErrShortData);
    pos_ = pos;
    return {};
  }
  Status Skip(size_t n) {
    if (!Has(n)) return Unexpected(ErrShortData);
    pos_ += n;
    return {};
  }
  // Skips at most n bytes, stopping at the end; returns how many were skipped.
  size_t SkipUpTo(size_t n) {
    if (n > Remaining()) n = Remaining();
    pos_ += n;
    return n;
  }

  // The next n bytes, consumed.
  Result<std::span<const uint8_t>> Bytes(size_t n) {
    const uint8_t* p = nullptr;
    if (!Take(n, p)) return Unexpected(ErrShortData);
    return std::span<const uint8_t>(p, n);
  }
  Result<std::span<const uint8_t>> Peek(size_t n) const {
    if (!Has(n)) return Unexpected(ErrShortData);
    return std::span<const uint8_t>(data_ + pos_, n);
  }
  Result<uint8_t> PeekU8() const {
    if (!Has(1)) return Unexpected(ErrShortData);
    return data_[pos_];
  }
  // A fixed-length byte string, as a view (Chars) or a copy (String).
  Result<std::string_view> Chars(size_t n) {
    const uint8_t* p = nullptr;
    if (!Take(n, p)) return Unexpected(ErrShortData);
    return std::string_view(reinterpret_cast<const char*>(p), n);
  }
  Result<std::string> String(size_t n) {
    const uint8_t* p = nullptr;
    if (!Take(n, p)) return Unexpected(ErrShortData);
    return std::string(reinterpret_cast<const char*>(p), n);
  }

  // A reader over the next n bytes, which this reader consumes.
  Result<ByteReader> Sub(size_t n) {
    const size_t start = pos_;
    if (!Has(n)) return Unexpected(ErrShortData);
    pos_ += n;
    return ByteReader({data_ + start, n}, base_ + start);
  }
  // Sub over at most n bytes: a child that claims more than is left gets what is left.
  ByteReader SubUpTo(size_t n) {
    if (n > Remaining()) n = Remaining();
    ByteReader sub({data_ + pos_, n}, base_ + pos_);
    pos_ += n;
    return sub;
  }
  // A reader over [offset, offset + n) of the data, without moving this one.
  Result<ByteReader> Slice(size_t offset, size_t n) const {
    if (offset > size_ || n > size_ - offset) return Unexpected(ErrShortData);
    return ByteReader({data_ + offset, n}, base_ + offset);
  }

  Result<uint8_t> U8() {
    const uint8_t* p = nullptr;
    if (!Take(1, p)) return Unexpected(ErrShortData);
    return *p;
  }
  Result<int8_t> S8() {
    const uint8_t* p = nullptr;
    if (!Take(1, p)) return Unexpected(ErrShortData);
    return static_cast<int8_t>(*p);
  }

  Result<uint16_t> U16BE() { return Fixed<uint16_t, 2, true>(); }
  Result<uint16_t> U16LE() { return Fixed<uint16_t, 2, false>(); }
  Result<uint32_t> U24BE() { return Fixed<uint32_t, 3, true>(); }
  Result<uint32_t> U24LE() { return Fixed<uint32_t, 3, false>(); }
  Result<uint32_t> U32BE() { return Fixed<uint32_t, 4, true>(); }
  Result<uint32_t> U32LE() { return Fixed<uint32_t, 4, false>(); }
  Result<uint64_t> U40BE() { return Fixed<uint64_t, 5, true>(); }
  Result<uint64_t> U40LE() { return Fixed<uint64_t, 5, false>(); }
  Result<uint64_t> U48BE() { return Fixed<uint64_t, 6, true>(); }
  Result<uint64_t> U48LE() { return Fixed<uint64_t, 6, false>(); }
  Result<uint64_t> U64BE() { return Fixed<uint64_t, 8, true>(); }
  Result<uint64_t> U64LE() { return Fixed<uint64_t, 8, false>(); }

  Result<int16_t> S16BE() { return FixedSigned<int16_t, 2, true>(); }
  Result<int16_t> S16LE() { return FixedSigned<int16_t, 2, false>(); }
  Result<int32_t> S24BE() { return FixedSigned<int32_t, 3, true>(); }
  Result<int32_t> S24LE() { return FixedSigned<int32_t, 3, false>(); }
  Result<int32_t> S32BE() { return FixedSigned<int32_t, 4, true>(); }
  Result<int32_t> S32LE() { return FixedSigned<int32_t, 4, false>(); }
  Result<int64_t> S40BE() { return FixedSigned<int64_t, 5, true>(); }
  Result<int64_t> S40LE() { return FixedSigned<int64_t, 5, false>(); }
  Result<int64_t> S48BE() { return FixedSigned<int64_t, 6, true>(); }
  Result<int64_t> S48LE() { return FixedSigned<int64_t, 6, false>(); }
  Result<int64_t> S64BE() { return FixedSigned<int64_t, 8, true>(); }
  Result<int64_t> S64LE() { return FixedSigned<int64_t, 8, false>(); }

  Result<float> F32BE() { return Float<float, uint32_t, true>(); }
  Result<float> F32LE() { return Float<float, uint32_t, false>(); }
  Result<double> F64BE() { return Float<double, uint64_t, true>(); }
  Result<double> F64LE() { return Float<double, uint64_t, false>(); }

  // Integers of a width known only at run time (EBML integer elements, descriptor fields):
  // n is 0 to 8 bytes, and 0 bytes read as 0; a wider n fails with ErrIntegerTooWide.
  Result<uint64_t> UintBE(size_t n) { return Variable(n, true); }
  Result<uint64_t> UintLE(size_t n) { return Variable(n, false); }
  Result<int64_t> IntBE(size_t n) {
    auto v = Variable(n, true);
    if (!v) return Unexpected(v.error());
    return internal::SignExtend(*v, static_cast<unsigned>(n * 8));
  }
  Result<int64_t> IntLE(size_t n) {
    auto v = Variable(n, false);
    if (!v) return Unexpected(v.error());
    return internal::SignExtend(*v, static_cast<unsigned>(n * 8));
  }

  // An EBML element id with its length marker kept (0x1A45DFA3 reads as 0x1A45DFA3). Ids with
  // reserved values are returned as they are; the caller decides what to do with them.
  Result<uint64_t> EbmlId(size_t max_length = kEbmlMaxIdLength) {
    auto v = ReadVint(max_length, true);
    if (!v) return Unexpected(v.error());
    return v->value;
  }
  // An EBML element size with its length marker removed. All value bits set means unknown
  // size: value is then kEbmlUnknownSize and unknown is true.
  Result<EbmlVint> EbmlSize(size_t max_length = kEbmlMaxSizeLength) {
    auto v = ReadVint(max_length, false);
    if (!v) return Unexpected(v.error());
    if (v->unknown) v->value = kEbmlUnknownSize;
    return v;
  }

 private:
  // Consumes n bytes and points p at them; false, consuming nothing, when fewer are left. (The
  // data pointer of an empty span may be null, so the pointer itself cannot signal failure.)
  bool Take(size_t n, const uint8_t*& p) {
    if (!Has(n)) return false;
    p = data_ + pos_;
    pos_ += n;
    return true;
  }

  template <class T, size_t N, bool BigEndian>
  Result<T> Fixed() {
    const uint8_t* p = nullptr;
    if (!Take(N, p)) return Unexpected(ErrShortData);
    return static_cast<T>(BigEndian ? internal::LoadBE<N>(p) : internal::LoadLE<N>(p));
  }
  template <class T, size_t N, bool BigEndian>
  Result<T> FixedSigned() {
    const uint8_t* p = nullptr;
    if (!Take(N, p)) return Unexpected(ErrShortData);
    const uint64_t v = BigEndian ? internal::LoadBE<N>(p) : internal::LoadLE<N>(p);
    return static_cast<T>(internal::SignExtend(v, N * 8));
  }
  template <class F, class U, bool BigEndian>
  Result<F> Float() {
    const uint8_t* p = nullptr;
    if (!Take(sizeof(U), p)) return Unexpected(ErrShortData);
    const uint64_t v = BigEndian ? internal::LoadBE<sizeof(U)>(p) : internal::LoadLE<sizeof(U)>(p);
    return std::bit_cast<F>(static_cast<U>(v));
  }
  Result<uint64_t> Variable(size_t n, bool big_endian) {
    if (n > 8) return Unexpected(ErrIntegerTooWide);
    const uint8_t* p = nullptr;
    if (!Take(n, p)) return Unexpected(ErrShortData);
    return big_endian ? internal::LoadBE(p, n) : internal::LoadLE(p, n);
  }

  Result<EbmlVint> ReadVint(size_t max_length, bool keep_marker) {
    if (Empty()) return Unexpected(ErrShortData);
    const uint8_t first = data_[pos_];
    if (first == 0) return Unexpected(ErrInvalidVint);
    const size_t length = static_cast<size_t>(std::countl_zero(first)) + 1;
    if (length > max_length) return Unexpected(ErrInvalidVint);
    const uint8_t* p = nullptr;
    if (!Take(length, p)) return Unexpected(ErrShortData);
    const uint64_t raw = internal::LoadBE(p, length);
    const uint64_t value_mask = (uint64_t{1} << (7 * length)) - 1;
    EbmlVint out;
    out.length = length;
    out.unknown = (raw & value_mask) == value_mask;
    out.value = keep_marker ? raw : raw & value_mask;
    return out;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  uint64_t base_ = 0;
};

}  // namespace pomex::darodirar::bytes
