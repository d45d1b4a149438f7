// Attachments as Image streams: cover labels, and the JPEG, PNG and GIF readers behind them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

struct jpegAttachmentFacts {
  uint64_t width = 0;
  uint64_t height = 0;
  int bitDepth = 0;
  std::string chromaSubsampling;
  std::string iccColourSpace;
  std::string iccDescription;
  int64_t metadataBytes = 0;
  bool ok = false;
};
jpegAttachmentFacts parseJPEGAttachment(std::span<const uint8_t> data);

struct pngAttachmentFacts {
  uint64_t width = 0;
  uint64_t height = 0;
  int bitDepth = 0;
  std::string gamma;
  bool ok = false;
};
pngAttachmentFacts parsePNGAttachment(std::span<const uint8_t> data);

// What the chunks up to IEND say beside the picture: an embedded sRGB profile (iCCP) and the
// bytes of text chunks.
struct pngAttachmentMetadata {
  std::string iccColourSpace;
  std::string iccDescription;
  int64_t metadataBytes = 0;  // whole iTXt, tEXt and zTXt chunks
};
pngAttachmentMetadata parsePNGAttachmentMetadata(std::span<const uint8_t> data);

// 1 JPEG, 2 PNG, 3 GIF; 0 for anything else.
int detectEmbeddedImageKind(std::span<const uint8_t> data);

bool matroskaContainsASCIIWord(std::string_view text, std::string_view word);
std::string matroskaCoverLabel(std::string_view text);

}  // namespace pomex::darodirar::analyser
