// DVD sub-picture units (SPU) as a menu's button graphics are carried: the run-length coded
// fields of a 2-bit bitmap and the control sequences that show it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "testing/byte_writer.h"

namespace pomex::testing {

struct SubpictureSpec {
  int X = 0;  // top-left corner on the screen
  int Y = 0;
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;                      // Width × Height values 0..3, row by row
  std::array<uint8_t, 4> Colors{0, 1, 2, 3};        // palette index of pixel values 0..3
  std::array<uint8_t, 4> Contrasts{0, 15, 15, 15};  // contrast 0..15 of pixel values 0..3
  bool Forced = false;                              // a forced start, as menus use
  uint16_t StartDate = 0;                           // in units of 1024 ticks of 90 kHz
  std::optional<uint16_t> StopDate;                 // a second sequence that stops the display
};

// One complete unit. Throws std::invalid_argument for a spec that cannot be coded.
Bytes BuildSubpicture(const SubpictureSpec& spec);
// The run-length code of one field's lines (every other line from `firstLine`), each line
// padded to a byte.
Bytes EncodeSubpictureField(const std::vector<uint8_t>& pixels, int width, int height, int firstLine);

}  // namespace pomex::testing
