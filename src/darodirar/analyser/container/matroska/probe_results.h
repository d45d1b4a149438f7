// The per-track block statistics the Cluster scan fills, and the scan's names for the frame
// probes of the codec layer (codec/frame_probes.h).
#pragma once

#include <cstdint>
#include <map>

#include "darodirar/analyser/codec/frame_probes.h"

namespace pomex::darodirar::analyser {

// Block statistics of one track, created on its first block (or from statistics tags).
struct matroskaTrackStats {
  int64_t dataBytes = 0;
  int64_t blockCount = 0;
  int64_t minTimeNs = 0;
  int64_t maxTimeNs = 0;
  int64_t maxEndNs = 0;
  bool hasTime = false;
  bool hasEnd = false;

  // durationNs 0 or less: no end time.
  void addBlock(int64_t payload_bytes, int64_t frames, int64_t time_ns, int64_t end_ns, bool has_end,
                bool count_bytes);
};
using matroskaTrackStatsMap = std::map<uint64_t, matroskaTrackStats>;

// The Cluster scan keys the frame sink's probes by track number.
using matroskaAudioProbe = audioFrameProbe;
using matroskaAudioProbeMap = audioFrameProbeMap;
using matroskaVideoProbe = videoFrameProbe;
using matroskaVideoProbeMap = videoFrameProbeMap;
using matroskaVideoProbeBudget = videoProbeBudget;
inline constexpr int64_t kMatroskaVideoProbeBudgetBytes = kVideoProbeBudgetBytes;

}  // namespace pomex::darodirar::analyser
