/*
 * Finds a picture's width and height from its leading bytes. ImageFileConfig reads the start of a
 * file and passes it to ImageConfig, which picks the format by its signature; PNG and GIF keep the
 * size at fixed offsets, while a JPEG has to be walked segment by segment.
 */
#include "imaging/image_header.h"

#include <fstream>

namespace pomex::imaging {

namespace {

constexpr std::string_view kPNGMagic = "\x89PNG\r\n\x1a\n";

uint32_t readBE32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}
uint32_t readBE16(std::string_view b, size_t at) { return (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]); }
uint32_t readLE16(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8);
}

// Starts after the two-byte start marker and hops over segments until a frame header. The length
// field counts its own two bytes but not the marker, so a segment at 2 with length 16 leads to 20.
std::optional<ImageSize> jpegSize(std::string_view b) {
  size_t i = 2;
  while (i + 4 <= b.size()) {
    if (uint8_t(b[i]) != 0xFF) return std::nullopt;
    uint8_t marker = uint8_t(b[i + 1]);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // These markers stand alone, without a length field to read.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    uint32_t len = readBE16(b, i + 2);
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie in the frame range but are not frame headers.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (i + 9 > b.size()) return std::nullopt;
      // Height is stored before width, so the later offset is read first.
      return ImageSize{int64_t(readBE16(b, i + 7)), int64_t(readBE16(b, i + 5))};
    }
    i += 2 + len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageSize> ImageConfig(std::string_view b) {
  if (b.size() >= 24 && b.substr(0, kPNGMagic.size()) == kPNGMagic && b.substr(12, 4) == "IHDR") {
    return ImageSize{int64_t(readBE32(b, 16)), int64_t(readBE32(b, 20))};
  }
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    return ImageSize{int64_t(readLE16(b, 6)), int64_t(readLE16(b, 8))};
  }
  if (b.size() >= 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8) return jpegSize(b);
  return std::nullopt;
}

std::optional<ImageSize> ImageFileConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(kImageHeaderReadLimit, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  // A file shorter than the limit must lose its zero padding, or the parser would take it for
  // data.
  head.resize(size_t(in.gcount()));
  return ImageConfig(head);
}

}  // namespace pomex::imaging
