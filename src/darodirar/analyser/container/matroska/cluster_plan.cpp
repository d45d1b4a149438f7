/*
 * Decides what a scan of the clusters should look for, track by track, and how far it should go.
 * One pass over the streams gives audio and video tracks of the handled formats a probe plan,
 * stored under the track number. The flags for the scan as a whole are then worked out from the
 * statistics, the deep option, the file size and whether any probe was planned.
 */
#include "darodirar/analyser/container/matroska/cluster_plan.h"

#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {
constexpr int kAC3Target = 300;
constexpr int kAC3StereoTarget = 212;
constexpr int kEAC3JOCStop = 198;
constexpr int kAVCTarget = 256;
constexpr int kHEVCTarget = 300;
constexpr int kMPEGVideoTarget = 64;
constexpr int kVP9Target = 8;
}  // namespace

matroskaClusterPlan planMatroskaClusterScan(const std::vector<matroskaProbeSource>& streams, bool stats_applied,
                                            bool deep, int64_t file_size) {
  matroskaClusterPlan plan;
  for (const matroskaProbeSource& s : streams) {
    // Plans are keyed by track number, so a stream without one cannot be given any.
    if (s.trackNumber == 0) continue;
    // Counted before the format is looked at, so streams that get no probe are included.
    ++plan.numberedStreams;
    if (s.kind == "Audio") {
      const std::string& f = s.format;
      if (f != "E-AC-3" && f != "AC-3" && f != "DTS" && f != "TrueHD" && f != "MPEG Audio") continue;
      matroskaAudioProbePlan p;
      p.format = f;
      p.headerStrip = s.headerStrip;
      p.zlibFrames = s.zlibFrames;
      // channels is text here, so the match is on the exact string "8".
      p.dependentEAC3 = s.codecID == "A_EAC3" && s.channels == "8";
      if (f == "E-AC-3") {
        p.parseJOC = true;
        // What is already known about JOC is carried into the probe.
        if (s.eac3.hasJOCComplex) {
          p.hasJOCComplex = true;
          p.jocComplexity = s.eac3.jocComplexity;
        }
        if (s.eac3.hasJOC) p.hasJOC = true;
        p.collect = true;
        // A deep scan leaves the packet target and the JOC stop at their defaults.
        if (!deep) {
          p.targetPackets = kAC3Target;
          p.jocStopPackets = kEAC3JOCStop;
        }
      } else if (f == "AC-3") {
        p.collect = true;
        if (!deep) p.targetPackets = s.channels == "2" ? kAC3StereoTarget : kAC3Target;
      } else if (!deep) {
        // DTS, TrueHD and MPEG Audio ask for a single packet and do not set collect.
        p.targetPackets = 1;
        if (f == "TrueHD") {
          if (std::optional<int64_t> rate = parseInt(s.samplingRate)) p.truehdSampleRate = *rate;
        }
      }
      plan.audio[s.trackNumber] = std::move(p);
    } else if (s.kind == "Video") {
      matroskaVideoProbePlan p;
      p.codec = s.format;
      if (s.format == "AVC") {
        p.nalLengthSize = s.nalLengthSize;
        p.h264SPS = s.sps;
        p.headerStrip = s.headerStrip;
        p.zlibFrames = s.zlibFrames;
        if (!deep) p.targetPackets = kAVCTarget;
      } else if (s.format == "HEVC" && s.nalLengthSize > 0) {
        p.nalLengthSize = s.nalLengthSize;
        p.headerStrip = s.headerStrip;
        p.zlibFrames = s.zlibFrames;
        p.hevcConfigSEI = s.hevcConfigSEI;
        if (!s.x265Library.empty()) {
          p.x265Library = s.x265Library;
          p.x265Settings = s.x265Settings;
          p.x265Seen = true;
        }
        p.targetPackets = kHEVCTarget;
      } else if (s.format == "MPEG Video" || s.format == "MPEG-4 Visual") {
        p.targetPackets = kMPEGVideoTarget;
        p.config = s.config;
      } else if (s.format == "VP9") {
        p.targetPackets = kVP9Target;
      } else {
        continue;
      }
      plan.video[s.trackNumber] = std::move(p);
    }
  }
  // Applied statistics rule out a full scan whatever the depth or file size. Without them, a deep
  // request or a file within the limit is enough.
  plan.full = !stats_applied && (deep || file_size <= kMatroskaFullScanFileLimit);
  plan.deep = !stats_applied && deep;
  // Even with statistics applied, the scan still runs when some track has a probe.
  plan.run = plan.full || !plan.audio.empty() || !plan.video.empty();
  // Names the tracks to time when the scan is neither full nor deep. All numbered audio and video
  // tracks are included, even those whose format got no probe; with no such track, timedTracks
  // keeps its default.
  if (!plan.full && !deep) {
    std::set<uint64_t> timed;
    for (const matroskaProbeSource& s : streams) {
      if (s.trackNumber > 0 && (s.kind == "Video" || s.kind == "Audio")) timed.insert(s.trackNumber);
    }
    if (!timed.empty()) plan.timedTracks = std::move(timed);
  }
  return plan;
}

}  // namespace pomex::darodirar::analyser
