/*
 * Writes ISO base media boxes, with the size computed from the payload and the chosen header form.
 * Misuse is reported as a test failure, and the bytes are still written.
 */
#include "testing/bmff_writer.h"

#include <gtest/gtest.h>

namespace pomex::testing {
namespace {

constexpr size_t kBoxHeaderSize = 8;
constexpr size_t kLargeSizeFieldSize = 8;
constexpr size_t kUserTypeSize = 16;

}  // namespace

BmffWriter& BmffWriter::FourCC(std::string_view code) {
  if (code.size() != 4) {
    ADD_FAILURE() << "box type \"" << code << "\" is not four characters";
  }
  // Puts out four bytes whatever the length, padding with spaces or cutting, so the fields after
  // it keep their place.
  for (size_t i = 0; i < 4; ++i) U8(i < code.size() ? static_cast<uint8_t>(code[i]) : ' ');
  return *this;
}

BmffWriter& BmffWriter::Box(std::string_view type, std::span<const uint8_t> payload, BoxOptions options) {
  if (options.to_end && options.large_size) ADD_FAILURE() << "a box runs to the end or has a largesize, not both";
  if (options.user_type && type != "uuid") ADD_FAILURE() << "a user type needs box type uuid, not " << type;
  // The size counts the header as well: 10 payload bytes with large_size make 8 + 8 + 10 = 26.
  const uint64_t total = kBoxHeaderSize + (options.large_size ? kLargeSizeFieldSize : 0) +
                         (options.user_type ? kUserTypeSize : 0) + payload.size();
  if (options.to_end) {
    U32(0);
  } else if (options.large_size) {
    // A size of 1 tells the reader that the real size is the 64-bit field after the type; 0 above
    // means the box runs to the end of the file.
    U32(1);
  } else {
    if (total > UINT32_MAX) ADD_FAILURE() << "box of " << total << " bytes needs large_size";
    U32(total);
  }
  FourCC(type);
  if (options.large_size) U64(total);
  if (options.user_type) Append(*options.user_type);
  return Append(payload);
}

BmffWriter& BmffWriter::FullBox(std::string_view type, uint8_t version, uint32_t flags,
                                std::span<const uint8_t> payload, BoxOptions options) {
  // Version and flags go in front of the payload as content, so Box counts their 4 bytes in the
  // size.
  BmffWriter content;
  content.U8(version).U24(flags).Append(payload);
  return Box(type, content, options);
}

}  // namespace pomex::testing
