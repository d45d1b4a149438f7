/*
 * Builds units with BuildSubpicture and takes them apart again. The first test follows the header
 * to the control sequences, checks their commands in order, then decodes both fields into one
 * bitmap and compares it with the input; the second expects exceptions for bad specs. decodeField
 * shares no code with the encoder, so a wrong code length shows up as a different bitmap.
 */
#include "testing/dvd_subpicture_writer.h"

#include <gtest/gtest.h>

namespace pomex::testing {
namespace {

// Reads a field back by the run-length rule: nibbles until the value reaches 4, 0x10, 0x40,
// at most four; count = value >> 2 (0 fills the line), colour = value & 3; lines end on a byte.
std::vector<uint8_t> decodeField(const Bytes& unit, size_t offset, int width, int height, int firstLine,
                                 std::vector<uint8_t> pixels) {
  // The position counts nibbles, an even one being the high half of its byte; at() throws if
  // decoding runs past the unit.
  size_t nibble = offset * 2;
  auto next = [&]() -> uint32_t {
    const uint8_t b = unit.at(nibble / 2);
    return (nibble++ % 2 == 0) ? b >> 4 : b & 0x0F;
  };
  for (int y = firstLine; y < height; y += 2) {
    int x = 0;
    while (x < width) {
      uint32_t v = next();
      if (v < 0x4) {
        v = v << 4 | next();
        if (v < 0x10) {
          v = v << 4 | next();
          if (v < 0x40) v = v << 4 | next();
        }
      }
      int count = int(v >> 2);
      if (count == 0) count = width - x;
      EXPECT_LE(x + count, width) << "run crosses the line";
      for (int i = 0; i < count && x < width; ++i) pixels[size_t(y * width + x++)] = uint8_t(v & 3);
    }
    // An odd position means the line ended in mid-byte, so the padding nibble is skipped.
    if (nibble % 2) ++nibble;
  }
  return pixels;
}

uint16_t be16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

TEST(SubpictureWriterTest, FieldsAndControlSequencesReadBack) {
  SubpictureSpec spec;
  spec.X = 100;
  spec.Y = 60;
  spec.Width = 301;  // a run longer than one code holds, and odd line lengths
  spec.Height = 5;
  spec.Pixels.resize(size_t(spec.Width * spec.Height));
  for (int y = 0; y < spec.Height; ++y) {
    for (int x = 0; x < spec.Width; ++x) {
      // Row 2 is a single run of 301 and needs the fill code. The other rows change colour every y
      // + 3 pixels, so rows 0 and 1 have runs of 3 and 4, on either side of the one-nibble limit.
      spec.Pixels[size_t(y * spec.Width + x)] = y == 2 ? 1 : uint8_t((x / (y + 3)) % 4);
    }
  }
  spec.Colors = {0, 5, 9, 14};
  spec.Contrasts = {0, 15, 8, 4};
  spec.Forced = true;
  spec.StopDate = 40;
  const Bytes unit = BuildSubpicture(spec);
  ASSERT_EQ(be16(unit, 0), unit.size());

  size_t seq = be16(unit, 2);
  EXPECT_EQ(be16(unit, seq), 0);  // start date
  const size_t second = be16(unit, seq + 2);
  size_t at = seq + 4;
  ASSERT_EQ(unit[at++], 0x00);
  ASSERT_EQ(unit[at++], 0x01);
  ASSERT_EQ(unit[at++], 0x03);
  // Pixel values 3 and 2 share the first byte, 1 and 0 the second, so these colours are stored as
  // E9 50.
  EXPECT_EQ(unit[at + 1] & 0x0F, 0);
  EXPECT_EQ(unit[at + 1] >> 4, 5);
  EXPECT_EQ(unit[at] & 0x0F, 9);
  EXPECT_EQ(unit[at] >> 4, 14);
  at += 2;
  ASSERT_EQ(unit[at++], 0x04);
  EXPECT_EQ(unit[at] >> 4, 4);
  at += 2;
  ASSERT_EQ(unit[at++], 0x05);
  const int x1 = unit[at] * 16 + (unit[at + 1] >> 4), x2 = (unit[at + 1] & 0x0F) * 256 + unit[at + 2];
  const int y1 = unit[at + 3] * 16 + (unit[at + 4] >> 4), y2 = (unit[at + 4] & 0x0F) * 256 + unit[at + 5];
  EXPECT_EQ(x1, 100);
  EXPECT_EQ(x2, 400);
  EXPECT_EQ(y1, 60);
  EXPECT_EQ(y2, 64);
  at += 6;
  ASSERT_EQ(unit[at++], 0x06);
  const size_t topAt = be16(unit, at), bottomAt = be16(unit, at + 2);
  at += 4;
  EXPECT_EQ(unit[at], 0xFF);
  EXPECT_EQ(be16(unit, second), 40);
  EXPECT_EQ(be16(unit, second + 2), second);  // the last sequence points at itself
  EXPECT_EQ(unit[second + 4], 0x02);

  // 0xEE is no valid pixel value, so a pixel that neither field writes fails the comparison.
  std::vector<uint8_t> pixels(spec.Pixels.size(), 0xEE);
  pixels = decodeField(unit, topAt, spec.Width, spec.Height, 0, pixels);
  pixels = decodeField(unit, bottomAt, spec.Width, spec.Height, 1, pixels);
  EXPECT_EQ(pixels, spec.Pixels);
}

TEST(SubpictureWriterTest, RefusesWhatCannotBeCoded) {
  SubpictureSpec spec;
  spec.Width = 2;
  spec.Height = 1;
  spec.Pixels = {0};
  EXPECT_THROW(BuildSubpicture(spec), std::invalid_argument);
  // The count now fits the size, so this spec gets as far as the value check.
  spec.Pixels = {0, 4};
  EXPECT_THROW(BuildSubpicture(spec), std::invalid_argument);
}

}  // namespace
}  // namespace pomex::testing
