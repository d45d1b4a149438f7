// HEVC SEI messages: mastering display colour volume, content light level, HDR10+ dynamic
// metadata, time code and the encoder's user data, gathered per stream in one hevcHDRInfo
// from samples, Annex B buffers and configuration records.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

struct hevcHDRInfo {
  std::string masteringPrimaries;  // kept once set
  double masteringLuminanceMin = 0;
  double masteringLuminanceMax = 0;
  bool hasMastering = false;
  uint64_t maxCLL = 0;   // only a zero field is set
  uint64_t maxFALL = 0;  // only a zero field is set
  bool hdr10Plus = false;
  int64_t hdr10PlusVersion = 0;
  bool hdr10PlusToneMapping = false;
  std::string x265Library;
  std::string x265Settings;
  bool x265Seen = false;
  std::string encoderLibrary;
  std::string encoderName;
  std::string encoderVersion;
  std::string timeCode;  // kept once set

  bool complete() const { return hasMastering && maxCLL != 0 && maxFALL != 0 && hdr10Plus; }
  // The NAL walks of one sample stop once this holds.
  bool sampleScanDone() const { return complete() && x265Seen; }
  // The Matroska probe stops handing over blocks once this holds.
  bool scanDone() const { return complete() && x265Seen; }
  // The same without HDR10+, which MP4 reports do not carry.
  bool hdr10ScanDone() const { return hasMastering && maxCLL != 0 && maxFALL != 0 && x265Seen; }
};

// nal_length_size 1 to 4 walks length-prefixed NAL units; anything else an Annex B buffer.
void parseHEVCSampleHDR(std::span<const uint8_t> sample, int64_t nal_length_size, hevcHDRInfo* info);
void parseHEVCNALUnitsLengthPrefixed(std::span<const uint8_t> data, int64_t nal_length_size, hevcHDRInfo* info);
void parseHEVCNALUnitsAnnexB(std::span<const uint8_t> data, hevcHDRInfo* info);
// Big-endian value of size (1 to 4) bytes at offset; 0 otherwise or when they do not fit.
uint64_t readNALSize(std::span<const uint8_t> data, size_t offset, int64_t size);
// The offset just after the first start code at or after offset, or -1.
int64_t findAnnexBStart(std::span<const uint8_t> data, int64_t offset);
// One NAL unit with its two-byte header; only SEI units are read.
void parseHEVCNAL(std::span<const uint8_t> nal, hevcHDRInfo* info);
void parseHEVCSEI(std::span<const uint8_t> rbsp, hevcHDRInfo* info);

void parseMasteringDisplayColourVolume(std::span<const uint8_t> payload, hevcHDRInfo* info);
void parseContentLightLevel(std::span<const uint8_t> payload, hevcHDRInfo* info);
void parseHEVCUserDataRegistered(std::span<const uint8_t> payload, hevcHDRInfo* info);
void parseHDR10Plus(std::span<const uint8_t> payload, hevcHDRInfo* info);
void parseHEVCTimeCode(std::span<const uint8_t> payload, hevcHDRInfo* info);

// "BT.709", "BT.2020", "Display P3" for the known displays in any order of primaries, else "".
std::string masteringDisplayPrimariesName(uint16_t green_x, uint16_t green_y, uint16_t blue_x, uint16_t blue_y,
                                          uint16_t red_x, uint16_t red_y, uint16_t white_x, uint16_t white_y);

}  // namespace pomex::darodirar::analyser
