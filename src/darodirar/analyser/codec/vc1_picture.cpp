#include "darodirar/analyser/codec/vc1_picture.h"

#include <bit>

namespace pomex::darodirar::analyser {

namespace {

constexpr uint32_t kFrameStart = 0x0000010D;
constexpr uint32_t kSequenceStart = 0x0000010F;
constexpr uint8_t kFrameHeaderBytes = 4;
// INTERLACE is the second bit of the sixth byte of a sequence header.
constexpr uint8_t kInterlaceByte = 6;
constexpr uint8_t kInterlaceBit = 0x40;

// PTYPE is a unary code of at most four bits: 0 P, 10 B, 110 I, 1110 BI, 1111 skipped.
vc1PictureType pictureType(uint32_t header, bool interlaced) {
  // FCM: 0 progressive, 10 frame interlace, 11 field interlace.
  const int fcmBits = !interlaced ? 0 : (header & 0x80000000u) ? 2 : 1;
  switch (std::countl_one(header << fcmBits)) {
    case 0:
      return vc1PictureType::P;
    case 1:
      return vc1PictureType::B;
    case 2:
      return vc1PictureType::I;
    case 3:
      return vc1PictureType::BI;
    default:
      return vc1PictureType::none;
  }
}

}  // namespace

vc1PictureTypeReader::result vc1PictureTypeReader::read(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    window_ = window_ << 8 | b;
    // While a frame header's bytes are read, a sequence header's count waits.
    if (window_ == kFrameStart) {
      frameHeaderLeft_ = kFrameHeaderBytes;
    } else if (frameHeaderLeft_ > 0) {
      if (--frameHeaderLeft_ == 0) {
        if (const vc1PictureType t = pictureType(window_, interlaced_); t != vc1PictureType::none) return {t, i + 1};
      }
    } else if (window_ == kSequenceStart) {
      sequenceHeaderLeft_ = kInterlaceByte;
    } else if (sequenceHeaderLeft_ > 0) {
      if (--sequenceHeaderLeft_ == 0) interlaced_ = (b & kInterlaceBit) != 0;
    }
  }
  return {vc1PictureType::none, bytes.size()};
}

}  // namespace pomex::darodirar::analyser
