// The entry to HEVC for the container parsers: the decoder configuration record (MP4 "hvcC",
// Matroska codec private data) and Annex B elementary streams, turned into the profile, tier,
// level, chroma and bit-depth fields, with the SPS facts and the SEI facts beside them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_sei.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct hevcConfigInfo {
  std::string profile;
  std::string level;
  std::string tier;
  std::string chromaFormat;
  uint8_t bitDepth = 0;
  int64_t nalLengthSize = 0;
  h264SPSInfo sps;  // from the record's first SPS; all zero without one
};

struct hevcConfig {
  std::string profile;  // without the level
  std::vector<Field> fields;
  hevcConfigInfo info;
};
hevcConfig parseHEVCConfig(std::span<const uint8_t> record);
// Adds the facts of the SEI units stored in the record; nothing when info is absent.
void parseHEVCConfigSEI(std::span<const uint8_t> record, hevcHDRInfo* info);
// The first unit of the record's SPS array, header included.
std::optional<std::span<const uint8_t>> findHEVCSPSInConfig(std::span<const uint8_t> record);
std::vector<Field> buildHEVCFieldsFromSPS(const h264SPSInfo& sps);

struct hevcAnnexBMeta {
  std::vector<Field> fields;
  h264SPSInfo sps;
  hevcHDRInfo hdr;  // gathered from the whole buffer, also without an SPS
  bool found = false;
};
hevcAnnexBMeta parseHEVCAnnexBMeta(std::span<const uint8_t> data);

std::string hevcProfileName(uint64_t general_profile_idc);
// general_level_idc / 30: "4", "5.1"; empty for 0.
std::string hevcLevelName(uint64_t general_level_idc);

}  // namespace pomex::darodirar::analyser
