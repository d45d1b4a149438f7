// The HEVC sequence parameter set, decoded into the shared h264SPSInfo record: profile, tier,
// level, chroma format, bit depth, picture size with its conformance window, and the VUI's
// colour description, chroma sample location and frame rate.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/bit_reader.h"
#include "darodirar/analyser/codec/h264_sps.h"

namespace pomex::darodirar::analyser {

// One NAL unit with its two-byte header; the all-zero record when it does not decode up to
// the VUI.
h264SPSInfo parseHEVCSPS(std::span<const uint8_t> nal);

struct hevcProfileTierLevel {
  uint8_t profile = 0;
  std::string tier;
  uint8_t level = 0;
  bool ok = false;
};
hevcProfileTierLevel readHEVCProfileTierLevel(bitReader& br, uint64_t max_sub_layers_minus1);

bool skipHEVCScalingListData(bitReader& br);

struct hevcShortTermRPS {
  int64_t numDeltaPocs = 0;
};
struct hevcShortTermRPSResult {
  int64_t numDeltaPocs = 0;
  bool ok = false;
};
hevcShortTermRPSResult skipHEVCShortTermRefPicSet(bitReader& br, uint64_t index,
                                                  const std::vector<hevcShortTermRPS>& sets);

struct hevcVUI {
  uint32_t sarWidth = 0;  // both 0 when the VUI gives no sample aspect ratio
  uint32_t sarHeight = 0;
  std::string colorRange;
  bool hasColorRange = false;
  std::string colorPrimaries;
  std::string transferCharacteristics;
  std::string matrixCoefficients;
  bool hasColorDescription = false;
  uint8_t colorPrimariesCode = 0;  // 0 where the data ends
  uint8_t transferCode = 0;
  uint8_t matrixCode = 0;
  int64_t chromaSampleLoc = -1;  // -1 when absent
  double frameRate = 0;
};
hevcVUI parseHEVCVUI(bitReader& br);

std::string hevcTierName(uint64_t tier_flag);
std::string hevcChromaFormatName(uint64_t chroma_format_idc);

}  // namespace pomex::darodirar::analyser
