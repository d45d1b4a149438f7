// Movie fragments: a moov whose mvex says that samples follow in moof boxes (ffmpeg's
// frag_keyframe, empty_moov and dash output). The track fragment runs (trun) are summed per
// track into the same sample facts an stbl gives, so timing, sizes and the first-sample probes
// work as they do for a plain movie.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/mp4/mp4_info.h"

namespace pomex::darodirar::analyser {

// The most of a moof payload read; a larger one ends the fragment walk.
inline constexpr int64_t kMP4MoofMaxBytes = 4 << 20;
// The read window of the walk past the moov: box headers and moof payloads together.
inline constexpr std::string_view kMP4FragmentWindow = "mp4 fragments";
inline constexpr uint64_t kMP4FragmentWindowBytes = 16 << 20;

// The samples of one track's fragments, summed in file order.
struct mp4FragmentTally {
  uint64_t sampleCount = 0;
  uint64_t durationTicks = 0;
  uint64_t bytes = 0;
  uint64_t nonEmpty = 0;
  uint32_t firstDelta = 0;
  uint32_t lastDelta = 0;
  uint32_t minimumDelta = 0;  // smallest non-zero
  uint32_t maximumDelta = 0;
  bool variable = false;
  std::vector<uint32_t> sizeHead;  // at most kMP4SampleHead
  std::vector<uint32_t> sizeTail;  // the last kMP4SampleTail, in file order
  std::vector<uint64_t> startsHead;
  std::vector<uint64_t> chunkOffsets;  // one chunk per run, at most kMP4ChunkOffsetsHead
  std::vector<mp4SampleToChunkEntry> chunkRuns;
};
using mp4FragmentTallies = std::map<uint32_t, mp4FragmentTally>;

// The trex defaults and the mehd duration of an mvex payload, into info.
void parseMP4Mvex(std::span<const uint8_t> payload, MP4Info& info);
// Adds the runs of a moof payload; moofAt is the file offset of the moof box itself.
void tallyMP4Moof(std::span<const uint8_t> payload, uint64_t moofAt, const MP4Info& info, mp4FragmentTallies& tallies);
// Folds the tallies into the tracks and the movie duration.
void applyMP4Fragments(MP4Info& info, const mp4FragmentTallies& tallies);

}  // namespace pomex::darodirar::analyser
