// H.264 parameter sets: the AVC decoder configuration record, the sequence parameter set with
// its VUI and HRD, the CABAC flag of the picture parameter set, and the video report fields
// they give. h264SPSInfo also carries the facts of an HEVC sequence parameter set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/bit_reader.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The zero record stands for a missing SPS.
struct h264SPSInfo {
  std::string ChromaFormat;
  int64_t BitDepth = 0;
  int64_t BitDepthChroma = 0;  // set by the HEVC parse only
  int64_t RefFrames = 0;
  bool Progressive = false;
  bool MBAFF = false;
  bool HasScanType = false;
  bool FrameMbsOnly = false;
  int64_t Log2MaxFrameNumMinus4 = 0;
  bool SeparateColourPlane = false;
  uint32_t SARWidth = 0;
  uint32_t SARHeight = 0;
  bool HasSAR = false;
  int64_t VideoFormat = 0;
  bool HasVideoFmt = false;
  std::string ColorRange;
  bool HasColorRange = false;
  std::string ColorPrimaries;
  std::string TransferCharacteristics;
  std::string MatrixCoefficients;
  bool HasColorDescription = false;
  // The colour description's code points, 0 where absent; set by the HEVC parse only.
  uint8_t ColorPrimariesCode = 0;
  uint8_t TransferCharacteristicsCode = 0;
  uint8_t MatrixCoefficientsCode = 0;
  uint64_t ChromaFormatIDC = 0;  // set by the HEVC parse only
  uint8_t ProfileID = 0;
  uint8_t ConstraintFlags = 0;
  uint8_t LevelID = 0;
  bool HasChromaLoc = false;
  int64_t ChromaSampleLoc = 0;
  std::string HEVCTier;
  uint64_t Width = 0;
  uint64_t Height = 0;
  uint64_t CodedWidth = 0;
  uint64_t CodedHeight = 0;
  double FrameRate = 0;
  bool FixedFrameRate = false;
  bool HasFixedFrameRate = false;
  int64_t BitRate = 0;
  bool HasBitRate = false;
  bool BitRateCBR = false;
  bool HasBitRateCBR = false;
  int64_t BufferSize = 0;
  bool HasBufferSize = false;
  int64_t BufferSizeNAL = 0;
  bool HasBufferSizeNAL = false;
  int64_t BufferSizeVCL = 0;
  bool HasBufferSizeVCL = false;
  bool CpbDpbDelaysPresent = false;
  int64_t CpbRemovalDelayLength = 0;
  int64_t DpbOutputDelayLength = 0;
  bool PicStructPresent = false;
  int64_t TimeOffsetLength = 0;
};

struct avcConfigInfo {
  std::string profile;  // "Constrained Baseline" included
  std::string level;    // "L4.1"
  std::optional<bool> cabac;  // absent when no PPS was read
  int64_t nalLengthSize = 0;  // 0 for Annex B sources
  std::vector<uint8_t> parameterSets;  // first SPS and PPS behind 00 00 00 01; empty for Annex B
};

struct avcConfigDetails {
  std::string profile;
  std::vector<Field> fields;
  h264SPSInfo sps;
  avcConfigInfo config;
};

// An AVC decoder configuration record (MP4 "avcC", Matroska codec private data).
avcConfigDetails parseAVCConfigDetails(std::span<const uint8_t> record);
// One SPS NAL unit, header byte included, emulation prevention in place.
h264SPSInfo parseH264SPS(std::span<const uint8_t> nal);

struct h264SAR {
  uint32_t width = 0;
  uint32_t height = 0;
  bool ok = false;
};
h264SAR h264SARFromIDC(uint64_t idc);
// The SPS's sample aspect ratio when it is given and not square: what shapes the display of a
// stream whose container gives no aspect of its own.
h264SAR nonSquareSAR(const h264SPSInfo& sps);

struct h264HRD {
  int64_t bitRate = 0;
  int64_t cpbSize = 0;
  bool cbr = false;
  int64_t cpbRemovalDelayLength = 0;
  int64_t dpbOutputDelayLength = 0;
  int64_t timeOffsetLength = 0;
  bool ok = false;
};
// Reads hrd_parameters() at the reader's position.
h264HRD parseH264HRD(bitReader& br);

struct h264CabacResult {
  bool cabac = false;
  bool ok = false;
};
// One PPS NAL unit, header included; always ok.
h264CabacResult parseH264PPSCabac(std::span<const uint8_t> nal);

// The video fields of an AVC stream. include_colour adds the colour description; scan_first
// puts the scan type before "Standard" instead of after the colour.
std::vector<Field> buildH264Fields(const std::string& profile, const std::string& level, std::optional<bool> cabac,
                                   bool include_colour, bool scan_first, const h264SPSInfo& sps);

// profile_idc to its name; empty for an unnamed profile.
std::string mapAVCProfile(uint64_t profile_idc);

}  // namespace pomex::darodirar::analyser
