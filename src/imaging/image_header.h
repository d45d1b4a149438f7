// The picture size read from the header of a PNG, JPEG or GIF, without decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pomex::imaging {

struct ImageSize {
  int64_t Width = 0;
  int64_t Height = 0;
};

// A header is looked for within this many bytes; JPEG files may put large metadata before theirs.
inline constexpr size_t kImageHeaderReadLimit = 1024 * 1024;

// The size from the header of a PNG, JPEG or GIF; nullopt for anything else.
std::optional<ImageSize> ImageConfig(std::string_view bytes);
// ImageConfig of the first kImageHeaderReadLimit bytes of a file; nullopt when it cannot be read.
std::optional<ImageSize> ImageFileConfig(const std::string& path);

}  // namespace pomex::imaging
