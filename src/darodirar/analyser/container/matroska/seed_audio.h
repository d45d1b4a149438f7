// The canonical seeds of Matroska audio tracks, built from the track entry alone: the shared
// frame, the per-format builders and the routing by report format. The cluster-scan probes
// later edit these seeds in place.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

struct matroskaAudioTrackFacts {
  // Common to every builder.
  std::string codecID;
  std::string codecName;
  std::string title;
  std::string languageCode;    // normalised (structured value)
  std::string storedLanguage;  // as the track stores it (text line)
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  uint64_t compressionAlgorithm = 0;
  uint64_t channels = 0;
  double samplingRate = 0;
  uint64_t bitRate = 0;
  double duration = 0;  // seconds
  int64_t durationPrecision = 3;
  bool isDefault = false;
  bool isForced = false;
  std::vector<std::string> serviceKinds;

  // Per codec.
  std::string format;     // AC-3 family and fallback
  uint64_t bitDepth = 0;  // AC-3 family and PCM
  std::string aacProfile;
  double aacCoreSamplingRate = 0;
  std::string aacSBR;
  std::string aacPS;
  uint64_t defaultDurationNs = 0;  // PCM
  bool channelsDeclared = false;   // PCM, FLAC, MPEG audio
  bool flacLayoutOmitted = false;
  uint16_t flacMaxBlockSize = 0;
  uint32_t flacSampleRate = 0;
  uint8_t flacBitsPerSample = 0;
  std::string flacMD5;  // 32 upper-case hexadecimal characters, empty when all zero
  std::string flacVendor;
  double displayDuration = 0;  // MPEG audio: the plain track duration, seconds
  int64_t vorbisMaximumBitRate = 0;
  int64_t vorbisNominalBitRate = 0;
  int64_t vorbisMinimumBitRate = 0;
  std::string vorbisVendorLibrary;
  std::string vorbisWritingApplication;
  std::string vorbisEncoderURL;
};

// The common layout by channel count; empty outside its table (positions: codec/probe_helpers.h).
std::string matroskaCommonChannelLayout(uint64_t channels);

std::vector<fieldEntry> matroskaAACCanonicalSeed(matroskaAudioTrackFacts facts);
std::vector<fieldEntry> matroskaFallbackAudioCanonicalSeed(matroskaAudioTrackFacts facts);
std::vector<fieldEntry> matroskaPCMCanonicalSeed(matroskaAudioTrackFacts facts);
std::vector<fieldEntry> matroskaFLACCanonicalSeed(matroskaAudioTrackFacts facts);
std::vector<fieldEntry> matroskaMPEGAudioCanonicalSeed(matroskaAudioTrackFacts facts);
std::vector<fieldEntry> matroskaOpusCanonicalSeed(matroskaAudioTrackFacts facts);
std::vector<fieldEntry> matroskaAC3CanonicalSeed(matroskaAudioTrackFacts facts);
std::vector<fieldEntry> matroskaDTSCanonicalSeed(matroskaAudioTrackFacts facts);

std::vector<fieldEntry> matroskaTrueHDCanonicalSeed(matroskaAudioTrackFacts facts);
std::vector<fieldEntry> matroskaVorbisCanonicalSeed(matroskaAudioTrackFacts facts);

// What a subtitle track's seed reads.
struct matroskaTextTrackFacts {
  std::string format;
  std::string codecID;
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  uint64_t compressionAlgorithm = 0;
  bool compressed = false;
  bool isDefault = false;
  bool isForced = false;
  std::string title;
  std::string languageCode;
  std::string storedLanguage;
  std::vector<std::string> serviceKinds;
};
std::vector<fieldEntry> matroskaTextCanonicalSeed(const matroskaTextTrackFacts& facts);

// The builder of the report format, TrueHD and Vorbis included.
std::vector<fieldEntry> matroskaAudioCanonicalSeed(const std::string& format, const matroskaAudioTrackFacts& facts);

// FLAC streams whose STREAMINFO MD5 (upper-case hexadecimal) is known to carry a wrong bit depth,
// with the detected depth to report. Ships empty.
struct matroskaFLACBitDepthCorrection {
  std::string md5;
  uint64_t bitDepth = 0;
};
const std::vector<matroskaFLACBitDepthCorrection>& matroskaFLACBitDepthCorrections();
// Tests install their own list for their scope.
class scopedMatroskaFLACBitDepthCorrections {
 public:
  explicit scopedMatroskaFLACBitDepthCorrections(std::vector<matroskaFLACBitDepthCorrection> rows);
  ~scopedMatroskaFLACBitDepthCorrections();
  scopedMatroskaFLACBitDepthCorrections(const scopedMatroskaFLACBitDepthCorrections&) = delete;
  scopedMatroskaFLACBitDepthCorrections& operator=(const scopedMatroskaFLACBitDepthCorrections&) = delete;

 private:
  std::vector<matroskaFLACBitDepthCorrection> saved;
};

}  // namespace pomex::darodirar::analyser
