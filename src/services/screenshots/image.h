// The images FFmpeg writes: PNG decoding for the black-frame test, and the picture size read
// from PNG, JPEG and GIF headers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::services::screenshots {

struct imageSize {
  int64_t Width = 0;
  int64_t Height = 0;
};

// A decoded image as 8-bit RGBA, row by row.
struct decodedImage {
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<uint8_t> RGBA;
};

// PNG only: other formats give "image: unknown format".
Result<decodedImage> decodeImage(std::string_view bytes);
// Decodes a PNG row by row as 8-bit RGBA and hands each row to visit, which returns true to stop
// early; the whole picture is never held. The result says whether visit stopped it.
Result<bool> scanImageRows(std::string_view bytes,
                           const std::function<bool(const uint8_t* rgba, int64_t width)>& visit);
// The size from the header of a PNG, JPEG or GIF; nullopt for anything else.
std::optional<imageSize> imageConfig(std::string_view bytes);
// imageConfig of a file; nullopt when it cannot be read.
std::optional<imageSize> imageFileConfig(const std::string& path);

}  // namespace pomex::services::screenshots
