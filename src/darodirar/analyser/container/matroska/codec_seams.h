// What the Matroska track rules need from the codec probes (codec/), in the shapes the track
// records keep; codec_seams.cpp reads them with the probes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The sequence parameter facts of an AVC or HEVC configuration record.
struct matroskaSPSFacts {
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
struct matroskaConfigFields {
  std::vector<Field> fields;
  matroskaSPSFacts sps;
  bool ok = false;
};
matroskaConfigFields matroskaAVCConfigFields(std::span<const uint8_t> codec_private);
matroskaConfigFields matroskaHEVCConfigFields(std::span<const uint8_t> codec_private);

struct matroskaEAC3Facts {
  bool parsed = false;
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
  bool ok = false;
};
matroskaEAC3Facts matroskaParseEAC3Dec3(std::span<const uint8_t> data);

// The HDR format text of a Dolby Vision configuration record anywhere in the bytes.
std::string matroskaDolbyVisionHDRFormat(std::span<const uint8_t> data);

struct matroskaFLACFacts {
  uint32_t minBlockSize = 0;
  uint32_t maxBlockSize = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitsPerSample = 0;
  uint64_t totalSamples = 0;
  std::string md5;
  std::string vendor;
  bool layoutOmitted = false;
  bool ok = false;
};
// Built here (flac_private.cpp): a bare STREAMINFO or "fLaC" and its metadata blocks.
matroskaFLACFacts matroskaParseFLACPrivate(std::span<const uint8_t> data);

struct matroskaVC1Facts {
  std::string profile;
  int level = 0;
  std::string chromaSubsampling;
  std::string scanType;
  int64_t bufferSize = 0;
};
matroskaVC1Facts matroskaParseVC1Meta(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
