// ISO BMFF (MP4, QuickTime) fixtures written box by box: plain and full boxes, 64-bit
// largesize, boxes that run to the end of the file, uuid boxes, and nesting through callbacks.
// Payload fields are appended with the ByteAppender calls (big-endian, as the format is).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "testing/byte_writer.h"

namespace pomex::testing {

struct BoxOptions {
  bool large_size = false;  // size field 1 followed by a 64-bit largesize
  bool to_end = false;      // size field 0: the box extends to the end of the file
  std::optional<std::array<uint8_t, 16>> user_type{};  // the extended type of a "uuid" box
};

class BmffWriter : public ByteAppender<BmffWriter> {
 public:
  // A four-character code; anything but four characters fails the test.
  BmffWriter& FourCC(std::string_view code);
  BmffWriter& Box(std::string_view type, std::span<const uint8_t> payload, BoxOptions options = {});
  BmffWriter& Box(std::string_view type, const BmffWriter& content, BoxOptions options = {}) {
    return Box(type, std::span<const uint8_t>(content.bytes()), options);
  }
  template <std::invocable<BmffWriter&> Build>
  BmffWriter& Box(std::string_view type, Build&& build, BoxOptions options = {}) {
    BmffWriter content;
    build(content);
    return Box(type, content, options);
  }
  // A full box: version (8 bits) and flags (24 bits) before the content.
  BmffWriter& FullBox(std::string_view type, uint8_t version, uint32_t flags, std::span<const uint8_t> payload,
                      BoxOptions options = {});
  template <std::invocable<BmffWriter&> Build>
  BmffWriter& FullBox(std::string_view type, uint8_t version, uint32_t flags, Build&& build, BoxOptions options = {}) {
    BmffWriter content;
    build(content);
    return FullBox(type, version, flags, std::span<const uint8_t>(content.bytes()), options);
  }
};

}  // namespace pomex::testing
