// Facts of a JPEG or PNG picture from its first bytes, and the Image stream of an MP3 cover.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct jpegInfo {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  std::string chromaSubsampling;  // "4:2:0", "4:2:2", "4:4:4" or empty
  std::string colorSpace;         // "YUV" or empty
  bool ok = false;
};
// Reads up to the first frame header; a start of scan or end of image before it is not ok.
jpegInfo parseJPEGInfo(std::span<const uint8_t> data);

struct pngInfo {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  std::string colorSpace;  // "Y", "RGB" or empty
  bool ok = false;
};
pngInfo parsePNGInfo(std::span<const uint8_t> data);

struct mp3ImageStream {
  Stream stream;
  std::string mime;  // trimmed, lower case
};
// The cover picture of an MP3 tag: PNG by its MIME type or signature, JPEG otherwise.
mp3ImageStream canonicalMP3ImageStream(std::string_view mime, std::span<const uint8_t> head, int64_t size);

}  // namespace pomex::darodirar::analyser
