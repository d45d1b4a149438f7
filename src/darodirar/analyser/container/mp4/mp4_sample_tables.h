// The time-to-sample (stts) and sample-size (stsz) tables of a track: totals in one pass, and
// only the heads (and the tail of the sizes) kept.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pomex::darodirar::analyser {

inline constexpr size_t kMP4SampleHead = 128;
inline constexpr size_t kMP4SampleTail = 16;

struct mp4Stts {
  uint64_t sampleCount = 0;
  uint64_t durationTicks = 0;
  uint32_t firstDelta = 0;
  uint32_t lastDelta = 0;
  bool ok = false;
  bool variable = false;  // the deltas differ, or the table has more than one entry
};
mp4Stts parseStts(std::span<const uint8_t> payload);

struct mp4DeltaRange {
  uint32_t minimum = 0;  // smallest non-zero delta
  uint32_t maximum = 0;
};
mp4DeltaRange parseSttsDeltaRange(std::span<const uint8_t> payload);

// Start ticks of the first min(limit, samples described) samples.
std::vector<uint64_t> parseSttsSampleStarts(std::span<const uint8_t> payload, int limit);

struct mp4Stsz {
  uint64_t totalBytes = 0;
  std::vector<uint32_t> head;
  std::vector<uint32_t> tail;  // the last sizes, in file order
  bool ok = false;
};
mp4Stsz parseStszWithHead(std::span<const uint8_t> payload, int limit);

// Samples larger than 2 bytes (a timed-text sample of only its length counts as empty).
uint64_t countMP4NonEmptySamples(std::span<const uint8_t> payload);

}  // namespace pomex::darodirar::analyser
