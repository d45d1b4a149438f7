// HEVC SEI messages: mastering display colour volume, content light level, HDR10+ dynamic
// metadata, time code and the encoder's user data, gathered per stream in one hevcHDRInfo
// from samples, Annex B buffers and configuration records.
#pragma once

#include <array>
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

// The payloadType values of the SEI messages read here.
inline constexpr uint64_t kSEIUserDataRegistered = 4;
inline constexpr uint64_t kSEIMasteringDisplayColourVolume = 137;
inline constexpr uint64_t kSEIContentLightLevel = 144;

// The fields of a mastering_display_colour_volume payload. A field the payload does not hold
// whole reads as 0; complete says the payload holds them all.
struct masteringDisplayColourVolume {
  // display_primaries x, y in the coded order (green, blue, red), then the white point x, y.
  std::array<uint16_t, 8> primaries{};
  uint32_t maxLuminance = 0;  // in 0.0001 cd/m2
  uint32_t minLuminance = 0;
  bool complete = false;
};
masteringDisplayColourVolume readMasteringDisplayColourVolume(std::span<const uint8_t> payload);

// The fields of a content_light_level_info payload, read as the mastering display's are.
struct contentLightLevel {
  uint16_t maxCLL = 0;
  uint16_t maxFALL = 0;
  bool complete = false;
};
contentLightLevel readContentLightLevel(std::span<const uint8_t> payload);

// The head of a registered user data payload carrying HDR10+ (ITU-T T.35 United States, provider
// 0x003C, oriented code 0x0001, application 4): ok when that header and the application version
// are there; windows is num_windows, 0 when the payload ends before it.
struct hdr10PlusHead {
  uint8_t version = 0;
  uint8_t windows = 0;
  bool ok = false;
};
hdr10PlusHead hdr10PlusWindows(std::span<const uint8_t> payload);

// How mastering display primaries are matched against the known displays: each value within
// tolerance of the display's, and the three primaries in the coded order or in any order.
struct masteringMatchOptions {
  int tolerance = 5;
  bool anyPrimariesOrder = true;
};
// The H.273 colour primaries code of the known display (1 BT.709, 9 BT.2020, 11 DCI P3, 12
// Display P3) that values (as in masteringDisplayColourVolume) match, or 0.
int masteringDisplayPrimariesCode(const std::array<uint16_t, 8>& values, const masteringMatchOptions& options = {});

// "BT.709", "BT.2020", "Display P3" for the known displays in any order of primaries, else "".
std::string masteringDisplayPrimariesName(uint16_t green_x, uint16_t green_y, uint16_t blue_x, uint16_t blue_y,
                                          uint16_t red_x, uint16_t red_y, uint16_t white_x, uint16_t white_y);

}  // namespace pomex::darodirar::analyser
