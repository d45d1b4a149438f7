/*
 * Turns raw stts and stsz payloads into totals, delta ranges, sample start ticks and short lists
 * of sizes. The three stts readers share one walk over 8-byte pairs of count and delta, each
 * passing its own visitor. The stsz readers handle either one size shared by all samples or a list
 * of 4-byte sizes. Lists are read up to the declared count or the end of the payload, whichever
 * comes first, so a cut table still yields what its whole entries say.
 */
#include "darodirar/analyser/container/mp4/mp4_sample_tables.h"

#include <algorithm>
#include <deque>

#include "darodirar/analyser/container/mp4/mp4_box.h"

namespace pomex::darodirar::analyser {

namespace {

struct mp4SttsEntry {
  uint32_t count = 0;
  uint32_t delta = 0;
};

// Calls visit for each stts entry that lies whole in the payload, up to the declared count;
// visit returns false to stop.
template <typename Visit>
void mp4ForEachSttsEntry(std::span<const uint8_t> payload, Visit&& visit) {
  if (payload.size() < 8) return;
  const uint32_t count = mp4U32(payload, 4);
  // The subtraction cannot wrap: at starts at 8 in a payload of at least 8 bytes and moves on only
  // after 8 more were present.
  for (size_t i = 0, at = 8; i < count && payload.size() - at >= 8; ++i, at += 8) {
    if (!visit(mp4SttsEntry{mp4U32(payload, at), mp4U32(payload, at + 4)})) return;
  }
}

}  // namespace

mp4Stts parseStts(std::span<const uint8_t> payload) {
  mp4Stts out;
  bool first = true;
  mp4ForEachSttsEntry(payload, [&](const mp4SttsEntry& e) {
    out.sampleCount += e.count;
    out.durationTicks += static_cast<uint64_t>(e.count) * e.delta;
    if (first) out.firstDelta = e.delta;
    if (!first && e.delta != out.firstDelta) out.variable = true;
    out.lastDelta = e.delta;
    first = false;
    return true;
  });
  // A short payload or a table of zero counts ends here with ok false.
  if (out.sampleCount == 0) return {};
  // The declared entry count decides, so 5 samples of 100 followed by 3 of 100 are variable too,
  // though no delta differs.
  if (mp4U32(payload, 4) > 1) out.variable = true;
  out.ok = true;
  return out;
}

mp4DeltaRange parseSttsDeltaRange(std::span<const uint8_t> payload) {
  mp4DeltaRange out;
  mp4ForEachSttsEntry(payload, [&](const mp4SttsEntry& e) {
    if (e.delta == 0) return true;
    // Zero can stand for "none yet" because zero deltas were skipped above.
    out.minimum = out.minimum == 0 ? e.delta : std::min(out.minimum, e.delta);
    out.maximum = std::max(out.maximum, e.delta);
    return true;
  });
  return out;
}

std::vector<uint64_t> parseSttsSampleStarts(std::span<const uint8_t> payload, int limit) {
  std::vector<uint64_t> out;
  if (limit < 1) return out;
  const auto want = static_cast<size_t>(limit);
  uint64_t t = 0;
  mp4ForEachSttsEntry(payload, [&](const mp4SttsEntry& e) {
    // The tick carries over between entries: 2 samples of 100 and 2 of 50 start at 0, 100, 200 and
    // 250.
    for (uint32_t i = 0; i < e.count && out.size() < want; ++i, t += e.delta) out.push_back(t);
    return out.size() < want;
  });
  return out;
}

mp4Stsz parseStszWithHead(std::span<const uint8_t> payload, int limit) {
  if (payload.size() < 12) return {};
  const uint32_t sampleSize = mp4U32(payload, 4);
  const uint32_t count = mp4U32(payload, 8);
  if (count == 0) return {};
  // A negative limit keeps no head, and one above 128 keeps 128 sizes at most.
  const size_t headLength = std::min<size_t>(static_cast<size_t>(std::clamp(limit, 0, 128)), count);
  mp4Stsz out;
  if (sampleSize != 0) {
    out.head.assign(headLength, sampleSize);
    out.tail.assign(std::min<size_t>(count, kMP4SampleTail), sampleSize);
    out.totalBytes = static_cast<uint64_t>(count) * sampleSize;
    out.ok = true;
    return out;
  }
  std::deque<uint32_t> tail;
  for (size_t i = 0, at = 12; i < count && payload.size() - at >= 4; ++i, at += 4) {
    const uint32_t size = mp4U32(payload, at);
    out.totalBytes += size;
    if (out.head.size() < headLength) out.head.push_back(size);
    tail.push_back(size);
    // Dropping the oldest size leaves a window over the last 16 without storing the whole list.
    if (tail.size() > kMP4SampleTail) tail.pop_front();
  }
  // A list whose sizes are all zero is reported as not ok, like an empty table.
  if (out.totalBytes == 0) return {};
  out.tail.assign(tail.begin(), tail.end());
  out.ok = true;
  return out;
}

uint64_t countMP4NonEmptySamples(std::span<const uint8_t> payload) {
  if (payload.size() < 12) return 0;
  const uint32_t sampleSize = mp4U32(payload, 4);
  const uint32_t count = mp4U32(payload, 8);
  // A shared size holds for every sample, so either all of them count or none.
  if (sampleSize > 2) return count;
  if (sampleSize != 0) return 0;
  uint64_t out = 0;
  for (size_t i = 0, at = 12; i < count && payload.size() - at >= 4; ++i, at += 4) {
    if (mp4U32(payload, at) > 2) ++out;
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
