/*
 * Turns the movie fragments of an MP4 into the sample facts of its tracks. The order matters: the
 * mvex has to be parsed first, as its defaults fill in what a fragment leaves out; then each moof
 * is tallied in file order, since start times build on the ticks summed so far. The tallies are
 * keyed by track ID and kept apart from the tracks until the end. Folding them in adds to the
 * tracks' counts, so it belongs after the last moof and is done once.
 */
#include "darodirar/analyser/container/mp4/mp4_fragments.h"

#include <algorithm>

#include "darodirar/analyser/container/mp4/mp4.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/container/mp4/mp4_sample_tables.h"

namespace pomex::darodirar::analyser {

namespace {

// tfhd flags.
constexpr uint32_t kTfhdBaseDataOffset = 0x000001;
constexpr uint32_t kTfhdSampleDescription = 0x000002;
constexpr uint32_t kTfhdDefaultDuration = 0x000008;
constexpr uint32_t kTfhdDefaultSize = 0x000010;
constexpr uint32_t kTfhdDefaultFlags = 0x000020;
// Adds no field to the tfhd; it only changes where offsets count from.
constexpr uint32_t kTfhdDefaultBaseIsMoof = 0x020000;
// trun flags.
constexpr uint32_t kTrunDataOffset = 0x000001;
constexpr uint32_t kTrunFirstSampleFlags = 0x000004;
// This bit and the three below each add four bytes to every sample entry. Flags 0x000301 mean a
// data offset in front and entries of 8 bytes, duration then size.
constexpr uint32_t kTrunDuration = 0x000100;
constexpr uint32_t kTrunSize = 0x000200;
constexpr uint32_t kTrunFlags = 0x000400;
constexpr uint32_t kTrunCompositionOffset = 0x000800;
// A sample of two bytes or less is empty (a timed-text sample of only its length).
constexpr uint32_t kMP4EmptySampleBytes = 2;

// What one tfhd states. The has flags tell a stated 0 from an absent value, so that the trex
// defaults replace only the absent ones.
struct mp4FragmentHeader {
  uint32_t trackID = 0;
  bool hasBase = false;
  uint64_t base = 0;
  bool baseIsMoof = false;
  bool hasDuration = false;
  uint32_t duration = 0;
  bool hasSize = false;
  uint32_t size = 0;
};

// Fails when the payload ends before a field its flags announce; the caller then skips the runs of
// that track fragment. Flags 0x020008, for example, need 12 bytes: 8 fixed ones and the duration.
bool mp4ParseTfhd(std::span<const uint8_t> p, mp4FragmentHeader& out) {
  if (p.size() < 8) return false;
  const uint32_t flags = mp4U32(p, 0) & 0xFFFFFF;
  out.trackID = mp4U32(p, 4);
  size_t at = 8;
  // Reads one optional field and moves on. The position advances only after the length check, so
  // the subtraction cannot wrap.
  const auto take32 = [&](bool present, uint32_t& value) {
    if (!present) return true;
    if (p.size() - at < 4) return false;
    value = mp4U32(p, at);
    at += 4;
    return true;
  };
  if ((flags & kTfhdBaseDataOffset) != 0) {
    if (p.size() - at < 8) return false;
    out.hasBase = true;
    out.base = mp4U64(p, at);
    at += 8;
  }
  // The description index and the default flags are not used but must be stepped over, or the
  // fields behind them would be read from the wrong place.
  uint32_t ignored = 0;
  out.hasDuration = (flags & kTfhdDefaultDuration) != 0;
  out.hasSize = (flags & kTfhdDefaultSize) != 0;
  out.baseIsMoof = (flags & kTfhdDefaultBaseIsMoof) != 0;
  // The && chain reads the fields in the order they are stored and stops at the first that is cut
  // off.
  return take32((flags & kTfhdSampleDescription) != 0, ignored) && take32(out.hasDuration, out.duration) &&
         take32(out.hasSize, out.size) && take32((flags & kTfhdDefaultFlags) != 0, ignored);
}

// n samples of one duration and size: the totals at once, the heads and the tail as far as
// they go, so a run of default samples costs no more than its heads.
void mp4AddSamples(mp4FragmentTally& t, uint64_t n, uint32_t duration, uint32_t size) {
  if (n == 0) return;
  if (t.sampleCount == 0) {
    t.firstDelta = duration;
  } else if (duration != t.firstDelta) {
    t.variable = true;
  }
  t.lastDelta = duration;
  // 0 stands for no minimum yet, so durations of zero are left out.
  if (duration != 0 && (t.minimumDelta == 0 || duration < t.minimumDelta)) t.minimumDelta = duration;
  t.maximumDelta = std::max(t.maximumDelta, duration);
  // Uses durationTicks before this batch is added. At 3000 ticks, three samples of 1000 start at
  // 3000, 4000 and 5000, and the total then becomes 6000.
  for (uint64_t i = 0; i < n && t.startsHead.size() < kMP4SampleHead; ++i) {
    t.startsHead.push_back(t.durationTicks + i * duration);
  }
  for (uint64_t i = 0; i < n && t.sizeHead.size() < kMP4SampleHead; ++i) t.sizeHead.push_back(size);
  t.sizeTail.insert(t.sizeTail.end(), std::min<uint64_t>(n, kMP4SampleTail), size);
  // Trimming only past twice the length saves an erase for each sample. The tail may thus be
  // longer than kMP4SampleTail until applyMP4Fragments cuts it.
  if (t.sizeTail.size() > 2 * kMP4SampleTail) t.sizeTail.erase(t.sizeTail.begin(), t.sizeTail.end() - kMP4SampleTail);
  t.sampleCount += n;
  t.durationTicks += n * duration;
  t.bytes += n * size;
  if (size > kMP4EmptySampleBytes) t.nonEmpty += n;
}

// One trun: its samples into the tally, its data start as a chunk; returns the end of its data.
uint64_t mp4TallyTrun(std::span<const uint8_t> p, uint64_t dataAt, uint32_t duration, uint32_t size,
                      mp4FragmentTally& t) {
  if (p.size() < 8) return dataAt;
  const uint32_t flags = mp4U32(p, 0) & 0xFFFFFF;
  const uint32_t count = mp4U32(p, 4);
  size_t at = 8;
  if ((flags & kTrunDataOffset) != 0) {
    if (p.size() - at < 4) return dataAt;
    // A signed offset, added modulo 2^64 as a damaged base may ask.
    dataAt += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mp4U32(p, at))));
    at += 4;
  }
  // Skipped without a length check of its own; the comparison of at with the payload size below
  // covers it and keeps the later subtraction from wrapping.
  if ((flags & kTrunFirstSampleFlags) != 0) at += 4;
  size_t entry = 0;
  for (const uint32_t bit : {kTrunDuration, kTrunSize, kTrunFlags, kTrunCompositionOffset}) {
    if ((flags & bit) != 0) entry += 4;
  }
  if (at > p.size() || count == 0) return dataAt;
  // The declared count holds only as far as the payload does.
  const uint64_t fit = entry == 0 ? count : std::min<uint64_t>(count, (p.size() - at) / entry);
  if (fit == 0) return dataAt;
  if (t.chunkOffsets.size() < kMP4ChunkOffsetsHead) {
    t.chunkOffsets.push_back(dataAt);
    // Chunk numbers start at 1, so the size after the push is this run's own number.
    t.chunkRuns.push_back({static_cast<uint32_t>(t.chunkOffsets.size()), static_cast<uint32_t>(fit)});
  }
  // All samples are alike here, so they are added in one step; a loop could run for as many as
  // 2^32 - 1 rounds on a tiny payload.
  if (entry == 0) {
    mp4AddSamples(t, fit, duration, size);
    return dataAt + fit * size;
  }
  for (uint64_t i = 0; i < fit; ++i) {
    uint32_t d = duration;
    uint32_t s = size;
    size_t field = at + i * entry;
    if ((flags & kTrunDuration) != 0) {
      d = mp4U32(p, field);
      field += 4;
    }
    // The flags and composition offset after the size are not read; the next round finds its entry
    // from i * entry.
    if ((flags & kTrunSize) != 0) s = mp4U32(p, field);
    mp4AddSamples(t, 1, d, s);
    dataAt += s;
  }
  return dataAt;
}

}  // namespace

void parseMP4Mvex(std::span<const uint8_t> payload, MP4Info& info) {
  info.fragmented = true;
  walkMP4Children(payload, [&](std::string_view type, std::span<const uint8_t> child) {
    if (type == "mehd" && child.size() >= 8) {
      // Version 1 of the mehd holds a 64-bit duration, version 0 a 32-bit one.
      info.fragmentDurationTicks = child[0] == 1 && child.size() >= 12 ? mp4U64(child, 4) : mp4U32(child, 4);
    } else if (type == "trex" && child.size() >= 24) {
      // Takes the track ID, default duration and default size; the description index at byte 8 is
      // passed over.
      info.trackExtends.push_back({mp4U32(child, 4), mp4U32(child, 12), mp4U32(child, 16)});
    }
  });
}

void tallyMP4Moof(std::span<const uint8_t> payload, uint64_t moofAt, const MP4Info& info, mp4FragmentTallies& tallies) {
  bool firstTraf = true;
  // Lives across the track fragments, as a later one without a base may start where the former's
  // data ended.
  uint64_t previousEnd = moofAt;
  walkMP4Children(payload, [&](std::string_view type, std::span<const uint8_t> traf) {
    if (type != "traf") return;
    mp4FragmentHeader tfhd;
    bool seen = false;
    uint64_t dataAt = 0;
    bool firstRun = true;
    walkMP4Children(traf, [&](std::string_view childType, std::span<const uint8_t> child) {
      if (childType == "tfhd") {
        seen = mp4ParseTfhd(child, tfhd);
        if (!seen) return;
        // Without an explicit base the first track fragment starts at the moof and each later one
        // where the one before it ended.
        dataAt = tfhd.hasBase ? tfhd.base : (tfhd.baseIsMoof || firstTraf ? moofAt : previousEnd);
        for (const mp4TrackExtends& trex : info.trackExtends) {
          if (trex.trackID != tfhd.trackID) continue;
          if (!tfhd.hasDuration) tfhd.duration = trex.defaultDuration;
          if (!tfhd.hasSize) tfhd.size = trex.defaultSize;
        }
      } else if (childType == "trun" && seen) {
        // For a moof at 1000 and a data offset of 200, three samples of 100 bytes fill 1200 to
        // 1500. A next run without an offset then starts at 1500.
        const uint64_t runBase = firstRun ? dataAt : previousEnd;
        // A run with a data offset counts from the fragment's base, one without goes on from the last.
        const bool hasOffset = child.size() >= 4 && (mp4U32(child, 0) & kTrunDataOffset) != 0;
        previousEnd =
            mp4TallyTrun(child, hasOffset ? dataAt : runBase, tfhd.duration, tfhd.size, tallies[tfhd.trackID]);
        firstRun = false;
      }
    });
    firstTraf = false;
  });
}

void applyMP4Fragments(MP4Info& info, const mp4FragmentTallies& tallies) {
  double longest = 0;
  for (MP4Track& track : info.Tracks) {
    const auto it = tallies.find(track.ID);
    // Tracks without fragment samples keep the facts from their moov.
    if (it == tallies.end() || it->second.sampleCount == 0) continue;
    const mp4FragmentTally& t = it->second;
    // Taken before SampleCount grows, since the tests for whole heads below compare with the
    // moov's own count.
    const uint64_t moovSamples = track.SampleCount;
    // An empty moov has no delta to compare with, so the fragments supply it. Otherwise a
    // different first delta already makes the track variable.
    if (moovSamples == 0) {
      track.SampleDelta = t.firstDelta;
    } else if (t.firstDelta != track.SampleDelta) {
      track.VariableDeltas = true;
    }
    // The heads go on into the fragments where the moov's were whole, so that sample k of the
    // sizes still lies in the chunk the runs say.
    if (track.SampleSizeHead.size() == moovSamples) {
      const size_t room = kMP4SampleHead - std::min(kMP4SampleHead, track.SampleSizeHead.size());
      track.SampleSizeHead.insert(track.SampleSizeHead.end(), t.sizeHead.begin(),
                                  t.sizeHead.begin() + static_cast<std::ptrdiff_t>(std::min(room, t.sizeHead.size())));
      if (track.chunkOffsetsHead.size() < kMP4ChunkOffsetsHead) {
        const auto chunks = static_cast<uint32_t>(track.chunkOffsetsHead.size());
        for (size_t k = 0; k < t.chunkOffsets.size() && track.chunkOffsetsHead.size() < kMP4ChunkOffsetsHead; ++k) {
          track.chunkOffsetsHead.push_back(t.chunkOffsets[k]);
          // Run numbers are shifted past the moov's chunks: after 3 of them, the first fragment
          // run becomes chunk 4.
          track.sampleToChunk.push_back({chunks + t.chunkRuns[k].firstChunk, t.chunkRuns[k].samplesPerChunk});
        }
        if (track.FirstChunkOff == 0 && !track.chunkOffsetsHead.empty()) {
          track.FirstChunkOff = track.chunkOffsetsHead.front();
        }
      }
    }
    if (track.sampleStartsHead.size() == moovSamples) {
      for (const uint64_t start : t.startsHead) {
        if (track.sampleStartsHead.size() >= kMP4SampleHead) break;
        // Fragment starts count from the first fragment sample. After 2048 ticks in the moov, a
        // start of 1024 becomes 3072, so this must come before sampleDurationTicks is raised
        // below.
        track.sampleStartsHead.push_back(track.sampleDurationTicks + start);
      }
    }
    track.VariableDeltas = track.VariableDeltas || t.variable;
    track.LastSampleDelta = t.lastDelta;
    // A minimum of 0 means none is known on either side, and it must not win the comparison.
    if (t.minimumDelta != 0 && (track.MinimumSampleDelta == 0 || t.minimumDelta < track.MinimumSampleDelta)) {
      track.MinimumSampleDelta = t.minimumDelta;
    }
    track.MaximumSampleDelta = std::max(track.MaximumSampleDelta, t.maximumDelta);
    track.SampleCount += t.sampleCount;
    track.sampleDurationTicks += t.durationTicks;
    track.SampleBytes += t.bytes;
    track.nonEmptySampleCount += t.nonEmpty;
    // The moov's tail goes first, so that a short set of fragments still leaves the last samples
    // of the whole track.
    std::vector<uint32_t> tail = track.SampleSizeTail;
    tail.insert(tail.end(), t.sizeTail.begin(), t.sizeTail.end());
    if (tail.size() > kMP4SampleTail) tail.erase(tail.begin(), tail.end() - kMP4SampleTail);
    track.SampleSizeTail = std::move(tail);
    // The media lasts what its samples last; the track header and the edits spoke of the moov's
    // part alone.
    track.mediaDurationTicks = track.sampleDurationTicks;
    if (track.Timescale != 0) track.DurationSeconds = static_cast<double>(track.sampleDurationTicks) / track.Timescale;
    track.trackDurationTicks = 0;
    track.EditDuration = 0;
    longest = std::max(longest, track.DurationSeconds);
  }
  double movie = longest;
  // A duration from the mehd goes before the longest track: 5000 ticks at a timescale of 1000 give
  // 5 seconds. The container's earlier duration stays if it is larger.
  if (info.fragmentDurationTicks != 0 && info.MovieTimescale != 0) {
    movie = static_cast<double>(info.fragmentDurationTicks) / info.MovieTimescale;
  }
  info.Container.DurationSeconds = std::max(info.Container.DurationSeconds, movie);
}

}  // namespace pomex::darodirar::analyser
