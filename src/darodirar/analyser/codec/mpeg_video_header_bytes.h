// Two measures of an MPEG video stream that a program stream's finishing pass uses for the
// stream's size: fixed weights of the headers met, and the length of the first two pictures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pomex::darodirar::analyser {

// The header-weight members of a program stream's video stream record.
struct mpeg2HeaderByteState {
  std::vector<uint8_t> videoHeaderCarry;
  uint64_t videoHeaderBytes = 0;
  uint64_t videoSeqExtBytes = 0;
  uint64_t videoGOPBytes = 0;
  std::vector<uint8_t> videoFrameCarry;
  uint64_t videoFrameBytes = 0;
  int videoFrameBytesCount = 0;
  int64_t videoFramePos = 0;
  int64_t videoFrameStart = 0;
  bool videoFrameStartSet = false;
};

void consumeMPEG2HeaderBytes(mpeg2HeaderByteState* stream, std::span<const uint8_t> payload, bool hasPTS);
void consumeMPEG2FrameBytes(mpeg2HeaderByteState* stream, std::span<const uint8_t> payload);

}  // namespace pomex::darodirar::analyser
