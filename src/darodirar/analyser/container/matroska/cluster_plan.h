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

namespace pomex::darodirar::analyser {

inline constexpr int64_t kMatroskaFullScanFileLimit = 32 << 20;

struct matroskaAudioProbePlan {
  std::string format;
  std::vector<uint8_t> headerStrip;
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
  std::string x265Library;
  std::string x265Settings;
  bool x265Seen = false;
  int targetPackets = 0;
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
  int nalLengthSize = 0;
  codecSPSFacts sps;
  eac3Dec3Facts eac3;
  std::string x265Library;
  std::string x265Settings;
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
