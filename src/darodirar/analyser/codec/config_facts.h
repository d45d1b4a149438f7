// The facts of codec configuration records (AVC and HEVC records, the E-AC-3 "dec3" box, Dolby
// Vision records, VC-1 sequence headers) in the shapes the container track records keep, so
// that every container reads a configuration the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The sequence parameter facts of an AVC or HEVC configuration record.
struct codecSPSFacts {
  uint64_t Width = 0;
  uint64_t Height = 0;
  uint64_t CodedWidth = 0;
  uint64_t CodedHeight = 0;
  uint32_t SARWidth = 0;
  uint32_t SARHeight = 0;
  bool HasSAR = false;
  double FrameRate = 0;
  bool FixedFrameRate = false;
  bool HasFixedFrameRate = false;
  int64_t BitRate = 0;
  bool BitRateCBR = false;
  bool HasBitRate = false;
  bool HasBitRateCBR = false;
  int64_t BufferSize = 0;
  int64_t BufferSizeNAL = 0;
  int64_t BufferSizeVCL = 0;
  bool HasBufferSize = false;
  bool HasBufferSizeNAL = false;
  bool HasBufferSizeVCL = false;
  std::string ColorRange;
  bool HasColorRange = false;
  std::string ColorPrimaries;
  std::string TransferCharacteristics;
  std::string MatrixCoefficients;
};

// The text fields of an AVC or HEVC configuration record with its SPS facts.
struct codecConfigFields {
  std::vector<Field> fields;
  codecSPSFacts sps;
  bool ok = false;
};
codecConfigFields avcConfigFields(std::span<const uint8_t> codec_private);
codecConfigFields hevcConfigFields(std::span<const uint8_t> codec_private);

struct eac3Dec3Facts {
  bool parsed = false;
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
  bool ok = false;
};
eac3Dec3Facts parseEAC3Dec3Facts(std::span<const uint8_t> data);

// The HDR format text of a Dolby Vision configuration record anywhere in the bytes.
std::string dolbyVisionHDRFormat(std::span<const uint8_t> data);

struct vc1MetaFacts {
  std::string profile;
  int level = 0;
  std::string chromaSubsampling;
  std::string scanType;
  int64_t bufferSize = 0;
};
vc1MetaFacts parseVC1MetaFacts(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
