// AVI files with the OpenDML extension: the RIFF chunk tree, one record per stream header
// list, counts from the legacy index or the "movi" lists, a bounded payload sample per stream,
// and the Video and Audio report streams built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/mp3_frame.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

class canonicalStreamBuilder;

// Payload kept per stream: what the B-frame scanner sees of each Video stream, the MPEG-4
// Visual probe's buffer for all of them together, and each Audio stream's sample.
inline constexpr uint64_t kAVIVOPScanBytes = 2u << 20;
inline constexpr uint64_t kAVIVisualProbeBytes = 1u << 20;
inline constexpr uint64_t kAVIAudioKeepBytes = 2u << 20;
// What one header list ("hdrl", "INFO") or legacy index is read to, at most; the rest of a
// larger one is not read and its window is recorded as cut.
inline constexpr uint64_t kAVIHeaderListCap = 2u << 20;
inline constexpr uint64_t kAVIIndexCap = 32u << 20;
inline constexpr std::string_view kAVIHeaderWindow = "avi headers";
inline constexpr std::string_view kAVIIndexWindow = "avi index";
inline constexpr std::string_view kAVIMoviWindow = "avi movi";

struct vopScanner {
  std::vector<uint8_t> carry;
  std::optional<bool> bvop;
  int consecutive = 0;
  int maxCount = 0;

  void feed(std::span<const uint8_t> piece);
};

struct aviStream {
  int index = 0;
  std::string kind;
  std::string handler;
  std::string compression;
  uint32_t scale = 0, rate = 0, start = 0, length = 0, suggestedBuf = 0, sampleSize = 0;
  uint32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint16_t audioTag = 0, audioChans = 0;
  uint32_t audioRate = 0, audioAvgBps = 0;
  uint16_t audioAlign = 0, audioBits = 0;
  std::vector<uint8_t> audioExtra;
  // An extensible header that names a known format: its GUID and channel mask (audioTag then
  // holds the named format's tag).
  std::string audioGuid;
  uint32_t audioMask = 0;
  uint64_t bytes = 0;
  uint64_t paddingBytes = 0;
  uint32_t packetCount = 0;
  uint32_t delayBytes = 0;
  std::string title;
  std::string writingLib;
  std::string profile;
  std::optional<bool> bvop;
  int bvopCount = 0;
  std::optional<bool> qpel;
  std::string gmc, matrix, matrixData;
  std::string colorSpace, chroma, bitDepth, scanType, scanOrder;
  int64_t bitRateNominal = 0;
  int64_t bufferSize = 0;
  bool packedBitstream = false;
  bool hasVideoInfo = false;
  vopScanner vopScan;
  uint64_t vopScanned = 0;
  std::vector<uint8_t> audioData;
};

struct aviMainHeader {
  uint32_t microSecPerFrame = 0, maxBytesPerSec = 0, flags = 0, totalFrames = 0, streams = 0, width = 0, height = 0;
  bool openDML = false;
  bool recordLists = false;
};

struct aviFrameRateRatio {
  uint32_t num = 0;
  uint32_t den = 0;
  double rate = 0;
};
aviFrameRateRatio aviConventionalFrameRateRatio(const aviStream& s);
double aviStreamDuration(const aviStream& s, const aviMainHeader& main);
double firstAVIReportedFrameRate(const std::vector<aviStream>& streams, const aviMainHeader& main);

struct aviResult {
  ContainerInfo info;
  std::vector<Stream> streams;
  std::vector<Field> general;
  std::string interleaved;
  bool ok = false;
};
aviResult ParseAVIWithOptions(mediaFile& file, int64_t size, const AnalyzeOptions& options);

std::string decodeAVIText(std::span<const uint8_t> bytes);
std::string aviJUNKEncodedLibrary(std::span<const uint8_t> bytes);
std::string aviGeneralEncodedLibrary(std::string_view text);
std::string formatAVIAspectRatio(double ratio);

Stream canonicalAVIVideoStream(const aviStream& s, int64_t file_size, const aviMainHeader& main);
Stream canonicalAVIAudioStream(const aviStream& s, const std::vector<aviStream>& all, int64_t file_size,
                               int64_t preload, std::span<const uint8_t> payload, double video_rate);

// The first MPEG audio frame of an audio sample, read through the frame sink: layer 3 for the
// MP3 tag, 0 for the tag of Layers I and II.
mp3FrameAt probeAVIMPEGAudio(std::span<const uint8_t> data, int layer);
struct aviLAMEInfo {
  std::string library;
  std::string settings;
  int64_t nominalBitRate = 0;
  uint32_t xingFrames = 0;
  uint32_t xingBytes = 0;
  bool variable = false;
  bool xingFound = false;
};
aviLAMEInfo parseAVILAMEInfo(std::span<const uint8_t> data);
struct aviAC3Probe {
  ac3Info info;
  size_t offset = 0;
  bool found = false;
};
aviAC3Probe probeAVIAC3(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
