/*
 * Feeds the first samples of an MP4 track to the shared frame sink. The two feed functions check
 * the track, turn it into an elementaryStream, open a probe in the sink under the given id and set
 * it up, then start forEachMP4SampleHead. That walk finds each sample through the chunk and size
 * tables, reads it with ReadAt and passes it to a callback, which hands it to the sink. A null
 * return means the track does not qualify or the sink opened no probe.
 */
#include "darodirar/analyser/container/mp4/mp4_frames.h"

#include <algorithm>

#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser {

namespace {

// Sample limits for one walk; kMP4ProbeMaxBytes can end it sooner. The size head keeps at most 128
// entries, so a higher limit would bring no more samples.
constexpr int kMP4AudioProbeSamples = 32;
constexpr int kMP4HEVCProbeSamples = 32;
constexpr int kMP4AVCProbeSamples = 128;
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// Samples of chunk index j (0-based) by the sample-to-chunk runs; 0 when no run covers it.
uint64_t mp4SamplesPerChunk(const MP4Track& track, size_t j) {
  uint64_t count = 0;
  for (const mp4SampleToChunkEntry& run : track.sampleToChunk) {
    // firstChunk counts from 1 and j from 0. The runs must ascend: the last one starting at or
    // before the chunk wins. With runs {1, 10} and {3, 4}, j = 0 and 1 give 10, and j = 2 onwards
    // gives 4.
    if (run.firstChunk > j + 1) break;
    count = run.samplesPerChunk;
  }
  return count;
}

int64_t mp4TicksToNs(uint64_t ticks, uint32_t timescale) {
  if (timescale == 0) return 0;
  // Long double keeps the product from overflowing 64 bits. The result is cut, not rounded: 1001
  // ticks at 24000 give 41708333 ns.
  return static_cast<int64_t>(static_cast<long double>(ticks) * kNanosecondsPerSecond / timescale);
}

}  // namespace

elementaryStream mp4ElementaryStream(const MP4Track& track, uint64_t id) {
  elementaryStream es;
  es.id = id;
  es.codec = track.Format;
  es.config = track.codecConfig;
  es.nalLengthSize = track.Format == "HEVC" ? track.hevcNALLengthSize : track.avcNALLengthSize;
  if (!track.VariableDeltas) es.timing.frameDurationNs = mp4TicksToNs(track.SampleDelta, track.Timescale);
  return es;
}

void forEachMP4SampleHead(mediaFile* file, int limit, const MP4Track& track,
                          const std::function<bool(size_t, std::span<const uint8_t>)>& take) {
  // A null file is accepted here, so a feed function can still open and set up its probe.
  if (file == nullptr || limit <= 0 || track.SampleSizeHead.empty() || track.chunkOffsetsHead.empty()) return;
  const size_t n = std::min<size_t>(static_cast<size_t>(limit), track.SampleSizeHead.size());
  // A damaged size table must not allocate what the file cannot hold.
  const auto fileSize = file->Size();
  // An unknown size gives 0, which stops the walk at the first sample that is not empty.
  const uint64_t end = fileSize && *fileSize > 0 ? static_cast<uint64_t>(*fileSize) : 0;
  size_t k = 0;
  uint64_t total = 0;
  for (size_t j = 0; j < track.chunkOffsetsHead.size() && k < n && total < kMP4ProbeMaxBytes; ++j) {
    uint64_t position = track.chunkOffsetsHead[j];
    uint64_t inChunk = mp4SamplesPerChunk(track, j);
    if (inChunk == 0) {
      if (j != 0) break;
      inChunk = n;  // no usable table: every sample counts as lying in the first chunk
    }
    for (uint64_t s = 0; s < inChunk && k < n; ++s, ++k) {
      const uint32_t size = track.SampleSizeHead[k];
      // The loop header still advances k, so the index given to take remains the sample's place in
      // the size table, while position stays put.
      if (size == 0) continue;
      if (size > kMP4ProbeMaxBytes - total) return;
      if (position >= end) return;
      std::vector<uint8_t> sample(std::min<uint64_t>(size, end - position));
      auto read = file->ReadAt(position, sample);
      const size_t got = read ? *read : 0;
      if (got > 0) {
        total += got;
        if (!take(k, std::span<const uint8_t>(sample.data(), got))) return;
      }
      // The comparison is with the table's size, not the buffer's, so a sample cut at the end of
      // the file also ends the walk.
      if (!read || got < size) return;
      position += size;
    }
  }
}

const audioFrameProbe* feedMP4AudioTrack(mediaFile* file, const MP4Track& track, uint64_t id, frameSink& sink) {
  if (track.Kind != "Audio" || (track.sampleEntryType != "ac-3" && track.sampleEntryType != "ec-3")) return nullptr;
  elementaryStream es = mp4ElementaryStream(track, id);
  es.codec = track.sampleEntryType == "ec-3" ? "E-AC-3" : "AC-3";
  audioFrameProbe* probe = sink.openAudio(es);
  if (probe == nullptr) return nullptr;
  // Every frame of the first samples counts: no target ends the walk early.
  probe->collect = true;
  forEachMP4SampleHead(file, kMP4AudioProbeSamples, track, [&](size_t, std::span<const uint8_t> sample) {
    sink.consumeFrameRun(id, sample);
    return true;
  });
  return probe;
}

const videoFrameProbe* feedMP4VideoTrack(mediaFile* file, const MP4Track& track, uint64_t id, frameSink& sink) {
  if (track.Kind != "Video") return nullptr;
  const bool hevc = track.Format == "HEVC";
  if (!hevc && track.Format != "AVC") return nullptr;
  const elementaryStream es = mp4ElementaryStream(track, id);
  // Without length prefixes the samples are not read: the entry's facts stand alone.
  if (es.nalLengthSize <= 0) return nullptr;
  videoFrameProbe* probe = sink.openVideo(es);
  if (probe == nullptr) return nullptr;
  probe->rules.hevcNeedsHDR10Plus = false;
  probe->rules.x264LastOfFrames = 2;
  probe->rules.avcGatherBytes = kMP4ProbeMaxBytes;
  probe->rules.stopWhenGathered = true;
  probe->rules.firstFrameAlways = true;
  if (hevc) {
    // The samples' SEI units add to those stored in the configuration record.
    probe->hdrInfo = track.hevcSEI;
  } else {
    // In avc1 tracks the parameter sets lie in the sample entry, so the probe gets them before any
    // sample. mp4AVCFacts later infers the GOP from this same buffer.
    probe->h264SPS = track.avcSPS;
    probe->avcAnnexB = track.avcParameterSets;
  }
  forEachMP4SampleHead(file, hevc ? kMP4HEVCProbeSamples : kMP4AVCProbeSamples, track,
                       [&](size_t index, std::span<const uint8_t> sample) {
                         if (!sink.wants(id)) return false;
                         esFrame frame;
                         // The view points into the walk's buffer, which is gone once the callback
                         // returns.
                         frame.data = sample;
                         if (index < track.sampleStartsHead.size()) {
                           frame.dtsNs = mp4TicksToNs(track.sampleStartsHead[index], track.Timescale);
                         }
                         sink.consume(id, frame);
                         return true;
                       });
  return probe;
}

}  // namespace pomex::darodirar::analyser
