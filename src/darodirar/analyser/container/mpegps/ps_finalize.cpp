/*
 * Turns a parsed MPEG program stream into the finished report: the list of streams, the overall
 * duration and the overall bit rate mode. finalizeMPEGPS sorts the stream keys, lets prepareRun
 * settle the values that streams share, then builds one psWork per stream, whose text lines,
 * builder values and facts are merged into a Stream at the end of the loop. MPEG video goes
 * through three dependent steps: clock, duration, then size and bit rate. That path also writes
 * its duration and mode back into the psStream, where the container totals read them, so the
 * totals have to follow the loop. Captions are inserted last, once the other streams have their
 * places.
 */
#include "darodirar/analyser/container/mpegps/ps_finalize.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/format.h"
#include "darodirar/analyser/codec/aac_report.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/avc_report.h"
#include "darodirar/analyser/codec/mpeg_audio_header.h"
#include "darodirar/analyser/codec/mpeg_audio_report.h"
#include "darodirar/analyser/codec/mpeg_video_report.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/container/mpegps/ps_canonical.h"
#include "darodirar/analyser/container/mpegps/ps_captions_text.h"
#include "darodirar/analyser/container/mpegps/ps_durations.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegps {

namespace {

// Time stamps are divided by this to get seconds: 180000 ticks are 2 s.
constexpr double kPSClock = 90000.0;

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
int64_t psRound(double v) { return static_cast<int64_t>(std::llround(v)); }
std::string psDec(int64_t v) { return std::to_string(v); }
// Seconds rounded to whole milliseconds: 1.23456 becomes 1235 ms and then 1.235.
double psMillis(double seconds) { return double(psRound(seconds * 1000)) / 1000; }

// One stream's text lines, builder, facts and "extra" object while it is finalised.
struct psWork {
  std::vector<Field> fields;
  canonicalStreamBuilder b;
  mpegPSStructuredFacts facts;
  // Left empty when the codec has nothing extra; the snapshot then gets a null pointer.
  std::optional<structuredNode> extra;

  void text(std::string_view label, std::string value) {
    if (!value.empty()) fields.push_back({std::string(label), std::move(value)});
  }
  // A text line with its structured twin; nothing for an empty text.
  void fill(std::string_view key, std::string_view canonical, std::string_view label, std::string value) {
    if (value.empty()) return;
    // The builder has to read the value before text() moves it away, so these two calls cannot
    // swap places.
    b.Fill(key, canonical, label, value);
    text(label, std::move(value));
  }
  void same(std::string_view key, std::string_view label, std::string value) {
    // The copy is needed because value is moved in the next call; a view of value itself would
    // then point at a moved-from string.
    const std::string canonical = value;
    fill(key, canonical, label, std::move(value));
  }
  bool hasText(std::string_view label) const {
    return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.Name == label; });
  }
  // The structured value is in whole milliseconds, so 12.3456 s is stored as "12346". The Duration
  // facts set elsewhere are in seconds.
  void duration(double seconds) {
    addStreamDuration(fields, seconds);
    b.Fill("Duration", psDec(psRound(seconds * 1000)), "Duration", formatDuration(seconds));
  }
};

// The values the whole run shares, settled before the streams are built.
struct psRun {
  // Held by reference, like the options below, so a psRun must not outlive either of them.
  psStreamParser& p;
  int64_t fileSize;
  const mpegPSOptions& o;
  bool refIsH264 = false;
  // Frames per second of the first video stream in key order; 0 means unknown, and the corrections
  // that divide by it are then skipped.
  double refFrameRate = 0;
  bool refIsMPEG1 = false;
  // Points into the parser's stream map; null when the first video stream carries no captions.
  const psStream* captionSource = nullptr;
  double refAudioDuration = 0;
  // Milliseconds, and it may be negative; the duration next to it is in seconds.
  double refAudioDelayMs = 0;
  double audioEnd = 0;
  int64_t menuBytes = 0;
  int64_t otherBytes = 0;
  int64_t measuredBytes = 0;
  int videoCount = 0;
  bool menuSeen = false;
  int64_t remainingBytes = 0;
};

// The first two loops each stop at one reference stream, so the result depends on streamOrder
// being sorted already. The last loop adds up bytes over all streams.
void prepareRun(psRun& r) {
  for (uint16_t key : r.p.streamOrder) {
    auto it = r.p.streams.find(key);
    if (it == r.p.streams.end() || it->second.kind != "Video") continue;
    psStream& v = it->second;
    if (v.videoIsH264) {
      r.refIsH264 = true;
      r.refFrameRate = v.videoFrameRate > 0 ? v.videoFrameRate : 0;
    } else if (mpeg2VideoParser* vp = r.p.videoParser(key)) {
      // finalize() is called here, in finalizeMPEGPS and in overallBitRateMode, so it has to bear
      // repeated calls on one parser.
      const mpeg2VideoInfo info = vp->finalize();
      r.refIsMPEG1 = info.Version == "Version 1";
      r.refFrameRate = info.FrameRate;
    }
    if (v.ccFound) r.captionSource = &v;
    // One video stream is the reference; later ones change neither the frame rate nor the caption
    // source.
    break;
  }
  for (uint16_t key : r.p.streamOrder) {
    auto it = r.p.streams.find(key);
    if (it == r.p.streams.end()) continue;
    const psStream& a = it->second;
    // Reference audio needs a time stamp and must be AC-3, or MPEG audio with a known layer when
    // the input is a VOB.
    if (a.kind != "Audio" || !a.pts.ok || !(a.hasAC3 || (r.o.vob && a.mpegAudioLayer != 0))) continue;
    const double d = audioDurationPS(&a, r.o);
    if (d <= 0) continue;
    r.refAudioDuration = d;
    // Uses the reference frame rate and codec, which is why the video loop has to run first.
    const psDelay delay = delayRelativeToVideoMs(a.pts, r.refFrameRate, r.p.videoPTS, r.refIsH264);
    if (delay.ok) {
      r.refAudioDelayMs = delay.ms;
    } else {
      // Without a delay the end of the audio cannot be placed against the video. Zero switches off
      // the corrections that test for a reference duration, and the break below means no later
      // audio stream is tried.
      r.refAudioDuration = 0;
    }
    break;
  }
  // Where the audio ends on the video's time line: 60 s of audio with a delay of -200 ms ends at
  // 59.8 s.
  r.audioEnd = r.refAudioDuration + r.refAudioDelayMs / 1000;
  for (const auto& [key, s] : r.p.streams) {
    if (s.kind == "Menu") {
      // Each menu packet counts 6 bytes on top of its payload: 10 packets with 2000 bytes add
      // 2060.
      if (s.packetCount > 0 || s.bytes != 0) r.menuBytes += s.packetCount * 6 + static_cast<int64_t>(s.bytes);
      r.menuSeen = true;
    } else if (s.kind == "Text" || s.kind == "Audio" || s.kind == "Image" || s.kind == "General") {
      // Two different sums: otherBytes takes the estimate for the whole file, measuredBytes what
      // was actually counted.
      r.otherBytes += estimatedMPEGPSStreamBytes(&s, r.fileSize, r.o);
      r.measuredBytes += static_cast<int64_t>(s.bytes);
    } else if (s.kind == "Video") {
      r.measuredBytes += static_cast<int64_t>(s.bytes);
      ++r.videoCount;
    }
  }
  // In a sampled run, scanned bytes that belong to no stream are scaled up to the file. With 10 MB
  // scanned of 1000 MB, of which 9.5 MB are streams and menus, the other 0.5 MB adds 50 MB to
  // otherBytes.
  if (r.o.sampled && r.o.scannedBytes > 0 && !r.o.vob) {
    const int64_t rest = std::max<int64_t>(0, r.o.scannedBytes - r.measuredBytes - r.menuBytes);
    r.otherBytes += psRound(double(r.fileSize) * double(rest) / double(r.o.scannedBytes));
    // Cleared after its use in rest, so the subtraction below takes off otherBytes alone.
    r.menuBytes = 0;
  }
  const int64_t remaining = r.fileSize - r.menuBytes - r.otherBytes;
  // What is left for video. A zero keeps mpegVideoRateOf from replacing its counted bytes, as the
  // remainder has to be larger than they are.
  r.remainingBytes = r.fileSize < 1 || remaining < 0 ? 0 : remaining;
}

// How the duration of an MPEG-1/2 video stream was found; the size, bit rate and frame count
// follow from it.
struct mpegVideoDuration {
  // Zero means that no duration was found.
  double seconds = 0;
  int64_t frames = 0;  // the frames the duration stands for when counted from frames
  // Set when the length of a GOP, not a time stamp span, gave the duration.
  bool fromGOP = false;
  // Tells mpegVideoRateOf to measure the size over a few counted frames and not over the file.
  bool byFrames = false;
  // Set when the end of the reference audio replaced the video's own duration.
  bool audioAligned = false;
};

// The frame rate of the sequence, rounded to the millisecond, and what follows from it.
struct mpegVideoClock {
  double fr = 0;
  bool rate = false;
  double frameDur = 0;
  bool ptsReset = false;
};

mpegVideoClock mpegVideoClockOf(const psRun& r, const psStream& s, const mpeg2VideoInfo& info) {
  mpegVideoClock c;
  c.fr = info.FrameRate;
  // The fraction is a fallback for a missing decimal rate.
  if (c.fr == 0 && info.FrameRateNumer != 0 && info.FrameRateDenom != 0)
    c.fr = double(info.FrameRateNumer) / double(info.FrameRateDenom);
  // Brings 30000/1001 to 29.97 and 24000/1001 to 23.976, so both sources of the rate give the same
  // number.
  if (c.fr > 0) c.fr = std::round(c.fr * 1000) / 1000;
  c.rate = c.fr > 0;
  // Stays 0 without a rate, so adding it then changes nothing.
  c.frameDur = c.rate ? 1 / c.fr : 0;
  // Restarts count here for VOB input alone, but a restart in any stream's time stamps is enough.
  c.ptsReset = r.o.vob && (s.pts.resets >= 1 || r.p.anyPTS.resets >= 1);
  return c;
}

// The duration from the PTS span, corrected by the GOP, the frame count, the menu rule and the
// audio end, in that order.
mpegVideoDuration mpegVideoDurationOf(const psRun& r, const psStream& s, const mpeg2VideoInfo& info,
                                      int finalisedGOPLength, const mpegVideoClock& clock) {
  const mpegPSOptions& o = r.o;
  const double fr = clock.fr, frameDur = clock.frameDur;
  const bool rate = clock.rate, ptsReset = clock.ptsReset;
  mpegVideoDuration out;
  // These references are aliases into out, so assigning to them fills the result that is returned.
  bool& fromGOP = out.fromGOP;
  bool& byFrames = out.byFrames;
  bool& audioAligned = out.audioAligned;
  int64_t& n = out.frames;
  double& d = out.seconds;
  // Once set, the closing steps neither add a last frame nor replace the duration with the audio
  // end.
  bool settled = false;
  // Marks a stream whose last time stamp segment holds a single stamp; the time stamp fallbacks
  // are then skipped.
  bool resetStub = false;
  const int64_t k = s.videoFrameCount;
  d = ptsDurationPS(s.pts, o);
  // With reference audio at hand, the duration from the frame clock is preferred to the plain time
  // stamp span, provided it could be worked out.
  if (r.refAudioDuration > 0) {
    if (psClockDuration c = sampledFrameClockDurationPS(&s, o, 1, fr, true); c.ok) {
      d = c.seconds;
      settled = true;
    }
  }
  if (o.vob && settled && rate) {
    int gopN = info.GOPN;
    // Takes the first GOP length that is not zero. The finalised length is passed in separately
    // because finalizeMPEGPS may have cleared GOPLength for a variable GOP.
    for (int candidate : {info.GOPLength, info.GOPNDominant, finalisedGOPLength})
      if (gopN == 0) gopN = candidate;
    const int first = info.GOPLengthFirst;
    // True when the first GOP is one to four pictures shorter than usual: 13 against 15 qualifies,
    // 15 against 15 does not.
    const bool shortFirst = first >= 1 && gopN - first >= 1 && gopN - first <= 4;
    // True when the audio delay is negative and two frames long, give or take 2 ms, in a stream of
    // under 10000 frames. At 25 fps that is a delay of about -80 ms.
    const bool leadTwo =
        r.refAudioDelayMs < 0 && std::abs(std::abs(r.refAudioDelayMs) / 1000 - 2 / fr) < 0.002 && d * fr < 10000;
    // Two frames come off for a short first GOP, 0.08 s at 25 fps, unless the audio lead already
    // matches them.
    if (shortFirst && !leadTwo) d -= 2 / fr;
    if (ptsReset && info.ScanOrder == "2:3 Pulldown") d -= 4 / fr;
  }
  // After a restart, a segment that starts and ends on the same stamp spans no time, so the time
  // stamps are given up.
  if (!o.vob && s.pts.resets > 0 && s.pts.segmentStart == s.pts.last) {
    resetStub = true;
    d = 0;
  }
  // Fallbacks in order: the container's video time stamps, then either one GOP or the time stamps
  // of any stream.
  if (d == 0 && !resetStub) d = ptsDurationPS(r.p.videoPTS, o);
  if (d == 0 && !resetStub) {
    if (!rate || info.GOPLength < 1) {
      d = ptsDurationPS(r.p.anyPTS, o);
    } else {
      fromGOP = true;
      // One GOP stands for the whole stream: 12 pictures at 25 fps give 0.48 s.
      d = info.GOPLength / fr;
    }
  }
  // Half a frame keeps the duration above zero; the picture count below replaces it when there is
  // one.
  if (resetStub && rate) d = 0.5 / fr;
  // The frames taken off above can leave nothing: 0.04 s less two frames at 25 fps is -0.04 s. One
  // frame is then reported.
  if (o.vob && ptsReset && settled && d <= 0 && rate) {
    byFrames = true;
    n = 1;
    d = frameDur;
  }
  if (rate && info.GOPLengthFirst > 0) {
    const int first = info.GOPLengthFirst;
    const double firstDur = first / fr;
    if (o.vob) {
      // The first GOP sets the length when there is no duration, or when a restart left a span
      // that one or two pictures cannot fill. For a first GOP of 12 at 25 fps that means more than
      // 4.8 s.
      if (d == 0 || (k <= 2 && d > 10 * firstDur && s.pts.resets > 0)) {
        // With a variable GOP, two frames stand in for the length of the first one.
        n = info.GOPVariable ? 2 : first;
        double gopRate = fr;
        // Progressive video marked 29.97 with no scan order is timed at 24000/1001, so two frames
        // last about 0.0834 s and not 0.0667 s.
        if (std::abs(info.FrameRate - 29.97) <= 0.02 && info.ScanType == "Progressive" && info.ScanOrder.empty())
          gopRate = 24000.0 / 1001.0;
        d = double(n) / gopRate;
        fromGOP = byFrames = true;
      }
    } else if (s.pts.resets > 0 && d > 10 * firstDur) {
      // Outside VOB input the first GOP is used only after a restart, and its real length counts
      // even when GOPs vary.
      n = first;
      d = firstDur;
      fromGOP = byFrames = true;
    }
  }
  if (rate && k > 0) {
    const double countDur = double(k) / fr;
    if (d == 0 || resetStub) {
      d = countDur;
      byFrames = settled = true;
    } else if (k <= 2) {
      // With one or two pictures the span is checked against the count. Two pictures at 25 fps
      // last 0.08 s: a span over 0.8 s is replaced, one up to 0.088 s is kept but marked as
      // counted, and one in between is left alone.
      if (d > 10 * countDur) {
        d = countDur;
        byFrames = settled = true;
      } else if (d <= 1.1 * countDur) {
        byFrames = settled = true;
      }
    }
    // Past a restart the time stamps no longer measure the file; the pictures counted do.
    if ((k > 1000 || ptsReset) && !o.sampled) {
      // Left out for sampled runs, whose count covers just the scanned parts. byFrames is not set
      // here, so the size can still come from the whole stream.
      d = countDur;
      settled = true;
    }
  }
  // A menu VOB is reported as a single frame, whatever the steps above found.
  if (o.menuVOB && rate) {
    fromGOP = false;
    byFrames = settled = true;
    n = 1;
    d = frameDur;
  }
  // A time stamp span ends where the last picture starts, so that picture's own length is added:
  // 25 pictures at 25 fps span 0.96 s but last 1 s.
  if (d > 0 && rate && !fromGOP && !settled && !ptsReset) d += frameDur;
  // The audio end wins when it differs by more than one frame, or by more than 0.05 s without a
  // frame rate. Counted and settled durations are exempt.
  if (r.refAudioDuration > 0 && !byFrames && !settled && !ptsReset && r.audioEnd > 0 &&
      std::abs(r.audioEnd - d) > (rate ? frameDur : 0.05)) {
    d = r.audioEnd;
    audioAligned = true;
    // A tenth of a frame is added after a restart, 0.004 s at 25 fps.
    if (s.pts.resets > 0 && rate) d += 1 / (10 * fr);
  }
  return out;
}

// The size and bit rate of an MPEG-1/2 video stream, and the span they are measured over.
struct mpegVideoRate {
  // True when the size covers header bytes and not the whole stream; it changes both the span and
  // the way the bit rate is printed.
  bool headerSized = false;
  int64_t frames = 0;  // the frames the bit rate counts
  // A number of bytes for the counted frames, either measured or scaled from BufferSize; 0 when it
  // does not apply.
  int64_t vbv = 0;
  double span = 0;  // seconds
  // Written back to the stream by mpegVideoStream, from where overallBitRateMode reads it.
  std::string mode;
  double bitRate = 0;
  // Kept next to the number because the rounding of the text depends on how the rate was found.
  std::string bitRateText;
  int64_t size = 0;
};

mpegVideoRate mpegVideoRateOf(const psRun& r, const psStream& s, const mpeg2VideoInfo& info,
                              const mpegVideoClock& clock, const mpegVideoDuration& dur) {
  const mpegPSOptions& o = r.o;
  const double fr = clock.fr, frameDur = clock.frameDur, d = dur.seconds;
  const bool rate = clock.rate, fromGOP = dur.fromGOP, byFrames = dur.byFrames, audioAligned = dur.audioAligned;
  const int64_t n = dur.frames, k = s.videoFrameCount;
  mpegVideoRate out;
  bool& headerSized = out.headerSized;
  int64_t& n2 = out.frames;
  int64_t& vbv = out.vbv;
  double& t = out.span;
  std::string& mode = out.mode;
  double& br = out.bitRate;
  std::string& bitRateText = out.bitRateText;
  int64_t& size = out.size;
  int64_t sz = static_cast<int64_t>(s.bytes);
  // Either the duration came from a GOP and the stream held nothing but headers, or it was counted
  // in frames and header bytes exist.
  headerSized =
      (fromGOP && s.videoHeaderBytes != 0 && s.bytes == s.videoHeaderBytes) || (byFrames && s.videoHeaderBytes != 0);
  if (headerSized) {
    sz = static_cast<int64_t>(s.videoHeaderBytes);
    if (o.vob && s.videoSeqExtBytes != 0) sz = static_cast<int64_t>(s.videoSeqExtBytes + s.videoGOPBytes);
  }
  // A lone video stream is credited with what the file has left after the other streams, if that
  // exceeds the bytes counted. Durations counted in frames are excluded, as their size stands for
  // those frames alone.
  if (!byFrames && r.videoCount == 1 && sz < r.remainingBytes && (r.menuBytes > 0 || o.vob || o.sampled)) {
    sz = r.remainingBytes;
    headerSized = false;
  }
  // When the duration was marked as counted without a frame number, n is 0 and the picture count
  // is used.
  n2 = byFrames && n > 0 ? n : k;
  if (byFrames && o.vob && n2 > 0) {
    // Zero for a single frame or an unknown buffer size, so neither case yields a scaled value.
    const int64_t scaled = n2 > 1 && info.BufferSize > 0 ? psRound(double(info.BufferSize) * 1.13503156) : 0;
    // The measured frame bytes are used unless too few frames were measured or they fill less than
    // half the buffer. With BufferSize 200000, two frames of 90000 bytes in all are passed over
    // for the scaled 227006.
    if (s.videoFrameBytesCount < n2 || s.videoFrameBytes == 0) {
      vbv = scaled;
    } else if (n2 > 1 && info.BufferSize > 0 && static_cast<int64_t>(s.videoFrameBytes) < info.BufferSize / 2) {
      vbv = scaled;
    } else {
      vbv = static_cast<int64_t>(s.videoFrameBytes);
    }
  }
  if (audioAligned && info.FrameRate > 0) {
    // An audio-aligned duration no longer matches the picture count, so the frames are worked out
    // again: 100 s at 29.97 fps make 2997.
    if (const int64_t m = psRound(info.FrameRate * d); m >= 1) n2 = m;
  }
  t = d;
  // After a restart the span follows the frames, or the summed time stamp segments when no frames
  // or rate are known. In the ordinary case it is one frame longer than the duration.
  if (s.pts.resets >= 1 && n2 >= 1 && rate) {
    t = double(n2) / fr;
  } else if (s.pts.resets >= 1 && s.pts.ok) {
    t = s.pts.durationTotal();
  } else if (rate && !fromGOP) {
    t = d + frameDur;
  }
  if (headerSized && rate) {
    if (byFrames && n2 > 0) {
      t = double(n2) / fr;
    } else if (psRound(fr) > 0) {
      // A single header is spread over one frame at the nearest whole rate, so 29.97 fps gives
      // 1/30 s.
      t = 1.0 / double(psRound(fr));
    }
  }
  mode = info.BitRateMode.empty() ? "Variable" : info.BitRateMode;
  // Overrides whatever the sequence said about its mode.
  if (fromGOP && !o.vob) mode = "Constant";
  double measured = 0;
  if (byFrames && o.vob && vbv != 0 && rate && n2 > 0) {
    // 50000 bytes for two frames at 25 fps make 25 * 50000 * 8 / 2 = 5,000,000 bit/s.
    br = fr * double(vbv) * 8 / double(n2);
    bitRateText = formatBitrate(br);
    measured = br;
  } else if (t > 0 && sz != 0) {
    // Kept apart from br: a constant stream shows its declared rate, while the size below still
    // follows the measured one.
    measured = double(sz) * 8 / t;
    br = mode == "Constant" && info.BitRate > 0 ? double(info.BitRate) : measured;
    if (br >= 10'000'000) {
      bitRateText = formatBitrate(br);
    } else if (headerSized) {
      bitRateText = formatBitratePrecise(br);
    } else {
      // Cuts to whole kilobits, so 5,999,900 bit/s is shown as 5999.
      bitRateText = formatBitrateKbps(std::max<int64_t>(0, static_cast<int64_t>(br / 1000)));
    }
  }
  size = sz;
  if (byFrames && o.vob && vbv > 0) {
    size = vbv;
  } else if (measured > 0 && d > 0) {
    // Scales the bytes from the span back to the duration. 5,020,000 bytes over 10.04 s are
    // 4,000,000 bit/s, which gives 5,000,000 bytes for 10 s. The 0.5 rounds to the nearest byte.
    size = static_cast<int64_t>(0.5 + measured * d / 8);
  }
  return out;
}

// A codec writer's fields: text-only lines, structured-only values (as facts, placed in the
// kind's order, when asFacts), and fills.
void applyPSFields(psWork& w, const std::vector<videoReportField>& fields, bool asFacts = false) {
  for (const videoReportField& f : fields) {
    if (f.key.empty()) {
      w.text(f.label, f.text);
    } else if (f.label.empty() && asFacts) {
      w.facts.Set(f.key, f.value);
    } else if (f.label.empty()) {
      w.b.DirectStructured(f.key, f.value);
    } else {
      w.fill(f.key, f.value, f.label, f.text);
    }
  }
}

// The report's fields in report order.
void mpegVideoFields(const psRun& r, psWork& w, const mpeg2VideoInfo& info, const mpegVideoClock& clock,
                     const mpegVideoDuration& dur, const mpegVideoRate& rt, bool gopComplete) {
  const mpegPSOptions& o = r.o;
  const bool ptsReset = clock.ptsReset;
  const bool mpeg1 = info.Version == "Version 1";
  const double d = dur.seconds, br = rt.bitRate;
  const std::string& mode = rt.mode;
  const std::string& bitRateText = rt.bitRateText;
  const int64_t size = rt.size;
  mpegVideoFormatOptions format;
  format.settings = mpegVideoFormatOptions::settingsLine::matrixAndBVOP;
  if (gopComplete) {
    // After a restart the GOP is called variable without a look at the lengths, unless a caption
    // header rescan is in force.
    if (ptsReset && !o.captionHeaderRescan) {
      format.gop = "Variable";
    } else if (info.GOPM > 0 && info.GOPN > 0 && info.BVOP.value_or(false)) {
      // The M and N form needs B pictures, as in "M=3, N=12"; without them just N is shown.
      format.gop = Sprintf("M=%d, N=%d", info.GOPM, info.GOPN);
    } else if (info.GOPLength > 1) {
      format.gop = Sprintf("N=%d", info.GOPLength);
    } else if (info.GOPVariable) {
      format.gop = "Variable";
    }
  }
  applyPSFields(w, mpegVideoFormatFields(info, format));
  // Adds the text line alone. The structured duration is set in mpegVideoFacts, in seconds, so
  // w.duration() is not used here.
  if (d > 0) addStreamDuration(w.fields, d);
  w.same("BitRate_Mode", "Bit rate mode", mode);
  // The format fields applied above may have written this line already; the check avoids a second
  // one.
  if (!bitRateText.empty() && !w.hasText("Bit rate")) w.text("Bit rate", bitRateText);
  // VOB input shows a maximum only if it is a multiple of 100 kbit/s: 9800 is kept, 9808 is
  // dropped.
  if (info.MaxBitRateKbps > 0 && mode != "Constant" && gopComplete && (!o.vob || info.MaxBitRateKbps % 100 == 0)) {
    w.fill("BitRate_Maximum", psDec(info.MaxBitRateKbps * 1000), "Maximum bit rate",
           formatBitrateKbps(info.MaxBitRateKbps));
  }
  applyPSFields(w, mpegVideoPictureSizeFields(info));
  mpegVideoPictureOptions picture;
  picture.standard = info.Standard;
  // A missing standard is derived from the frame rate, except for sampled streams that are not
  // Version 1, where it stays empty.
  if (picture.standard.empty() && (mpeg1 || !o.sampled)) picture.standard = mapMPEG2Standard(info.FrameRate);
  applyPSFields(w, mpegVideoPictureFields(info, picture));
  if (br > 0 && info.Width != 0 && info.Height != 0)
    w.text("Bits/(Pixel*Frame)", formatBitsPerPixelFrame(info.Width, info.Height, br, info.FrameRate));
  w.same("TimeCode_FirstFrame", "Time code of first frame", info.TimeCode);
  w.same("TimeCode_Source", "Time code source", info.TimeCodeSource);
  if (gopComplete && info.GOPLength > 1 && (!ptsReset || info.ScanType == "Interlaced"))
    applyPSFields(w, mpegVideoGOPClosureFields(info, false));
  if (size > 0) {
    w.text("Stream size", formatStreamSize(size, r.fileSize));
    // The exact byte count goes in as a fact, as the text line is already formatted for reading.
    w.facts.Set("StreamSize", psDec(size));
  }
  if (!info.EncodedLibrary.empty()) {
    w.same("Encoded_Library", "Writing library", info.EncodedLibrary);
    w.b.DirectStructured("Encoded_Library_Name", info.EncodedLibraryName);
    w.b.DirectStructured("Encoded_Library_Version", info.EncodedLibraryVersion);
  }
}

// The structured facts that have no text line of their own.
void mpegVideoFacts(const psRun& r, psWork& w, const psStream& s, const mpeg2VideoInfo& info,
                    const mpegVideoDuration& dur, const mpegVideoRate& rt, bool gopComplete) {
  const mpegPSOptions& o = r.o;
  const double d = dur.seconds, t = rt.span, br = rt.bitRate;
  const bool fromGOP = dur.fromGOP, byFrames = dur.byFrames, headerSized = rt.headerSized;
  const int64_t n = dur.frames, k = s.videoFrameCount, vbv = rt.vbv, size = rt.size;
  const std::string& mode = rt.mode;
  if (k > 0) {
    // Three sources for the count, the later ones overriding: the pictures counted, the duration
    // times the frame rate, and the frames the duration was built from.
    int64_t count = k;
    if (d > 0 && info.FrameRate > 0) {
      const int64_t m = psRound(d * info.FrameRate);
      // A full scan accepts the computed count if it is within two of the counted one: 60.04 s at
      // 25 fps gives 1501, which replaces 1500. A sampled run takes it regardless.
      if (m >= 1 && (o.sampled || std::llabs(m - k) <= 2)) count = m;
    }
    if (byFrames && n > 0) count = n;
    w.facts.Set("FrameCount", psDec(count));
  }
  const double rounded = psMillis(d);
  if (rounded > 0) w.facts.Set("Duration", formatJSONSeconds(rounded));
  double tb = headerSized && fromGOP && info.FrameRate > 0 ? t * 0.99818 : t;
  // Without a measuring span, the rounded duration serves as the divisor.
  if (tb <= 0) tb = rounded;
  // Sources in order of preference: the counted frames of a VOB, the declared rate if constant or
  // if too few GOPs were seen, size over span, and last the rate already worked out.
  if (byFrames && o.vob && vbv != 0 && br > 0) {
    w.facts.Set("BitRate", psDec(psRound(br)));
  } else if (info.BitRate > 0 && (mode == "Constant" || !gopComplete)) {
    w.facts.Set("BitRate", psDec(info.BitRate));
  } else if (tb > 0 && size > 0) {
    w.facts.Set("BitRate", psDec(psRound(8 * double(size) / tb)));
  } else if (br > 0) {
    w.facts.Set("BitRate", psDec(psRound(br)));
  }
  if (!info.MatrixData.empty()) w.facts.Set("Format_Settings_Matrix_Data", info.MatrixData);
  if (info.BufferSize > 0) w.facts.Set("BufferSize", psDec(info.BufferSize));
  if (info.IntraDCPrecision > 0)
    w.extra = structuredObjectFromKVs({{"intra_dc_precision", psDec(info.IntraDCPrecision), false}});
  for (const videoReportField& f : mpegVideoColourFields(info, false)) w.facts.Set(f.key, f.value);
}

// MPEG-1/2 video: the fields, duration, size and bit rate of one stream.
void mpegVideoStream(psRun& r, psWork& w, psStream& s, const mpeg2VideoInfo& info, int finalisedGOPLength) {
  const mpegVideoClock clock = mpegVideoClockOf(r, s, info);
  // A full scan always qualifies; a sampled one needs more than 7 GOPs before GOP details and a
  // maximum bit rate are reported.
  const bool gopComplete = !r.o.sampled || info.GOPSamples > 7;
  const mpegVideoDuration dur = mpegVideoDurationOf(r, s, info, finalisedGOPLength, clock);
  // Read later by containerDuration for streams whose time stamps give no duration.
  if (dur.seconds > 0) s.derivedDuration = dur.seconds;
  const mpegVideoRate rt = mpegVideoRateOf(r, s, info, clock, dur);
  // Has to be stored before overallBitRateMode runs, which prefers it to the parser's own mode.
  s.videoBitRateMode = rt.mode;
  mpegVideoFields(r, w, info, clock, dur, rt, gopComplete);
  mpegVideoFacts(r, w, s, info, dur, rt, gopComplete);
}

// Unlike the MPEG-1/2 path, the bit rate comes straight from the counted bytes and the duration,
// and nothing is written back to the stream.
void h264VideoStream(psRun& r, psWork& w, const psStream& s) {
  w.text("Format/Info", mapMatroskaFormatInfo(s.format));
  w.fields.insert(w.fields.end(), s.videoFields.begin(), s.videoFields.end());
  fillCanonicalMPEGPSH264(&w.b, &s);
  if (s.videoSliceCount > 0) w.text("Format settings, Slice count", Sprintf("%d slices per frame", s.videoSliceCount));
  double d = ptsDurationPS(s.pts, r.o);
  if (d == 0) d = ptsDurationPS(r.p.videoPTS, r.o);
  // Adds the length of the last picture, which the time stamp span leaves out.
  if (d > 0 && s.videoFrameRate > 0) d += 1 / s.videoFrameRate;
  if (d > 0) w.duration(d);
  w.same("BitRate_Mode", "Bit rate mode", "Constant");
  double br = 0;
  if (d > 0 && s.bytes != 0) {
    // 1,250,000 bytes in 10 s make 1,000,000 bit/s.
    br = double(s.bytes) * 8 / d;
    w.fill("BitRate_Nominal", roundedMPEGPSBitRate(br), "Nominal bit rate", formatBitrate(br));
  }
  applyPSFields(w, avcPictureFields(s.videoSPS, s.videoWidth, s.videoHeight, s.videoFrameRate));
  if (br > 0 && s.videoWidth != 0 && s.videoHeight != 0 && s.videoFrameRate > 0) {
    w.text("Bits/(Pixel*Frame)",
           Sprintf("%.3f", br / (double(s.videoHeight) * double(s.videoWidth) * s.videoFrameRate)));
  }
}

// H.264 streams pass a null info and so report no drop frame. Without a time stamp no delay is
// reported at all.
void videoDelayFacts(psWork& w, const psStream& s, const mpeg2VideoInfo* info) {
  if (!s.pts.ok) return;
  const std::string drop = info != nullptr && info->GOPDropFrame.value_or(false) ? "Yes" : "No";
  // Seconds with nine decimals: a first stamp of 45045 becomes "0.500500000".
  w.facts.Set("Delay", Sprintf("%.9f", double(s.pts.first) / kPSClock));
  w.facts.Set("Delay_DropFrame", drop);
  w.facts.Set("Delay_Source", "Container");
  w.facts.Set("Delay_Original", "0.000");
  w.facts.Set("Delay_Original_DropFrame", drop);
  w.facts.Set("Delay_Original_Source", "Stream");
}

// Takes the duration twice: a as computed, ar rounded to milliseconds. The text size uses a and
// the facts use ar.
void ac3AudioStream(psRun& r, psWork& w, const psStream& s, double a, double ar) {
  const ac3Info& c = s.ac3;
  const bool ifo = r.o.dvdIFO;
  w.same("BitRate_Mode", "Bit rate mode", "Constant");
  if (c.bitRateKbps > 0) w.fill("BitRate", psDec(c.bitRateKbps * 1000), "Bit rate", formatBitrateKbps(c.bitRateKbps));
  if (c.channels != 0) {
    w.fill("Channels", psDec(int64_t(c.channels)), "Channel(s)", formatChannels(c.channels));
    w.b.DirectStructured("ChannelPositions", channelPositionsFromCount(psDec(int64_t(c.channels))));
  }
  // Mono is written as "M", whatever name the layout has.
  if (!c.layout.empty()) w.same("ChannelLayout", "Channel layout", c.channels == 1 ? "M" : c.layout);
  if (c.sampleRate > 0)
    w.fill("SamplingRate", psDec(psRound(c.sampleRate)), "Sampling rate", formatSampleRate(c.sampleRate));
  w.fill("FrameRate", formatJSONFloat(c.frameRate), "Frame rate", formatAudioFrameRate(c.frameRate, c.spf));
  w.same("Compression_Mode", "Compression mode", "Lossy");
  if (const psDelay delay = delayRelativeToVideoMs(s.pts, r.refFrameRate, r.p.videoPTS, r.refIsH264); delay.ok) {
    // A delay that rounds to 0 ms gets no line.
    if (const int64_t ms = psRound(delay.ms); ms != 0) w.text("Delay relative to video", formatDelayMs(ms));
  }
  if (a > 0 && c.bitRateKbps > 0) {
    // Can differ slightly from the StreamSize fact: at 192 kbit/s, 10.0004 s give 240010 bytes
    // here, while the rounded 10.000 s give 240000 there.
    const auto bytes = static_cast<int64_t>(double(c.bitRateKbps) * 1000 * a * 0.125 + 0.5);
    w.text("Stream size", formatStreamSize(bytes, r.fileSize));
  }
  const ac3Container container = ifo ? ac3Container::dvdVideo : ac3Container::mpegps;
  ac3ExtraStats textStats;
  textStats.dialnorm = dialnormStats(c);
  // Compression statistics join the text lines only for input with DVD IFO data.
  if (ifo) textStats.compr = comprStats(c);
  for (const ac3TextLine& l : ac3TextLines(c, textStats, ac3TextOptionsFor(container, s.format, c)))
    w.text(l.label, l.value);

  const std::string mode = ac3NamesFor(container, s.format, c, false).mode;
  if (!mode.empty()) w.b.Fill("Format_Settings_Mode", mode, "Format settings, Mode", mode);
  if (a > 0) w.facts.Set("Duration", Sprintf("%.3f", ar));
  if (c.spf > 0) w.facts.Set("SamplesPerFrame", psDec(c.spf));
  if (c.sampleRate > 0) {
    // Counted frames are trusted only in a full scan without restarts. Otherwise the counts follow
    // the duration: 10 s at 48000 Hz are 480000 samples, and at 1536 per frame that rounds to 313
    // frames.
    if (s.audioFrames != 0 && c.spf > 0 && s.pts.resets < 1 && !r.o.sampled) {
      w.facts.Set("SamplingCount", psDec(static_cast<int64_t>(s.audioFrames) * c.spf));
      w.facts.Set("FrameCount", psDec(static_cast<int64_t>(s.audioFrames)));
    } else if (a > 0) {
      const int64_t samples = psRound(ar * c.sampleRate);
      w.facts.Set("SamplingCount", psDec(samples));
      if (c.spf > 0) w.facts.Set("FrameCount", psDec(psRound(double(samples) / c.spf)));
    }
  }
  // Zero without a bit rate or duration; the counted bytes then serve instead, though not in a
  // sampled run, where they cover a part of the file.
  const int64_t size = c.bitRateKbps > 0 && a > 0 ? psRound(ar * double(c.bitRateKbps) * 1000 * 0.125) : 0;
  if (size > 0) {
    w.facts.Set("StreamSize", psDec(size));
  } else if (s.bytes != 0 && !r.o.sampled) {
    w.facts.Set("StreamSize", psDec(static_cast<int64_t>(s.bytes)));
  }
  w.facts.Set("Format_Settings_Endianness", "Big");
  if (const std::string code = ac3ServiceKindCode(c.bsmod); !code.empty()) w.facts.Set("ServiceKind", code);

  const std::vector<jsonKV> kv =
      ac3ExtraFields(c, ac3ExtraStatsOf(c), ac3ExtraOptionsFor(container, s.format, c, false));
  if (!kv.empty()) w.extra = structuredObjectFromKVs(kv);
}

// The codec's fields; the size, the frame counts and the conformance note are the stream's own.
void mpegAudioStream(psRun& r, psWork& w, const psStream& s, double a) {
  const int64_t spf = mpegAudioSamplesPerFrame(s.mpegAudioVersion, s.mpegAudioLayer);
  const double afr = s.audioRate > 0 && spf >= 1 ? s.audioRate / double(spf) : 0;
  // The same estimate that prepareRun took off the video's share, so the sizes of the streams stay
  // in step.
  const int64_t e = estimatedMPEGPSStreamBytes(&s, r.fileSize, r.o);
  mpegAudioStreamInfo info;
  info.versionID = s.mpegAudioVersion;
  info.layerID = s.mpegAudioLayer;
  info.channelMode = s.mpegAudioChannelMode;
  info.channels = s.audioChannels;
  info.sampleRate = s.audioRate;
  // Constant when the lowest and highest bit rate seen agree; a minimum of 0 means none was seen.
  info.constantBitRate = s.mpegAudioBitrateMin > 0 && s.mpegAudioBitrateMin == s.mpegAudioBitrateMax;
  info.bitRateKbps = s.mpegAudioBitrateKbps;
  if (a > 0 && s.bytes != 0) info.measuredBitRate = double(s.bytes) * 8 / a;
  const mpegAudioReportOptions options{.identityTexts = false, .versionMPEG1Only = true, .modeCodes = true};
  applyPSFields(w, mpegAudioIdentityFields(info, options), true);
  applyPSFields(w, mpegAudioSignalFields(info, options), true);
  if (e > 0) w.text("Stream size", formatStreamSize(e, r.fileSize));
  if (s.audioFrames > 0 && spf >= 1) {
    int64_t count = static_cast<int64_t>(s.audioFrames) * spf;
    // A sampled run or a lost sync at the end makes the frame count unfit, so whole frames are
    // derived from the duration: 10 s at 48000 Hz with 1152 samples give 417 frames, or 480384
    // samples.
    if ((r.o.sampled || hasTerminalMPEGAudioSyncLoss(&s)) && a > 0 && s.audioRate > 0)
      count = spf * psRound(a * s.audioRate / double(spf));
    w.facts.Set("SamplingCount", psDec(count));
    w.facts.Set("FrameCount", psDec(psRound(double(count) / double(spf))));
    if (afr > 0) w.facts.Set("FrameRate", formatJSONFloat(afr));
  }
  if (e > 0) w.facts.Set("StreamSize", psDec(e));
  if (std::optional<structuredNode> extra = mpegAudioConformanceExtra(&s, r.fileSize, a)) w.extra = std::move(*extra);
}

void otherAudioStream(psRun& r, psWork& w, const psStream& s, double a) {
  w.same("BitRate_Mode", "Bit rate mode", "Variable");
  const std::string channels = psDec(int64_t(s.audioChannels));
  w.fill("Channels", channels, "Channel(s)", formatChannels(s.audioChannels));
  w.b.DirectStructured("ChannelPositions", channelPositionsFromCount(channels));
  w.same("ChannelLayout", "Channel layout", channelLayout(s.audioChannels));
  w.fill("SamplingRate", psDec(psRound(s.audioRate)), "Sampling rate", formatSampleRate(s.audioRate));
  // Assumes 1024 samples per frame: 48000 Hz gives 46.875 frames per second.
  w.fill("FrameRate", formatJSONFloat(s.audioRate / 1024), "Frame rate",
         formatAudioFrameRate(s.audioRate / 1024, 1024));
  w.same("Compression_Mode", "Compression mode", "Lossy");
  // Streams without a profile get a bit rate and a size; those with one get a delay against the
  // video instead.
  if (s.audioProfile.empty()) {
    if (a > 0 && s.bytes != 0) w.text("Bit rate", formatBitrate(double(s.bytes) * 8 / a));
    if (s.bytes != 0) w.text("Stream size", formatStreamSize(int64_t(s.bytes), r.fileSize));
  } else if (r.p.videoPTS.ok && s.pts.ok) {
    // Compares the lowest time stamps of both streams, not the first ones; the signed casts let
    // audio that starts earlier come out negative.
    double d = double(int64_t(s.pts.min) - int64_t(r.p.videoPTS.min)) * 1000 / kPSClock;
    // Three frames come off for H.264 video, 120 ms at 25 fps.
    if (r.refIsH264 && r.refFrameRate > 0) d -= 3 / r.refFrameRate * 1000;
    w.text("Delay relative to video", formatDelayMs(psRound(d)));
  }
}

// Writes the naming and muxing lines, then hands over to one codec writer. The order of the tests
// matters: otherAudioStream takes any stream with a sample rate that no earlier branch claimed.
void audioStream(psRun& r, psWork& w, const psStream& s) {
  const double a = audioDurationPS(&s, r.o);
  const double ar = psMillis(a);
  const std::string& format = s.format;
  if (format == "AC-3") {
    w.text("Format/Info", mapMatroskaFormatInfo("AC-3"));
    w.same("Format_Commercial_IfAny", "Commercial name", ac3CommercialName(format, false));
    w.same("MuxingMode", "Muxing mode", "DVD-Video");
  } else if (format == "PCM") {
    w.same("MuxingMode", "Muxing mode", "DVD-Video");
  } else if (s.audioProfile != "LC") {
    w.text("Format/Info", mapMatroskaFormatInfo(format));
  }
  if (s.audioProfile == "LC") {
    w.text("Format/Info", std::string(aacFormatInfo(s.audioProfile)));
    const std::string version(aacFormatVersion(s.audioMPEGVersion));
    w.fill("Format_Version", extractVersionNumber(version), "Format version", version);
    w.same("MuxingMode", "Muxing mode", std::string(kAACMuxingADTS));
    if (s.audioObject > 0) w.same("CodecID", "Codec ID", psDec(s.audioObject));
  }
  if (a > 0) w.duration(a);
  if (format == "PCM" && s.hasAudioInfo) {
    // 48000 Hz with two channels of 16 bits make 1,536,000 bit/s, so 10 s take 1,920,000 bytes.
    const int64_t p = psRound(s.audioRate * double(s.audioChannels) * double(s.pcmBitDepth));
    w.same("BitRate_Mode", "Bit rate mode", "Constant");
    w.fill("BitRate", psDec(p), "Bit rate", formatBitrate(double(p)));
    w.fill("Channels", psDec(int64_t(s.audioChannels)), "Channel(s)", formatChannels(s.audioChannels));
    w.fill("SamplingRate", psDec(static_cast<int64_t>(s.audioRate)), "Sampling rate", formatSampleRate(s.audioRate));
    w.fill("BitDepth", psDec(s.pcmBitDepth), "Bit depth", Sprintf("%d bits", s.pcmBitDepth));
    w.b.DirectStructured("Format_Settings_Endianness", "Big");
    w.b.DirectStructured("Format_Settings_Sign", "Signed");
    if (a > 0) {
      w.facts.Set("SamplingCount", psDec(psRound(ar * s.audioRate)));
      const int64_t size = psRound(ar * double(p) * 0.125);
      w.facts.Set("StreamSize", psDec(size));
      w.text("Stream size", formatStreamSize(size, r.fileSize));
    }
  } else if (s.hasAC3) {
    ac3AudioStream(r, w, s, a, ar);
  } else if (s.audioRate > 0 && format == "MPEG Audio" && s.mpegAudioLayer != 0) {
    mpegAudioStream(r, w, s, a);
  } else if (s.audioRate > 0) {
    otherAudioStream(r, w, s, a);
  }
  if (s.pts.ok) {
    w.facts.Set("Delay", Sprintf("%.9f", double(s.pts.first) / kPSClock));
    w.facts.Set("Delay_Source", "Container");
    if (r.p.videoPTS.ok) {
      // Both starts are rounded to milliseconds before the subtraction, so the result is a whole
      // number of milliseconds; textStream subtracts first.
      const int64_t own = psRound(1000 * double(s.pts.first) / kPSClock);
      const int64_t video = psRound(1000 * double(r.p.videoPTS.first) / kPSClock);
      w.facts.Set("Video_Delay", Sprintf("%.3f", double(own - video) / 1000));
    }
  }
}

void textStream(psRun& r, psWork& w, const psStream& s) {
  if (s.format == "RLE") {
    w.text("Format/Info", "Run-length encoding");
    w.same("MuxingMode", "Muxing mode", "DVD-Video");
  }
  // The format and muxing lines above stay in place even for a stream without time stamps.
  if (!s.pts.ok) return;
  // Runs from the first to the last time stamp, so a single subtitle has no duration and gets no
  // line.
  const double d = double(psTickSpan(s.pts.first, s.pts.last)) / kPSClock;
  if (d > 0) {
    w.duration(d);
    w.facts.Set("Duration", Sprintf("%.3f", d));
  }
  if (const psDelay delay = delayRelativeToVideoMs(s.pts, r.refFrameRate, r.p.videoPTS, r.refIsH264); delay.ok) {
    if (const int64_t ms = psRound(delay.ms); ms != 0) w.text("Delay relative to video", formatDelayMs(ms));
  }
  w.facts.Set("Delay", Sprintf("%.9f", double(s.pts.first) / kPSClock));
  w.facts.Set("Delay_Source", "Container");
  if (r.p.videoPTS.ok) {
    double v = (double(s.pts.first) - double(r.p.videoPTS.first)) / kPSClock;
    // In a VOB a negative offset is taken down to the next millisecond: -0.0104 becomes -0.011,
    // where plain formatting would give -0.010.
    if (r.o.vob && v < 0) v = std::floor(v * 1000) / 1000;
    w.facts.Set("Video_Delay", Sprintf("%.3f", v));
  }
}

// Constant, Variable or empty over the streams that carry a mode.
std::string overallBitRateMode(psRun& r) {
  bool any = false;
  bool allConstant = true;
  for (uint16_t key : r.p.streamOrder) {
    auto it = r.p.streams.find(key);
    if (it == r.p.streams.end()) continue;
    const psStream& s = it->second;
    std::string mode;
    if (s.kind == "Audio") {
      if (s.hasAC3 || (s.mpegAudioBitrateMin > 0 && s.mpegAudioBitrateMin == s.mpegAudioBitrateMax)) {
        mode = "Constant";
      } else if (s.audioRate > 0) {
        mode = "Variable";
      }
    } else if (s.kind == "Video" && !s.videoIsH264) {
      mpeg2VideoParser* vp = r.p.videoParser(key);
      if (vp == nullptr) continue;
      const mpeg2VideoInfo info = vp->finalize();
      // The mode settled in the stream loop comes first; the parser's own fills in when the loop
      // stored none.
      mode = !s.videoBitRateMode.empty() ? s.videoBitRateMode : info.BitRateMode;
      // A stream timed by its GOP alone, with no time stamp span, counts as constant.
      if (ptsDurationPS(s.pts, r.o) == 0 && info.FrameRate > 0 && (info.GOPLength > 0 || info.GOPLengthFirst > 0))
        mode = "Constant";
    }
    if (mode.empty()) continue;
    any = true;
    allConstant = allConstant && mode == "Constant";
  }
  if (!any) return {};
  // One stream that is not constant makes the whole file variable; streams without a mode have no
  // say.
  return allConstant ? "Constant" : "Variable";
}

// The container's video span with its frame and audio corrections.
double containerVideoSpan(psRun& r) {
  double g = ptsDurationPS(r.p.videoPTS, r.o);
  // Zero tells containerDuration to rely on the streams instead.
  if (g <= 0) return 0;
  if (r.refFrameRate > 0) g += 1 / r.refFrameRate;
  const double tolerance = r.refFrameRate > 0 ? 1 / r.refFrameRate : 0.05;
  // The same audio rule as in mpegVideoDurationOf, so container and video stream agree on when the
  // audio end takes over.
  if (r.refAudioDuration > 0 && r.audioEnd > 0 && std::abs(r.audioEnd - g) > tolerance) {
    g = r.audioEnd;
    if (r.p.videoPTS.resets > 0 && r.refFrameRate > 0) g += 1 / (10 * r.refFrameRate);
  }
  return g;
}

// The longest of the video span and the streams other than menus. A video's derived duration
// stands in only where its time stamps give nothing.
double containerDuration(psRun& r, double g) {
  double m = 0;
  bool derivedUsed = false;
  for (const auto& [key, s] : r.p.streams) {
    if (s.kind == "Menu") continue;
    double d = s.kind == "Audio" ? audioDurationPS(&s, r.o) : ptsDurationPS(s.pts, r.o);
    if (s.kind == "Video" && s.derivedDuration > 0 && d <= 0) {
      d = s.derivedDuration;
      derivedUsed = true;
    }
    m = std::max(m, d);
  }
  double out = std::max(g, m);
  if (out > 0) {
    // Rounded to milliseconds only if the result rests on a derived duration and no time stamps
    // span any time.
    if (derivedUsed && ptsDurationPS(r.p.anyPTS, r.o) == 0 && ptsDurationPS(r.p.videoPTS, r.o) == 0)
      out = psMillis(out);
    return out;
  }
  // Last resort: the span over all time stamps.
  const double any = ptsDurationPS(r.p.anyPTS, r.o);
  return any > 0 ? any : 0;
}

void insertCaptionStream(psRun& r, double g, std::vector<Stream>& out) {
  if (r.captionSource == nullptr) return;
  const double start = r.p.videoPTS.ok ? double(r.p.videoPTS.min) / kPSClock : 0;
  double duration = g;
  if (r.o.vob && r.p.videoPTS.resets > 0 && r.refFrameRate > 0) {
    // Takes two frames off the video span after a restart in a VOB, 0.08 s at 25 fps, and keeps g
    // if nothing would remain.
    if (const double t = ptsDurationPS(r.p.videoPTS, r.o) - 2 / r.refFrameRate; t > 0) duration = t;
  }
  std::optional<Stream> cc = buildCCTextStream(r.captionSource, start, duration, r.refFrameRate);
  if (!cc) return;
  // Behind the last Audio stream, else behind the last Video stream, else at the end.
  size_t at = out.size();
  for (std::string_view kind : {std::string_view("Audio"), std::string_view("Video")}) {
    auto last = std::find_if(out.rbegin(), out.rend(), [&](const Stream& s) { return s.Kind == kind; });
    if (last != out.rend()) {
      // The distance from a reverse iterator to rend() is the index just behind its element: with
      // the last Audio at index 1 of 3 this gives 2, so the captions land right after it.
      at = static_cast<size_t>(out.rend() - last);
      break;
    }
  }
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::move(*cc));
}

}  // namespace

// Variable when the commonest GOP length makes up less than 90 percent. 80 GOPs of 15 and 20 of 12
// qualify; 95 and 5 do not. A single length or an empty map never does.
bool dvdMPEG2GOPIsVariable(const std::map<int, int>& counts) {
  if (counts.size() < 2) return false;
  int64_t sum = 0;
  int64_t largest = 0;
  for (const auto& [length, count] : counts) {
    sum += count;
    largest = std::max<int64_t>(largest, count);
  }
  return sum > 0 && double(largest) / double(sum) < 0.9;
}

psParseResult finalizeMPEGPS(psStreamParser& p, int64_t fileSize, const mpegPSOptions& o) {
  // Sorted in place, because the choice of reference streams in prepareRun and the order of the
  // report both follow it.
  std::sort(p.streamOrder.begin(), p.streamOrder.end());
  psRun r{p, fileSize, o};
  prepareRun(r);
  psParseResult out;
  out.found = true;
  for (uint16_t key : p.streamOrder) {
    auto it = p.streams.find(key);
    if (it == p.streams.end()) continue;
    psStream& s = it->second;
    const bool menu = s.kind == "Menu";
    const bool mpegVideo = s.kind == "Video" && !s.videoIsH264;
    psWork w;
    if (r.refIsMPEG1 && s.kind == "Audio") w.facts.Set("StreamOrder", "0");
    w.b = newCanonicalStreamBuilder(StreamKind(s.kind));
    if (s.firstPacketOrder >= 0 && !menu) w.facts.Set("FirstPacketOrder", psDec(s.firstPacketOrder));
    // A stream with a substream gets both numbers, as in "189-128". Set early because the ID line
    // below reads the fact back.
    if (!menu) w.facts.Set("ID", s.subID == kNoSubStream ? psDec(s.id) : Sprintf("%d-%d", int{s.id}, int{s.subID}));
    mpeg2VideoInfo info;
    int finalisedGOPLength = 0;
    if (mpegVideo) {
      if (mpeg2VideoParser* vp = p.videoParser(key)) {
        // Fills in a missing picture count from the parser; it has to happen before
        // mpegVideoStream, whose duration and frame count depend on it.
        if (s.videoFrameCount == 0 && vp->pictureCount > 0) s.videoFrameCount = vp->pictureCount;
        info = vp->finalize();
        // Saved before the variable GOP case below sets GOPLength to 0, as the duration step still
        // needs it.
        finalisedGOPLength = info.GOPLength;
        if (o.vob && (o.menuVOB || info.ScanType == "Progressive") && dvdMPEG2GOPIsVariable(vp->gopLengthCounts)) {
          info.GOPVariable = true;
          info.GOPLength = 0;
          // Drops everything up to the first " / ", so "a / b" becomes "b".
          if (const size_t at = info.MatrixData.find(" / "); !o.menuVOB && at != std::string::npos)
            info.MatrixData = info.MatrixData.substr(at + 3);
        }
      }
      // Video with no time stamp, size or frame rate has nothing to report and is left out of the
      // list.
      if (!s.pts.ok && info.Width == 0 && info.Height == 0 && info.FrameRate == 0 && info.FrameRateNumer == 0) continue;
    }
    if (s.kind == "Audio" && !s.pts.ok && !s.hasAC3 && !s.hasAudioInfo) continue;
    if (!menu) {
      w.text("ID", s.subID == kNoSubStream ? formatID(s.id) : formatIDPair(s.id, s.subID));
      // Relies on the ID line having just been added as the last field, so nothing may be written
      // between the two.
      w.b.Fill("ID", w.facts.Projection("ID"), "ID", w.fields.back().Value);
    }
    std::string name = s.format;
    if (s.kind == "Audio" && !s.audioProfile.empty()) name = "AAC " + s.audioProfile;
    if (!name.empty()) {
      const textPair split = splitAACFormat(name);
      w.fill("Format", split.First, "Format", name);
      w.b.DirectStructured("Format_AdditionalFeatures", split.Second);
    }
    if (mpegVideo) {
      mpegVideoStream(r, w, s, info, finalisedGOPLength);
      videoDelayFacts(w, s, &info);
    } else if (s.kind == "Video") {
      h264VideoStream(r, w, s);
      videoDelayFacts(w, s, nullptr);
    } else if (s.kind == "Audio") {
      audioStream(r, w, s);
    } else if (s.kind == "Text") {
      textStream(r, w, s);
    } else if (menu || s.kind == "Image" || s.kind == "General") {
      if (const double d = ptsDurationPS(s.pts, o); d > 0) w.duration(d);
    }
    canonicalStreamPolicy policy;
    // One menu stream anywhere in the file affects the order policy of all streams, which is why
    // menuSeen is settled before the loop.
    policy.SkipStreamOrder = r.menuSeen;
    Stream built = buildMPEGPSCanonicalSnapshot(&w.b, w.fields, &w.facts, w.extra ? &*w.extra : nullptr, policy);
    if (s.kind == "Video" && mpegVideo) {
      built.dvdMPEG2IntraDCFirst = info.IntraDCPrecisionFirst;
      built.dvdMPEG2IntraDCLast = info.IntraDCPrecisionLast;
      built.dvdMPEG2MaxBitRate = info.MaxBitRateKbps * 1000;
    }
    out.streams.push_back(std::move(built));
  }
  // Needs the modes stored during the loop, just as containerDuration below needs the derived
  // durations.
  out.info.OverallBitRateMode = overallBitRateMode(r);
  const double g = containerVideoSpan(r);
  out.info.DurationSeconds = containerDuration(r, g);
  // Runs after the totals, so the caption stream affects neither the duration nor the overall
  // mode.
  insertCaptionStream(r, g, out.streams);
  return out;
}

psParseResult ParseMPEGPSWithOptions(mediaFile& file, int64_t size, mpegPSOptions options) {
  psWindowedParse parsed = parseMPEGPSWindows(file, size, options);
  if (!parsed.found || !parsed.parser) return {};
  // Uses the options handed back by the window parser, not the caller's, since they describe how
  // the file was actually read. An unrecognised file has already returned an empty result.
  return finalizeMPEGPS(*parsed.parser, size, parsed.options);
}

}  // namespace pomex::darodirar::analyser::mpegps
