// EBML (Matroska, WebM) fixtures written element by element: ids as they appear in files
// (marker included, 0x1A45DFA3), sizes as variable-length integers of a chosen width or of
// unknown size, and master elements nested through callbacks.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "testing/byte_writer.h"

namespace pomex::testing {

// The id's bytes: the value's big-endian bytes without leading zero bytes.
Bytes EbmlIdBytes(uint64_t id);
// size as a variable-length integer of width bytes (1 to 8; 0 picks the shortest). The all-ones
// value of a width means unknown size, so the shortest width for 127 is 2.
Bytes EbmlSizeBytes(uint64_t size, size_t width = 0);
// The unknown-size marker of width bytes: every value bit set (0xFF, 0x7FFF, ..., 0x01FF..FF).
Bytes EbmlUnknownSizeBytes(size_t width = 1);

struct EbmlSizeCoding {
  size_t width = 0;      // 1 to 8 bytes; 0 picks the shortest
  bool unknown = false;  // written as the unknown-size marker of the width (1 byte by default)
};

class EbmlWriter : public ByteAppender<EbmlWriter> {
 public:
  // Any element: id, size, payload.
  EbmlWriter& Element(uint64_t id, std::span<const uint8_t> payload, EbmlSizeCoding size = {});
  // Unsigned and signed integers in width bytes (0 picks the shortest, at least 1 byte). This
  // Uint hides the appender's Uint(width, value): raw fields use U8 to U64 or Append.
  EbmlWriter& Uint(uint64_t id, uint64_t value, size_t width = 0);
  EbmlWriter& Int(uint64_t id, int64_t value, size_t width = 0);
  // A float of 4 or 8 bytes.
  EbmlWriter& Float(uint64_t id, double value, size_t width = 8);
  // A string, padded with zero bytes to padded_to bytes when that is longer.
  EbmlWriter& String(uint64_t id, std::string_view value, size_t padded_to = 0);
  EbmlWriter& Binary(uint64_t id, std::span<const uint8_t> value);
  // A master element holding children's bytes; with an unknown size the children follow the
  // size marker and the element's end is left to the reader.
  EbmlWriter& Master(uint64_t id, const EbmlWriter& children, EbmlSizeCoding size = {});
  template <std::invocable<EbmlWriter&> Build>
  EbmlWriter& Master(uint64_t id, Build&& build, EbmlSizeCoding size = {}) {
    EbmlWriter children;
    build(children);
    return Master(id, children, size);
  }
};

// The payload of an EBML float of width 4 or 8 (any other width is a test failure).
Bytes EbmlFloatPayload(double value, size_t width = 8);

// The payload of a Matroska SimpleBlock or Block without lacing: track number, 16-bit relative
// timestamp, flags (0x80 keyframe for SimpleBlock), frame.
Bytes MatroskaBlockPayload(uint64_t track, int16_t timestamp, uint8_t flags, std::span<const uint8_t> frame);

}  // namespace pomex::testing
