/*
 * Runs one planned pass over the Segment's Clusters: probes are opened in a frame sink from the
 * plan, the scan feeds that sink, and the results are then written into the streams. The sink
 * lives for a single run, so what its probes learn has to be written out before the run returns.
 * Streams and extras are paired by index, whereas plans and probes are tied to a track number.
 */
#include "darodirar/analyser/container/matroska/cluster_scan.h"

#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/frame_sink.h"
#include "darodirar/analyser/codec/video_frame_probes.h"
#include "darodirar/analyser/container/matroska/matroska_scan.h"
#include "darodirar/analyser/container/matroska/stats_writers.h"
#include "darodirar/analyser/container/matroska/track_delays.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser {

namespace {

// Seeds a newly opened probe with its limits and with the JOC facts and sample rate known before
// the scan, so it has to run before the first frame reaches the probe.
void tuneAudioProbe(audioFrameProbe& p, const matroskaAudioProbePlan& plan) {
  p.dependentEAC3 = plan.dependentEAC3;
  p.parseJOC = plan.parseJOC;
  p.collect = plan.collect;
  p.targetPackets = plan.targetPackets;
  p.jocStopPackets = plan.jocStopPackets;
  p.info.hasJOC = plan.hasJOC;
  p.info.hasJOCComplex = plan.hasJOCComplex;
  p.info.jocComplexity = plan.jocComplexity;
  p.truehd.sampleRate = static_cast<int>(plan.truehdSampleRate);
}

void tuneVideoProbe(videoFrameProbe& p, const matroskaVideoProbePlan& plan, const h264SPSInfo& sps) {
  p.targetPackets = plan.targetPackets;
  if (p.codec == "MPEG-4 Visual") p.mpeg4Data = plan.config;
  // The frames' own SEI units add to what the configuration record said.
  if (p.codec == "HEVC") p.hdrInfo = plan.hevcConfigSEI;
  p.h264SPS = sps;
  // Has to follow the HEVC assignment of hdrInfo, which replaces the whole structure; in the other
  // order the x265 texts would be lost.
  if (plan.x265Seen) {
    p.hdrInfo.x265Library = plan.x265Library;
    p.hdrInfo.x265Settings = plan.x265Settings;
    p.hdrInfo.x265Seen = true;
  }
}

// The frame sink's probes for the planned tracks, keyed by track number.
void openPlannedProbes(frameSink& sink, const matroskaClusterPlan& plan, const std::vector<Stream>& streams,
                       const std::vector<streamProbeFacts>& extras) {
  for (const auto& [track, p] : plan.audio) {
    elementaryStream es;
    es.id = track;
    es.codec = p.format;
    es.headerStrip = p.headerStrip;
    // A null probe means the sink opened none for this track, and its plan entry is then passed
    // over.
    if (audioFrameProbe* probe = sink.openAudio(es)) tuneAudioProbe(*probe, p);
  }
  for (const auto& [track, p] : plan.video) {
    h264SPSInfo sps;
    // Stops at the shorter of the two lists. The search does not end at the first match, so the
    // last entry with this track number supplies the SPS; without a match the probe gets a default
    // one.
    for (size_t i = 0; i < streams.size() && i < extras.size(); ++i) {
      if (extras[i].trackNumber == track) sps = extras[i].avcSPS;
    }
    elementaryStream es;
    es.id = track;
    es.codec = p.codec;
    es.nalLengthSize = p.nalLengthSize;
    es.headerStrip = p.headerStrip;
    if (videoFrameProbe* probe = sink.openVideo(es)) tuneVideoProbe(*probe, p, sps);
  }
}

// The tracks whose frames reach the probes inflated.
std::set<uint64_t> zlibTracksOf(const matroskaClusterPlan& plan) {
  std::set<uint64_t> out;
  for (const auto& [track, p] : plan.audio) {
    if (p.zlibFrames) out.insert(track);
  }
  for (const auto& [track, p] : plan.video) {
    if (p.zlibFrames) out.insert(track);
  }
  return out;
}

}  // namespace

void probeMatroskaAudio(matroskaAudioProbeMap& probes, uint64_t track, std::span<const uint8_t> data, int,
                        int64_t frame_size, bool laced) {
  // Uses find so that data for an unplanned track is ignored and adds no empty probe to the map.
  if (auto it = probes.find(track); it != probes.end()) probeAudioFrame(it->second, data, frame_size, laced);
}

bool runMatroskaClusterScan(mediaFile& file, std::span<const uint8_t> head, int64_t segment_offset,
                            int64_t segment_size, uint64_t timestamp_scale, matroskaClusterPlan& plan,
                            double parse_speed, int64_t file_size, std::vector<Stream>* streams,
                            const std::vector<streamProbeFacts>& extras) {
  // The scan is bounded by the video probes' budget and its block limits; its window holds
  // those with room for the block headers and audio samples around them.
  readWindowScope window(file, kMatroskaClusterWindow, kMatroskaClusterWindowLimit);
  frameSink sink;
  // The probes must be open before the scan starts, since it delivers frames to this sink. The
  // streams pointer is dereferenced here without a test, so it must not be null.
  openPlannedProbes(sink, plan, *streams, extras);
  matroskaScanOptions options;
  options.full = plan.full;
  // Byte counting follows the full flag, the same condition that later lets the block statistics
  // be written.
  options.countBytes = plan.full;
  options.parseSpeed = parse_speed;
  options.trackCount = plan.numberedStreams;
  options.timedTracks = plan.timedTracks;
  options.prefix = head;
  options.zlibTracks = zlibTracksOf(plan);
  const matroskaScanResult scan =
      scanMatroskaClusters(file, segment_offset, segment_size, timestamp_scale, sink, options);
  // Leaves before the first write, so a failed scan changes no stream.
  if (!scan.ok) return false;
  if (plan.full) applyMatroskaStats(streams, scan.stats, file_size);
  // Delays and probe findings are written after a partial scan too; only the block statistics need
  // a full one.
  applyMatroskaTrackDelays(streams, extras, scan.stats);
  sink.write(streams, extras);
  return true;
}

bool applyMatroskaTagStatsToStreams(std::vector<Stream>* streams, const std::vector<Field>& general,
                                    const matroskaTagStatsMap& stats, int64_t file_size,
                                    std::vector<bool>* tag_frame_counts) {
  return applyMatroskaTagStats(streams, general, stats, file_size, tag_frame_counts);
}

}  // namespace pomex::darodirar::analyser
