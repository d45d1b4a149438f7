/*
 * Turns ids, sizes and values into the big-endian bytes of EBML elements for test fixtures. The
 * typed writers build a payload and pass it to Element, which appends id, size and payload in that
 * order. A master's children are written into a separate writer first, because the size in front
 * of them has to be known before they are appended. Sizes or widths that can't be coded are
 * reported as test failures and give empty bytes, so the caller carries on with a broken fixture
 * in a test already marked failed.
 */
#include "testing/ebml_writer.h"

#include <gtest/gtest.h>

#include <bit>

namespace pomex::testing {
namespace {

constexpr size_t kEbmlMaxVintWidth = 8;

size_t ShortestUintWidth(uint64_t v) {
  size_t width = 1;
  while (width < 8 && (v >> (8 * width)) != 0) ++width;
  return width;
}

// Finds the narrowest two's complement range that holds v: 127 and -128 fit one byte, 128 needs
// two because the top bit is the sign. Eight bytes need no check, and testing them would shift
// past the 64-bit range.
size_t ShortestIntWidth(int64_t v) {
  size_t width = 1;
  while (width < 8) {
    const int64_t lo = -(int64_t{1} << (8 * width - 1));
    const int64_t hi = (int64_t{1} << (8 * width - 1)) - 1;
    if (v >= lo && v <= hi) break;
    ++width;
  }
  return width;
}

// The largest known size a width can carry: all-ones is reserved for unknown size.
uint64_t MaxKnownSize(size_t width) { return (uint64_t{1} << (7 * width)) - 2; }

}  // namespace

Bytes EbmlIdBytes(uint64_t id) {
  Bytes out;
  for (size_t i = ShortestUintWidth(id); i > 0; --i) out.push_back(static_cast<uint8_t>(id >> (8 * (i - 1))));
  return out;
}

Bytes EbmlSizeBytes(uint64_t size, size_t width) {
  if (width == 0) {
    width = 1;
    while (width < kEbmlMaxVintWidth && size > MaxKnownSize(width)) ++width;
  }
  // Reached for chosen widths too, so a size of 127 with width 1 fails here instead of being
  // written as the unknown-size marker.
  if (width > kEbmlMaxVintWidth || size > MaxKnownSize(width)) {
    ADD_FAILURE() << "EBML size " << size << " does not fit " << width << " bytes";
    return {};
  }
  // The marker bit sits just above the 7 * width value bits, and its position tells a reader the
  // width: size 500 in 2 bytes is 0x01F4 | 0x4000, written as 41 F4.
  const uint64_t coded = size | (uint64_t{1} << (7 * width));
  Bytes out;
  for (size_t i = width; i > 0; --i) out.push_back(static_cast<uint8_t>(coded >> (8 * (i - 1))));
  return out;
}

Bytes EbmlUnknownSizeBytes(size_t width) {
  if (width == 0 || width > kEbmlMaxVintWidth) {
    ADD_FAILURE() << "EBML size width " << width << " is not 1 to 8";
    return {};
  }
  const uint64_t coded = (uint64_t{1} << (8 * width - width + 1)) - 1;  // marker and all value bits
  Bytes out;
  for (size_t i = width; i > 0; --i) out.push_back(static_cast<uint8_t>(coded >> (8 * (i - 1))));
  return out;
}

EbmlWriter& EbmlWriter::Element(uint64_t id, std::span<const uint8_t> payload, EbmlSizeCoding size) {
  Append(EbmlIdBytes(id));
  Append(size.unknown ? EbmlUnknownSizeBytes(size.width == 0 ? 1 : size.width)
                      : EbmlSizeBytes(payload.size(), size.width));
  return Append(payload);
}

EbmlWriter& EbmlWriter::Uint(uint64_t id, uint64_t value, size_t width) {
  if (width == 0) width = ShortestUintWidth(value);
  Bytes bytes;
  // Widths above 8 are padded with leading zeros; shifting a 64-bit value by 64 or more would be
  // undefined.
  for (size_t i = width; i > 0; --i) bytes.push_back(static_cast<uint8_t>(i > 8 ? 0 : value >> (8 * (i - 1))));
  return Element(id, bytes);
}

EbmlWriter& EbmlWriter::Int(uint64_t id, int64_t value, size_t width) {
  if (width == 0) width = ShortestIntWidth(value);
  const auto bits = static_cast<uint64_t>(value);
  Bytes bytes;
  for (size_t i = width; i > 0; --i) {
    // Bytes beyond the eighth repeat the sign, so -2 in 9 bytes is eight FF and then FE.
    bytes.push_back(static_cast<uint8_t>(i > 8 ? (value < 0 ? 0xFF : 0) : bits >> (8 * (i - 1))));
  }
  return Element(id, bytes);
}

Bytes EbmlFloatPayload(double value, size_t width) {
  Bytes out;
  if (width == 4) {
    const auto bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  } else if (width == 8) {
    const auto bits = std::bit_cast<uint64_t>(value);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  } else {
    ADD_FAILURE() << "EBML float width " << width << " is not 4 or 8";
  }
  return out;
}

EbmlWriter& EbmlWriter::Float(uint64_t id, double value, size_t width) {
  return Element(id, EbmlFloatPayload(value, width));
}

EbmlWriter& EbmlWriter::String(uint64_t id, std::string_view value, size_t padded_to) {
  Bytes bytes(value.begin(), value.end());
  if (bytes.size() < padded_to) bytes.resize(padded_to, 0);
  return Element(id, bytes);
}

EbmlWriter& EbmlWriter::Binary(uint64_t id, std::span<const uint8_t> value) { return Element(id, value); }

EbmlWriter& EbmlWriter::Master(uint64_t id, const EbmlWriter& children, EbmlSizeCoding size) {
  return Element(id, children.bytes(), size);
}

Bytes MatroskaBlockPayload(uint64_t track, int16_t timestamp, uint8_t flags, std::span<const uint8_t> frame) {
  // The track number uses the same coding as a size, marker bit included: track 1 with timestamp
  // -2 starts 81 FF FE, followed by the flags.
  Bytes out = EbmlSizeBytes(track);
  const auto ts = static_cast<uint16_t>(timestamp);
  out.push_back(static_cast<uint8_t>(ts >> 8));
  out.push_back(static_cast<uint8_t>(ts));
  out.push_back(flags);
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace pomex::testing
