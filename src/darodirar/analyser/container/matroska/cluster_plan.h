// How deep the Cluster scan goes and which sample probes it feeds, decided from the streams;
// the probes themselves belong to the frame sink of the codec layer (codec/frame_sink.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/config_facts.h"
#include "darodirar/analyser/codec/hevc_sei.h"

namespace pomex::darodirar::analyser {

inline constexpr int64_t kMatroskaFullScanFileLimit = 32 << 20;

struct matroskaAudioProbePlan {
  std::string format;
  std::vector<uint8_t> headerStrip;
  bool zlibFrames = false;
  bool dependentEAC3 = false;
  bool parseJOC = false;
  bool collect = false;
  int targetPackets = 0;  // 0: no target
  int jocStopPackets = 0;
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
  int64_t truehdSampleRate = 0;
};

struct matroskaVideoProbePlan {
  std::string codec;
  int nalLengthSize = 0;
  codecSPSFacts h264SPS;
  std::vector<uint8_t> headerStrip;
  bool zlibFrames = false;
  std::string x265Library;
  std::string x265Settings;
  bool x265Seen = false;
  int targetPackets = 0;
  // Configuration headers the frames do not repeat (MPEG-4 Visual in native mode), read first.
  std::vector<uint8_t> config;
  hevcHDRInfo hevcConfigSEI;  // what the HEVC configuration record's SEI units said
};

// What one stream contributes to the plan.
struct matroskaProbeSource {
  std::string kind;
  std::string format;
  std::string codecID;
  std::string channels;
  std::string samplingRate;
  uint64_t trackNumber = 0;
  std::vector<uint8_t> headerStrip;
  bool zlibFrames = false;
  int nalLengthSize = 0;
  codecSPSFacts sps;
  eac3Dec3Facts eac3;
  std::string x265Library;
  std::string x265Settings;
  std::vector<uint8_t> config;
  hevcHDRInfo hevcConfigSEI;
};

struct matroskaClusterPlan {
  std::map<uint64_t, matroskaAudioProbePlan> audio;
  std::map<uint64_t, matroskaVideoProbePlan> video;
  bool full = false;
  bool deep = false;
  bool run = false;
  int numberedStreams = 0;
  std::optional<std::set<uint64_t>> timedTracks;  // none: every track
};

matroskaClusterPlan planMatroskaClusterScan(const std::vector<matroskaProbeSource>& streams, bool stats_applied,
                                            bool deep, int64_t file_size);

}  // namespace pomex::darodirar::analyser
