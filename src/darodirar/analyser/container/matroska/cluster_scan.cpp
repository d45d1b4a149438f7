#include "darodirar/analyser/container/matroska/cluster_scan.h"

#include "darodirar/analyser/container/matroska/matroska_scan.h"
#include "darodirar/analyser/container/matroska/probe_writers.h"
#include "darodirar/analyser/container/matroska/stats_writers.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser {

namespace {

matroskaAudioProbe audioProbeFromPlan(const matroskaAudioProbePlan& plan) {
  matroskaAudioProbe p;
  p.format = plan.format;
  p.headerStrip = plan.headerStrip;
  p.dependentEAC3 = plan.dependentEAC3;
  p.parseJOC = plan.parseJOC;
  p.collect = plan.collect;
  p.targetPackets = plan.targetPackets;
  p.jocStopPackets = plan.jocStopPackets;
  p.info.hasJOC = plan.hasJOC;
  p.info.hasJOCComplex = plan.hasJOCComplex;
  p.info.jocComplexity = plan.jocComplexity;
  p.truehd.sampleRate = static_cast<int>(plan.truehdSampleRate);
  return p;
}

matroskaVideoProbe videoProbeFromPlan(const matroskaVideoProbePlan& plan, const h264SPSInfo& sps) {
  matroskaVideoProbe p;
  p.codec = plan.codec;
  p.nalLengthSize = plan.nalLengthSize;
  p.headerStrip = plan.headerStrip;
  p.targetPackets = plan.targetPackets;
  p.h264SPS = sps;
  if (plan.x265Seen) {
    p.hdrInfo.x265Library = plan.x265Library;
    p.hdrInfo.x265Settings = plan.x265Settings;
    p.hdrInfo.x265Seen = true;
  }
  return p;
}

}  // namespace

bool runMatroskaClusterScan(mediaFile& file, std::span<const uint8_t> head, int64_t segment_offset,
                            int64_t segment_size, uint64_t timestamp_scale, matroskaClusterPlan& plan,
                            double parse_speed, int64_t file_size, std::vector<Stream>* streams,
                            const std::vector<matroskaTrackExtras>& extras) {
  matroskaAudioProbeMap audio;
  for (const auto& [track, p] : plan.audio) audio.emplace(track, audioProbeFromPlan(p));
  matroskaVideoProbeMap video;
  for (const auto& [track, p] : plan.video) {
    h264SPSInfo sps;
    for (size_t i = 0; i < streams->size() && i < extras.size(); ++i) {
      if (extras[i].trackNumber == track) sps = extras[i].avcSPS;
    }
    video.emplace(track, videoProbeFromPlan(p, sps));
  }
  matroskaScanOptions options;
  options.full = plan.full;
  options.countBytes = plan.full;
  options.parseSpeed = parse_speed;
  options.trackCount = plan.numberedStreams;
  options.timedTracks = plan.timedTracks;
  options.prefix = head;
  const matroskaScanResult scan =
      scanMatroskaClusters(file, segment_offset, segment_size, timestamp_scale, audio, video, options);
  if (!scan.ok) return false;
  if (plan.full) applyMatroskaStats(streams, scan.stats, file_size);
  applyMatroskaTrackDelays(streams, extras, scan.stats);
  applyMatroskaAudioProbes(streams, extras, audio);
  applyMatroskaVideoProbes(streams, extras, video);
  return true;
}

bool applyMatroskaTagStatsToStreams(std::vector<Stream>* streams, const std::vector<Field>& general,
                                    const matroskaTagStatsMap& stats, int64_t file_size,
                                    std::vector<bool>* tag_frame_counts) {
  return applyMatroskaTagStats(streams, general, stats, file_size, tag_frame_counts);
}

}  // namespace pomex::darodirar::analyser
