// The picture types of a VC-1 Advanced profile elementary stream, read byte by byte as its
// bytes arrive (the PES payloads of a transport stream), across any split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

enum class vc1PictureType : uint8_t { none, P, B, I, BI };

// Watches for frame start codes (00 00 01 0D) and reads PTYPE from the first four bytes after
// one; an interlaced sequence (INTERLACE of the last sequence header met) puts FCM before it,
// and a field pair's type field is read the same way. Skipped pictures name no type. The start
// code window begins as zeros, so a stream that opens "00 01 0D" opens with a frame.
class vc1PictureTypeReader {
 public:
  struct result {
    vc1PictureType type = vc1PictureType::none;
    size_t read = 0;  // bytes taken: up to the one that completed the type, else all of them
  };
  // Reads until the first picture with a type; none when the bytes end first.
  result read(std::span<const uint8_t> bytes);
  void reset() { *this = vc1PictureTypeReader(); }

 private:
  uint32_t window_ = 0;
  uint8_t frameHeaderLeft_ = 0;     // bytes still to come of a frame header's first four
  uint8_t sequenceHeaderLeft_ = 0;  // bytes still to come up to the one holding INTERLACE
  bool interlaced_ = false;
};

}  // namespace pomex::darodirar::analyser
