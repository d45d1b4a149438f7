// DTS-HD extension substream (ETSI TS 102 114): the first asset's channels, speaker mask, bit
// depth and rate, the XLL bit depth, and the report texts of a speaker activity mask.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

// The sampling rates an extension substream's (and an LBR header's) rate code names.
inline constexpr std::array<int, 16> kDTSExSSSampleRates = {
    8000, 16000, 32000, 64000, 128000, 22050, 44100, 88200, 176400, 352800, 12000, 24000, 48000, 96000, 192000, 384000};

inline constexpr std::array<uint8_t, 4> kDTSExSSSync = {0x64, 0x58, 0x20, 0x25};

// Where the next sync word starts at or after from; data.size() when none.
size_t dtsNextSync(std::span<const uint8_t> data, size_t from, const std::array<uint8_t, 4>& sync);

struct dtsHDExSSMeta {
  int channels = 0;
  uint16_t speakerMask = 0;
  int bitDepth = 0;
  int sampleRate = 0;
  bool ok = false;
};
// The first extension substream header whose size and CRC hold and that has static fields.
dtsHDExSSMeta parseDTSHDExSSMeta(std::span<const uint8_t> data);

// How an extension substream header is read.
struct dtsHDExSSOptions {
  // The header's size and CRC must hold (a header that fails is passed over for the next sync
  // word) and its static fields must be there; otherwise the first sync word is taken as it is.
  bool verify = true;
  // Read an 8-bit asset mask for each even substream index of every presentation whatever its
  // active mask says, as the disc report does; otherwise only under an active first substream.
  bool assetMaskPerEvenIndex = false;
};
// The header walk up to the first asset's speaker mask.
struct dtsHDExSSHeader {
  bool found = false;  // a sync word was taken
  bool staticFields = false;
  bool hasAsset = false;  // the first asset's resolution, rate and channel count were read
  int bitDepth = 0;
  int sampleRate = 0;
  int channels = 0;  // every channel, the low-frequency ones included
  bool hasSpeakerMask = false;
  uint16_t speakerMask = 0;
  bool complete = false;  // every field the walk read lay in the data
};
dtsHDExSSHeader readDTSHDExSSHeader(std::span<const uint8_t> data, const dtsHDExSSOptions& options);

// The extensions a DTS-HD stream's sync words and markers name, gathered over its bytes in
// order: word holds the last four bytes seen, window how many more a DTS:X marker may follow.
struct dtsHDMarkers {
  bool xll = false;
  bool xbr = false;
  bool dtsX = false;
  bool imax = false;
  uint32_t markerWord = 0;
  int64_t markerWindow = 0;
};
struct dtsHDMarkerOptions {
  // The DTS:X marker counts anywhere after the sync word of any extension (LBR, X96, XLL, XXCH,
  // XCh, XBR), as the disc report reads it, and the scan stops at the first; otherwise only
  // within 509 bytes after a lossless (XLL) sync word, where the IMAX marker counts too.
  bool markerAfterAnyExtension = false;
};
namespace internal {
void scanDTSHDMarkersNearLossless(dtsHDMarkers& m, std::span<const uint8_t> data);
void scanDTSHDMarkersAfterAnyExtension(dtsHDMarkers& m, std::span<const uint8_t> data);
}  // namespace internal
// Inline, so that a caller with fixed options goes straight to its reading's loop.
inline void scanDTSHDMarkers(dtsHDMarkers& m, std::span<const uint8_t> data, const dtsHDMarkerOptions& options) {
  if (options.markerAfterAnyExtension) {
    internal::scanDTSHDMarkersAfterAnyExtension(m, data);
  } else {
    internal::scanDTSHDMarkersNearLossless(m, data);
  }
}

struct dtsHDXLLBitDepthResult {
  int bitDepth = 0;
  bool ok = false;
};
dtsHDXLLBitDepthResult parseDTSHDXLLBitDepth(std::span<const uint8_t> data);

// CRC-16/CCITT (0x1021, start 0xFFFF, no final xor) of the extension headers.
uint16_t dtsCRCCCITTCompute(std::span<const uint8_t> data);

// The ChannelPositions and ChannelLayout texts of a speaker activity mask.
std::string dtsHDSpeakerActivityMask(uint16_t mask);
std::string dtsHDSpeakerActivityMaskChannelLayout(uint16_t mask);

}  // namespace pomex::darodirar::analyser
