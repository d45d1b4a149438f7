// One Matroska TrackEntry into one report stream: the element walk into the track record, the
// codec identification and codec-private facts, the video, audio and common fields, the
// deferred facts and the canonical seed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/aac_config.h"
#include "darodirar/analyser/codec/config_facts.h"
#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/flac_metadata.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_sei.h"
#include "darodirar/analyser/container/matroska/video_colour.h"
#include "darodirar/analyser/container/matroska/vorbis_private.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct matroskaTrackEntry {
  uint64_t TrackNumber = 0;
  uint64_t TrackUID = 0;
  uint64_t TrackType = 0;
  std::string Name;
  std::string Language;
  std::string LanguageIETF;
  std::string CodecID;
  std::span<const uint8_t> CodecPrivate;
  std::string CodecName;
  uint64_t CodecDelay = 0;
  uint64_t SeekPreRoll = 0;
  int64_t TrackOffset = 0;
  uint64_t DefaultDuration = 0;
  uint64_t NominalBitRate = 0;
  std::optional<bool> FlagDefault;
  std::optional<bool> FlagForced;
  bool FlagHearingImpaired = false;
  bool FlagOriginal = false;
  bool FlagCommentary = false;
  uint64_t ContentCompAlgo = 0;
  uint64_t ContentEncodingScope = 1;
  std::vector<uint8_t> ContentCompSettings;
  bool HasContentEncoding = false;
  matroskaVideoSettings Video;
  uint64_t Channels = 0;
  uint64_t BitDepth = 0;
  double SamplingFrequency = 0;
  double samplingRate = 0;
  bool audioSeen = false;

  // Filled after the walk.
  std::string language;
  std::string kind;
  std::string format;
  uint64_t acmBitRate = 0;
  eac3Dec3Facts eac3Dec3;
  matroskaFLACFacts flac;
  matroskaVorbisInfo vorbis;
  matroskaAACProfile aacProfile;
  codecSPSFacts spsInfo;
  codecSPSFacts mkvH264SPS;
  int nalLengthSize = 0;
  bool avcBitRateDropped = false;
  std::string hdrFormat;
  vc1MetaFacts vc1;
  std::vector<Field> Fields;
};

// The stream of one accepted track with the values that later steps (the cluster probes) read.
struct matroskaParsedTrack {
  Stream stream;
  bool accepted = false;
  int nalLengthSize = 0;
  codecSPSFacts sps;
  eac3Dec3Facts eac3Dec3;
  int64_t trackOffsetNs = 0;
  uint64_t stereoMode = 0;
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  // The first SPS of an AVC configuration record (the sample probes read time codes with it)
  // and a Dolby Vision configuration of the track.
  h264SPSInfo avcSPS;
  bool hasDolbyVision = false;
  dolbyVisionConfig dolbyVision;
  // The configuration headers of an MPEG-4 Visual track in native mode (its CodecPrivate).
  std::vector<uint8_t> mpeg4Config;
  // The SEI units an HEVC configuration record keeps (encoder settings, HDR metadata): files
  // whose frames lost them still have them here.
  hevcHDRInfo hevcConfigSEI;
};

// Stage 1 and 2: the walk and the language default.
matroskaTrackEntry readMatroskaTrackEntry(std::span<const uint8_t> payload);
matroskaParsedTrack parseCanonicalMatroskaTrackEntry(std::span<const uint8_t> payload, int duration_precision,
                                                     double segment_duration);

}  // namespace pomex::darodirar::analyser
