// MPEG-4 Visual (ISO/IEC 14496-2) headers found in one buffer: profile, B-VOPs, QPel, GMC,
// matrices, VBV parameters, scan type and order, and the writing library of the user data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {

struct mpeg4VisualInfo {
  std::string Profile;
  std::optional<bool> BVOP;
  int BVOPCount = 0;
  std::optional<bool> QPel;
  std::string GMC;
  std::string Matrix;
  std::string MatrixData;
  int64_t BitRateNominal = 0;
  int64_t BufferSize = 0;
  std::string ColorSpace;
  std::string ChromaSubsampling;
  std::string BitDepth;
  std::string ScanType;
  std::string ScanOrder;
  std::string WritingLibrary;
  bool PackedBitstream = false;
};

struct mpeg4StartCode {
  size_t pos = 0;
  uint8_t code = 0;
};

// The facts of a video object layer that the record and the VOP parse need.
struct mpeg4VOLFacts {
  std::string chroma;
  bool interlaced = false;
  uint32_t timeIncrementResolution = 0;
  uint32_t spriteEnable = 0;
  std::string matrix;
  std::string matrixData;
  bool qpel = false;
  int64_t bitRate = 0;
  int64_t bufferSize = 0;
};

mpeg4VisualInfo parseMPEG4Visual(std::span<const uint8_t> buffer);
std::vector<mpeg4StartCode> findMPEG4StartCodes(std::span<const uint8_t> data);
std::string mapMPEG4Profile(uint8_t code);
mpeg4VOLFacts parseMPEG4VOL(std::span<const uint8_t> data);

struct mpeg4FieldOrder {
  bool topFieldFirst = false;
  bool ok = false;
};
mpeg4FieldOrder parseMPEG4VOPTopFieldFirst(std::span<const uint8_t> data, uint32_t resolution, uint32_t spriteEnable);
std::string readMPEG4QuantMatrix(bytes::BitReader& reader);
std::string mapMPEG4Chroma(uint64_t chromaFormat);
int bitLength(uint64_t n);

}  // namespace pomex::darodirar::analyser
