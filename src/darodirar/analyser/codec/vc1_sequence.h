// The sequence header of a VC-1 Advanced profile stream (MPEG-TS PES data, Matroska WVC1
// private data): profile, level, coded size, chroma, scan type, pixel aspect ratio, frame rate
// and HRD buffer size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pomex::darodirar::analyser {

struct vc1SequenceInfo {
  std::string profile;  // "Advanced"
  int64_t level = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  std::string chroma;          // "4:2:0" or ""
  double pixelAspectRatio = 0;  // 0 when none is signalled
  std::string scanType;        // "Interlaced" or "Progressive"
  uint64_t bufferSize = 0;     // largest HRD buffer; 0 without HRD parameters
  double frameRate = 0;
  int64_t frameRateNum = 0;  // only for the FRAMERATENR/FRAMERATEDR form
  int64_t frameRateDen = 0;
};

struct vc1SequenceResult {
  vc1SequenceInfo info;
  bool ok = false;
};
// The first sequence header (00 00 01 0F) anywhere in data.
vc1SequenceResult parseVC1AnnexBMeta(std::span<const uint8_t> data);

// The leading fields of one sequence header in any profile, as far as its bytes reach.
struct vc1SequenceHead {
  uint8_t profile = 0;  // 3: Advanced
  uint8_t level = 0;
  bool hasScanType = false;  // the bytes reach INTERLACE
  bool interlaced = false;
};
// Every sequence header in data with at least one byte after its start code, in order, as a
// byte-wise reader meets them: a header's bytes run until the next start code has been read
// whole, or to the end of data.
std::vector<vc1SequenceHead> readVC1SequenceHeads(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
