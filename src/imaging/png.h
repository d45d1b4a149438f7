// PNG images as 8-bit RGBA: decoding whole or row by row, and encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::imaging {

// A picture as 8-bit non-premultiplied RGBA, row by row without padding.
struct RGBAImage {
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<uint8_t> RGBA;
};

// PNG only: other formats give "image: unknown format".
Result<RGBAImage> DecodePNG(std::string_view bytes);
// Decodes a PNG row by row as 8-bit RGBA and hands each row to visit, which returns true to stop
// early; the whole picture is never held. The result says whether visit stopped it.
Result<bool> ScanPNGRows(std::string_view bytes, const std::function<bool(const uint8_t* rgba, int64_t width)>& visit);

// Bounds of what EncodePNG accepts.
inline constexpr int64_t kMaxEncodeDimension = 65535;

// PNG bytes of width×height RGBA pixels (width × height × 4 bytes).
Result<std::string> EncodePNG(int64_t width, int64_t height, std::span<const uint8_t> rgba);
inline Result<std::string> EncodePNG(const RGBAImage& img) { return EncodePNG(img.Width, img.Height, img.RGBA); }

}  // namespace pomex::imaging
