/*
 * Works out how long program-stream streams run, how many bytes they take and how far they lie
 * from the video. Time stamp spans are the base; counted frames refine them, since a span ends at
 * the last stamp and misses the frames after it. After a partial read the counts cover just the
 * windows, so the frame clock or a scaled estimate steps in. The audio duration feeds both the
 * size estimate and, through its caller, the conformance message, so a change to it shifts those
 * too.
 */
#include "darodirar/analyser/container/mpegps/ps_durations.h"

#include <cmath>
#include <cstdlib>

#include "base/format.h"
#include "darodirar/analyser/codec/mpeg_audio_header.h"
#include "darodirar/analyser/pes/pts.h"
#include "darodirar/analyser/report/display_format.h"

namespace pomex::darodirar::analyser::mpegps {

namespace {

constexpr double kPSTicks = 90000.0;

int64_t roundedPS(double v) { return static_cast<int64_t>(std::llround(v)); }

// The result refers into s, so it must not outlive the stream.
const std::vector<uint8_t>& terminalBuffer(const psStream& s) {
  return s.terminalTracked ? s.terminalBytes : s.audioBuffer;
}

int64_t layerSamplesPerFrame(const psStream& s) {
  return mpegAudioSamplesPerFrame(s.mpegAudioVersion, s.mpegAudioLayer);
}

}  // namespace

// With earlier 900 ticks before the wrap and later at 900, the span is 1800 ticks, or 20 ms. Equal
// stamps give 0.
uint64_t psTickSpan(uint64_t earlier, uint64_t later) {
  if (later < earlier) later += kPTSWrap;
  return later - earlier;
}

double ptsDurationPS(const ptsTracker& t, const mpegPSOptions& o) {
  if (!t.ok) return 0;
  // The titles of a VOB each start their clock again: the file runs for all of them.
  if (o.vob && t.resets > 0) return t.durationTotal();
  // For stamps at 0, 10, 1 and 3 s the total is 10 + 2 = 12 s, while a full read of a file that is
  // no VOB reports 10 s.
  if (o.parseSpeed < 1 && t.durationTotal() > 0) return t.durationTotal();
  return t.duration();
}

psClockDuration sampledFrameClockDurationPS(const psStream* s, const mpegPSOptions& o, int64_t units, double rate,
                                            bool video) {
  // Sections count from 0, so a stream needs a stamp from a later window before its clock can
  // stand for the unread middle.
  if (s == nullptr || !o.sampled || s->sampleSection == 0 || !s->clockHasPTS || !s->pts.ok) return {};
  if (!(rate > 0) || units <= 0 || s->ptsRestartUnread) return {};
  int64_t n = 0;
  if (video) {
    if (s->clockVideoStart >= s->videoFrameCount) return {};
    n = s->videoFrameCount - s->clockVideoStart;
  } else {
    if (s->clockAudioStart >= s->audioFrames) return {};
    n = static_cast<int64_t>(s->audioFrames - s->clockAudioStart);
    // A frame that is no whole number of ticks counts one fewer: 1152 samples at 44.1 kHz last
    // 2351.02 ticks, whereas 1536 at 48 kHz last exactly 2880.
    if (std::fmod(double(units) * kPSTicks, rate) != 0) --n;
  }
  // Every restart closes a segment whose span ends at its last time stamp, before the frames
  // that followed that stamp.
  const double frame = double(units) / rate;
  const uint64_t closedFrames = video ? s->closedSegmentVideoFrames : s->closedSegmentAudioFrames;
  const double read = double(s->pts.segmentTotal + psTickSpan(s->pts.segmentStart, s->clockPTS)) / kPSTicks +
                      double(closedFrames) * frame;
  // With stamps from 1 s to 2 s and five 32 ms frames from the last stamp on, this gives 1 + 0.16
  // = 1.16 s.
  const double seconds = read + double(n) * frame;
  if (!(seconds > 0)) return {};
  return {true, seconds};
}

// The codec branches set a first value from stamps or frames, AC-3 then replaces it with its own,
// and the terminal sync loss correction comes last because it shortens whatever was chosen.
double audioDurationPS(const psStream* s, const mpegPSOptions& o) {
  if (s == nullptr) return 0;
  const double p = ptsDurationPS(s->pts, o);
  double d = p;
  if (!s->audioProfile.empty()) {
    const double aac = aacDurationPS(*s);
    d = aac > 0 ? aac : p;
  } else if (s->mpegAudioLayer != 0 && s->audioRate > 0 && s->audioFrames != 0) {
    const int64_t spf = layerSamplesPerFrame(*s);
    if (spf == 0) {
      d = p;
    } else {
      const double frame = double(spf) / s->audioRate;
      const psClockDuration c = sampledFrameClockDurationPS(s, o, spf, s->audioRate, false);
      d = c.ok ? c.seconds - (o.vob ? frame : 0) : p;
      const double m = double(s->audioFrames) * double(spf) / s->audioRate;
      // After a whole read the frame count wins once it differs by more than half a frame. For
      // 1000 frames of 24 ms, a span of 23.976 s becomes 24 s, but 23.995 s stays.
      if (d == 0 || (!o.sampled && std::abs(m - d) > 0.5 * frame)) d = m;
    }
  } else if (p == 0 && s->audioRate > 0 && s->audioFrames != 0 && static_cast<uint64_t>(s->audioRate) > 0) {
    const uint64_t r = static_cast<uint64_t>(s->audioRate);
    const uint64_t spf = s->hasAC3 && s->ac3.spf > 0 ? static_cast<uint64_t>(s->ac3.spf) : 1024;
    // Integer division drops part milliseconds: 100 frames of 1024 samples at 44.1 kHz give 2.321
    // s, not 2.322 s.
    d = double(s->audioFrames * spf * 1000 / r) / 1000.0;
  }
  if (s->hasAC3 && s->ac3.sampleRate > 0 && s->ac3.spf > 0 && s->audioFrames != 0) {
    const double f = double(s->ac3.spf) / s->ac3.sampleRate;
    // A clock that started again leaves the time stamps short at every restart: the frame
    // clock counts what followed each one.
    const bool restarted = o.vob && s->pts.resets > 0;
    if (!o.captionHeaderRescan && !o.captionRescan && (d >= 60 || restarted)) {
      const psClockDuration c = sampledFrameClockDurationPS(s, o, s->ac3.spf, s->ac3.sampleRate, false);
      if (c.ok && c.seconds > f) {
        const double v = c.seconds - f;
        d = restarted ? v : std::max(d, v);
      }
    }
    double l = double(s->audioFrames) * double(s->ac3.spf) / s->ac3.sampleRate;
    // In a partial read the count is kept only when it lies within one frame of the clock value; a
    // whole read takes the count regardless.
    if (o.sampled && d != 0 && std::abs(l - d) > f) l = d;
    if (o.captionHeaderRescan && o.sampled && l > 0.025) l -= 0.025;
    d = l;
  }
  if (hasTerminalMPEGAudioSyncLoss(s) && s->audioRate > 0) {
    // For 200 frames of 24 ms this is 4.8 - 1.368 + 0.0025 = 3.4345 s.
    if (const int64_t spf = layerSamplesPerFrame(*s); spf > 0) d = d - double(spf) * 57 / s->audioRate + 0.0025;
  }
  return d;
}

bool hasTerminalMPEGAudioSyncLoss(const psStream* s) {
  if (s == nullptr || s->mpegAudioLayer == 0 || s->audioFrames < 128 || !s->programEndSeen) return false;
  const std::vector<uint8_t>& t = terminalBuffer(*s);
  // Exactly one zero byte qualifies; two do not.
  return t.size() == 1 && t[0] == 0;
}

std::optional<structuredNode> mpegAudioConformanceExtra(const psStream* s, int64_t size, double duration) {
  if (!hasTerminalMPEGAudioSyncLoss(s) || size <= 0 || !(duration > 0) || !(s->audioRate > 0)) return std::nullopt;
  const int64_t spf = layerSamplesPerFrame(*s);
  if (spf <= 0) return std::nullopt;
  const int64_t count = static_cast<int64_t>(terminalBuffer(*s).size());
  const std::string message =
      Sprintf("Bitstream synchronisation is lost, zeroed bytes at the end (count %d %.7f%%, time %s, offset 0x%X)",
              count, double(count) * 100 / double(size),
              formatMPEGPSClock(duration + (double(spf) * 56 / s->audioRate - 0.0025)), size - count);
  auto object = [](std::string key, structuredNode value) {
    structuredNode n;
    n.Kind = structuredNodeObject;
    n.Object.push_back({std::move(key), std::move(value)});
    return n;
  };
  auto array = [](structuredNode item) {
    structuredNode n;
    n.Kind = structuredNodeArray;
    n.Array.push_back(std::move(item));
    return n;
  };
  return object("ConformanceInfos",
                array(object("MPEGAudio", array(object("GeneralCompliance", stringNode(message))))));
}

std::string formatMPEGPSClock(double seconds) {
  // Rounding to whole milliseconds first lets the carry reach every part: 59.9996 s prints as
  // 00:01:00.000.
  const int64_t ms = roundedPS(seconds * 1000);
  return Sprintf("%02d:%02d:%02d.%03d", ms / 3'600'000, (ms % 3'600'000) / 60'000, (ms % 60'000) / 1000, ms % 1000);
}

int64_t estimatedMPEGPSStreamBytes(const psStream* s, int64_t size, const mpegPSOptions& o) {
  if (s == nullptr || s->bytes == 0) return 0;
  if (!o.sampled) return static_cast<int64_t>(s->bytes);
  if (s->kind == "Audio") {
    // The duration is rounded to milliseconds before the bit rate applies: 10.0005 s becomes
    // 10.001 s, which at 448 kbps is 560056 bytes.
    const double d = double(roundedPS(audioDurationPS(s, o) * 1000)) / 1000;
    if (s->hasAC3 && s->ac3.bitRateKbps > 0 && d > 0) return roundedPS(double(s->ac3.bitRateKbps * 1000) * d * 0.125);
    // Equal minimum and maximum mean a constant bit rate; a variable one falls through to scaling
    // by the scanned share.
    if (s->mpegAudioBitrateKbps > 0 && s->mpegAudioBitrateMin == s->mpegAudioBitrateMax && d > 0)
      return roundedPS(double(s->mpegAudioBitrateKbps * 1000) * d * 0.125);
  }
  if (o.scannedBytes > 0 && size > 0) return roundedPS(double(s->bytes) * double(size) / double(o.scannedBytes));
  return static_cast<int64_t>(s->bytes);
}

psDelay delayRelativeToVideoMs(const ptsTracker& t, double frameRate, const ptsTracker& video, bool isH264) {
  if (!t.ok || !video.ok) return {};
  // Each stamp is rounded on its own before subtracting: 90045 and 90000 ticks give 1001 - 1000 =
  // 1 ms. For AVC at 25 fps, 120 ms come off, leaving -119 ms.
  double delay =
      double(roundedPS(double(t.first) * 1000 / kPSTicks) - roundedPS(double(video.first) * 1000 / kPSTicks));
  if (isH264 && frameRate > 0) delay -= 1000 * (3 / frameRate);
  return {true, delay};
}

std::string formatAudioFrameRate(double fps, int64_t spf) {
  if (!(fps > 0) || spf <= 0) return {};
  return Sprintf("%.3f FPS (%d SPF)", fps, spf);
}

std::string formatDelayMs(int64_t ms) {
  if (ms == 0) return "0 ms";
  const int64_t mag = ms < 0 ? -ms : ms;
  // The sign is split off so that formatDuration sees a positive value: -61000 gives "-1 min 1 s".
  const std::string sign = ms < 0 ? "-" : "";
  if (mag < 1000) return sign + std::to_string(mag) + " ms";
  return sign + formatDuration(double(mag) / 1000);
}

}  // namespace pomex::darodirar::analyser::mpegps
