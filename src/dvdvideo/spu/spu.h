// Sub-pictures of a menu cell: fragments joined into whole units per stream, a unit decoded up
// to a moment into an overlay, and an overlay (with the highlighted button's colours) drawn over
// a decoded video frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "imaging/png.h"

namespace pomex::dvdvideo::spu {

extern const Error ErrInvalidSubpicture;  // "invalid DVD subpicture"

inline constexpr size_t kMaxPending = 131070;
inline constexpr int kMaxDimension = 1024;
inline constexpr int kMaxControlSequences = 128;

// Minimum inclusive, maximum exclusive.
struct Rect {
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool Empty() const { return MaxX <= MinX || MaxY <= MinY; }
  bool Contains(int x, int y) const { return x >= MinX && x < MaxX && y >= MinY && y < MaxY; }
  bool operator==(const Rect&) const = default;
};

struct NRGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const NRGBA&) const = default;
};

struct Packet {
  uint8_t StreamID = 0;
  std::string Data;
};

class Reassembler {
 public:
  Result<std::vector<Packet>> Push(uint8_t streamID, std::string_view bytes);

 private:
  std::array<std::string, 32> pending;
};

struct Overlay {
  Rect Bounds;
  std::vector<uint8_t> Pixels;  // one value 0..3 per pixel
  int Stride = 0;
  std::array<NRGBA, 4> Palette{};
  std::array<uint8_t, 4> ColorMap{};
  std::array<uint8_t, 4> Alpha{};
  uint16_t StartDate = 0;
  uint16_t EndDate = 0;
  bool Menu = false;
};

struct Highlight {
  Rect Bounds;
  uint32_t Palette = 0;  // a button colour word
};

Result<Overlay> Decode(std::string_view unit, uint16_t date, const std::array<uint32_t, 16>& palette);
// A copy of frame with the overlay (and the highlight's colours inside its bounds) blended in.
imaging::RGBAImage Composite(const imaging::RGBAImage& frame, const Overlay& overlay,
                             const std::optional<Highlight>& highlight, const std::array<uint32_t, 16>& palette);
// Full-range YCbCr (Y bits 16-23, Cr 8-15, Cb 0-7) to RGB, alpha as given.
NRGBA clutColor(uint32_t entry, uint8_t alpha);
void blendNRGBA(imaging::RGBAImage& img, int x, int y, NRGBA c);

}  // namespace pomex::dvdvideo::spu
