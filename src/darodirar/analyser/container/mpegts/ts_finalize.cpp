/*
 * Turns the counters, timestamps and codec headers gathered by one transport stream scan into a
 * finished report: a record for each stream, container totals and, where service data exist, a
 * menu record. ParseMPEGTS and ParseBDAV differ in packet size alone; both scan first and finalise
 * if the scan succeeds. A fresh streamWork for each stream passes through commonFacts, the video
 * or audio branch and finishStream, which hands its text lines and structured facts to the
 * canonical builder. Container duration and rates follow the streams, and the MPEG-2 bit rate
 * estimate then uses them to rewrite a video record already built.
 */
#include "darodirar/analyser/container/mpegts/ts_finalize.h"

#include <cmath>
#include <optional>
#include <string>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/aac_report.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/avc_report.h"
#include "darodirar/analyser/codec/dts_hd.h"
#include "darodirar/analyser/codec/dts_report.h"
#include "darodirar/analyser/codec/mpeg_audio_report.h"
#include "darodirar/analyser/codec/mpeg_video_report.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/codec/probe_writers.h"
#include "darodirar/analyser/codec/truehd_report.h"
#include "darodirar/analyser/codec/truehd_sync.h"
#include "darodirar/analyser/codec/vc1_report.h"
#include "darodirar/analyser/codec/video_colour_report.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/container/mpegts/ts_canonical.h"
#include "darodirar/analyser/container/mpegts/ts_captions.h"
#include "darodirar/analyser/container/mpegts/ts_consumers.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegts {

namespace {

// Above 64 MiB, 67108864 bytes, audioDuration counts the trailing AAC frames and cuts to whole
// milliseconds, and finalizeTSScan takes the container duration from size and rate.
constexpr int64_t kLargeFile = 64ll << 20;
constexpr double kPCRClock = 27000000.0;
constexpr double kPTSClock = 90000.0;
constexpr uint64_t kPCRAllowance = 13500;  // 0.5 ms per span

// std::llround takes halves away from zero, so 937.5 gives 938. Where a value must be cut or
// raised instead, the code calls floor or ceil itself.
int64_t rnd(double v) { return static_cast<int64_t>(std::llround(v)); }
std::string num(int64_t v) { return std::to_string(v); }
std::string f3(double v) { return Sprintf("%.3f", v); }

// The working values of one stream while it is finalised.
struct streamWork {
  // Text lines in the order of the calls that add them. Nothing here sorts them or drops
  // duplicates, so moving a call moves its line.
  std::vector<Field> fields;
  // Structured values by key. They are kept apart from the text lines because many values go to
  // one side alone, or are rounded differently on each.
  mpegTSStructuredFacts facts;
  std::optional<structuredNode> extra;
  // In seconds. videoBranch must store it before calling the MPEG-2 groups, which read it from
  // here.
  double duration = 0;
  // Whole frames, from duration times rate in videoBranch. It stays 0 for streams outside BDAV.
  int64_t bdavFrameCount = 0;
  // Appends and never replaces. An empty value adds no line, so callers can pass optional codec
  // texts without testing them.
  void text(std::string_view label, std::string_view value) {
    if (!value.empty()) fields.push_back({std::string(label), std::string(value)});
  }
  bool has(std::string_view label, std::string_view value) const {
    for (const Field& f : fields)
      if (f.Name == label && f.Value == value) return true;
    return false;
  }
  // An empty value adds no text line but is still passed to the structured side.
  void both(std::string_view label, std::string_view name, std::string_view value) {
    text(label, value);
    facts.Set(name, value);
  }
  // Replaces the whole node instead of adding to it, so a caller has to build its complete list of
  // pairs before the call.
  void extraOf(const std::vector<jsonKV>& kvs) { extra = structuredObjectFromKVs(kvs); }
  // A codec writer's fields: a label gives a text line, a key a structured value.
  void apply(const std::vector<videoReportField>& list) {
    for (const videoReportField& f : list) {
      if (!f.label.empty()) text(f.label, f.text);
      if (!f.key.empty()) facts.Set(f.key, f.value);
    }
  }
};

dtsFormatLabels dtsLabelsOf(const tsStream& s) {
  return dtsHDFormatLabels(
      {.hd = s.dtsHD, .xll = s.dtsHDXLL, .xbr = s.dtsHDXBR, .dtsX = s.dtsHDX, .imax = s.dtsHDIMAX});
}

// The colour values with their text lines: the codec's own lines leave them out in TS, all but
// an AVC colour range, which is not written twice.
void colourGroup(streamWork& w, const h264SPSInfo& sps) {
  for (const videoReportField& f : videoColourFields(videoColourOf(sps), {.textLines = true})) {
    w.facts.Set(f.key, f.value);
    // Label and value are compared together, so the same label with a different text is still
    // added as a second line.
    if (!f.label.empty() && !w.has(f.label, f.text)) w.text(f.label, f.text);
  }
}

// The ratio wins over the decimal rate, since 30000/1001 keeps 29.97003 where a decimal may be
// rounded. The result is 0 when neither is known, and callers test for that before they divide.
double mpeg2Rate(const mpeg2VideoInfo& m) {
  if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) return double(m.FrameRateNumer) / double(m.FrameRateDenom);
  return m.FrameRate > 0 ? m.FrameRate : 0;
}

// Needs w.duration above 0, because the bit rate line divides by it untested; videoBranch checks
// this before the call.
void mpeg2RateGroup(streamWork& w, const tsStream& s, const tsScanState& st) {
  const mpeg2VideoInfo& m = s.mpeg2Info;
  const double d = w.duration;
  std::vector<jsonKV> kvs;
  if (m.IntraDCPrecision > 0) {
    // A BDAV stream of at most 30 seconds reports the first precision if that is known. At 31
    // seconds, or outside BDAV, the other value is used.
    const int v = st.isBDAV && d <= 30 && m.IntraDCPrecisionFirst > 0 ? m.IntraDCPrecisionFirst : m.IntraDCPrecision;
    kvs.push_back({"intra_dc_precision", std::to_string(v)});
  }
  if (st.isBDAV) kvs.push_back({"format_identifier", "HDMV"});
  if (!kvs.empty()) w.extraOf(kvs);
  w.text("Bit rate mode", "Variable");
  addStreamBitrate(w.fields, 8.0 * double(s.bytes) / d);
  w.apply(mpegVideoBufferFields(m));
  for (const videoReportField& f : mpegVideoColourFields(m, false)) w.facts.Set(f.key, f.value);
  // BitRate divides by the duration in whole milliseconds, while the text line above uses it
  // unrounded, so the two can differ slightly. A duration under half a millisecond rounds to 0,
  // and the test then prevents a division by zero.
  const double r = double(rnd(d * 1000)) / 1000;
  if (r > 0) w.facts.Set("BitRate", num(rnd(8.0 * double(s.bytes) / r)));
  int64_t c = s.videoFrameCount;
  // A windowed scan has counted just the frames it read, so the count is estimated instead: 10.01
  // seconds at 30000/1001 give 300. A full scan keeps its counted frames.
  if (st.windowed && mpeg2Rate(m) > 0) c = rnd(d * mpeg2Rate(m));
  if (c > 0) w.facts.Set("FrameCount", num(c));
  w.apply(mpegVideoDropFrameFields(m));
}

// Called at the end of videoBranch so that these lines follow the size and aspect lines. A
// duration of 0 is allowed here and leaves out the bits per pixel line.
void mpeg2PictureGroup(streamWork& w, const tsStream& s, const tsScanState& st, int64_t size) {
  const mpeg2VideoInfo& m = s.mpeg2Info;
  if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) {
    w.text("Frame rate", formatFrameRateRatio(m.FrameRateNumer, m.FrameRateDenom));
  } else if (m.FrameRate > 0) {
    w.text("Frame rate", formatFrameRate(m.FrameRate));
  }
  mpegVideoPictureOptions picture;
  if (st.isBDAV || !mpegVideoCommercialName(m).empty()) picture.standard = mapMPEG2Standard(m.FrameRate);
  picture.standardPlace = mpegVideoPictureOptions::standardAt::beforeCompression;
  for (const videoReportField& f : mpegVideoPictureFields(m, picture)) w.text(f.label, f.text);
  if (w.duration > 0 && s.width != 0 && s.height != 0 && s.videoFrameRate > 0) {
    w.text("Bits/(Pixel*Frame)",
           formatBitsPerPixelFrame(s.width, s.height, 8.0 * double(s.bytes) / w.duration, s.videoFrameRate));
  }
  w.apply(mpegVideoTimeCodeFields(m, {.textOnly = true}));
  if (s.bytes > 0 && size > 0) w.text("Stream size", formatStreamSize(static_cast<int64_t>(s.bytes), size));
}

// Facts every stream gets, and its identity texts.
void commonFacts(streamWork& w, const tsStream& s, const tsScanState& st, size_t index) {
  // The type alone is enough to treat a BDAV stream as TrueHD, even if hasTrueHD was not set.
  // audioBranch and ac3Block repeat this test, and the three must stay alike or the name, duration
  // and codec facts of a stream would disagree.
  const bool bdavTrueHD = st.isBDAV && (s.hasTrueHD || s.streamType == 0x83);
  const bool bdavDep = st.isBDAV && s.format == "E-AC-3" && s.ac3.hasEAC3Dependent;
  w.facts.Set("ID", std::to_string(s.pid));
  w.facts.Set("StreamOrder", "0-" + std::to_string(index));
  // Counted bytes equal the stream size when the whole file was read; a windowed scan would give a
  // partial sum.
  if (!st.isBDAV && st.hasMPEG2Video && !st.windowed && s.bytes > 0 && (s.kind == "Video" || s.kind == "Audio")) {
    w.facts.Set("StreamSize", std::to_string(s.bytes));
  }
  if (s.programNumber != 0) w.facts.Set("MenuID", std::to_string(s.programNumber));
  // On BDAV a text stream gets a delay just for type 0x90 with a first timestamp above 0; other
  // streams need a valid PTS and no more. A first PTS of 126000 gives 1.400000000.
  if (s.pts.ok && (!st.isBDAV || s.kind != "Text" || (s.streamType == 0x90 && s.pts.first > 0))) {
    w.facts.Set("Delay", Sprintf("%.9f", double(s.pts.first) / kPTSClock));
    w.facts.Set("Delay_Source", "Container");
  }
  const ptsTracker& v = st.videoPTS;
  if (s.kind == "Audio" && v.ok && s.pts.ok) {
    double d = 0;
    // AC-3 rounds the difference, other audio subtracts two rounded times. With audio at 90040
    // ticks and video at 90060, AC-3 rounds -0.22 ms to 0.000, while the other way takes 1.000
    // minus 1.001 and gives -0.001.
    if (s.hasAC3) {
      const int64_t diff = static_cast<int64_t>(s.pts.first) - static_cast<int64_t>(v.first);
      d = double(rnd(double(diff) / kPTSClock * 1000)) / 1000;
    } else {
      d = std::nearbyint(double(s.pts.first) / 90) / 1000 - std::nearbyint(double(v.first) / 90) / 1000;
    }
    w.facts.Set("Video_Delay", f3(d));
  }
  if (s.kind == "Text" && v.ok && s.pts.ok && (!st.isBDAV || s.streamType == 0x90)) {
    const double d = double(rnd(double(s.pts.first) / kPTSClock * 1000)) / 1000 -
                     double(rnd(double(v.first) / kPTSClock * 1000)) / 1000;
    // A difference of zero is left out for text streams, whereas the audio case above writes
    // 0.000.
    if (d != 0) w.facts.Set("Video_Delay", f3(d));
  }
  if (st.isBDAV && s.kind == "Text" && s.pts.ok) {
    // After a PTS reset, last minus first no longer covers the stream, so the tracker's total is
    // used. A last value not above the first gives 0, which keeps the unsigned subtraction from
    // wrapping. The result is cut to milliseconds: 180050 ticks are 2000.56 ms and give 2.000.
    uint64_t ticks = s.pts.resets > 0           ? s.pts.durationTotalTicks()
                     : s.pts.last > s.pts.first ? s.pts.last - s.pts.first
                                                : 0;
    if (ticks > 0) w.facts.Set("Duration", f3(std::floor(double(ticks) / 90) / 1000));
  }
  // Stored size and BDAV video facts.
  if (s.kind == "Video" && s.height != 0) {
    w.apply(videoStoredSizeFields(s.width, s.height,
                                  {.width = s.hasH264SPS ? s.h264SPS.CodedWidth : 0,
                                   .height = s.storedHeight,
                                   .macroblocks = s.format == "AVC"}));
  }
  if (st.isBDAV && s.kind == "Video" && s.format == "AVC") {
    w.extraOf({{"format_identifier", "HDMV"}});
    // With an SPS the buffer limits come from the stream. Without one, fixed figures are chosen by
    // the audio found in the same file, TrueHD before DTS, so a file with both gets the TrueHD
    // figures.
    if (s.hasH264SPS) {
      w.apply(avcHRDFields(s.h264SPS));
      colourGroup(w, s.h264SPS);
    } else if (st.bdavHasTrueHD) {
      w.facts.Set("BitRate_Maximum", "38999808");
      w.facts.Set("BufferSize", "30000000 / 30000000");
    } else if (st.bdavHasDTS) {
      w.facts.Set("BitRate_Maximum", "35000000");
      w.facts.Set("BufferSize", "30000000");
    } else {
      w.facts.Set("BitRate_Maximum", "39959808");
      w.facts.Set("BufferSize", "30000000 / 30000000");
    }
  }
  if (s.kind == "Video" && s.format == "HEVC") {
    if (st.isBDAV) w.extraOf({{"format_identifier", "HDMV"}});
    if (s.hasHEVCSPS) colourGroup(w, s.hevcSPS);
    w.apply(hevcStreamFields(s.hevcHDR));
  }
  w.text("ID", formatStreamID(s.pid));
  if (s.programNumber != 0) w.text("Menu ID", formatID(s.programNumber));
  // The first matching case wins, so the TrueHD test must stay ahead of the E-AC-3 one. The new
  // name goes into a copy, because later steps still compare s.format with its original value. An
  // LC profile gives "AAC LC".
  std::string format = s.format;
  if (bdavTrueHD) {
    format = "MLP FBA";
  } else if (bdavDep) {
    format = "AC-3";
  } else if (st.isBDAV && s.format == "DTS" && s.dtsHD) {
    format = dtsLabelsOf(s).format;
  } else if (s.kind == "Audio" && ac3ObjectAudio(s.format, s.ac3)) {
    format = kAC3JOCFormat;
  } else if (s.kind == "Audio" && !s.audioProfile.empty()) {
    format = "AAC " + s.audioProfile;
  }
  w.text("Format", format);
  if (s.kind == "Video" && s.format == "MPEG Video" && st.hasMPEG2Video && s.hasMPEG2Info)
    w.apply(
        mpegVideoHeaderFields(s.mpeg2Info, {.dominantGOP = st.isBDAV, .textOnly = true, .structuredGOP = st.isBDAV}));
}

void videoBranch(streamWork& w, const tsStream& s, const tsScanState& st, int64_t size) {
  w.text("Format/Info", mapMatroskaFormatInfo(s.format));
  // commonFacts has already run, and for BDAV AVC it may have added colour lines, so codec lines
  // that repeat a label and value are skipped.
  if (s.hasVideoFields)
    for (const Field& f : s.videoFields)
      if (!w.has(f.Name, f.Value)) w.fields.push_back(f);
  if (s.format == "AVC" && !s.h264TimeCode.empty())
    w.both("Time code of first frame", "TimeCode_FirstFrame", s.h264TimeCode);
  if (s.streamType != 0) w.text("Codec ID", formatTSCodecID(s.streamType));
  if (s.format == "VC-1" && s.vc1Parsed) {
    w.apply(vc1SequenceFields(s));
    w.extraOf({{"format_identifier", "VC-1"}});
  }
  // BDAV streams had their colour group in commonFacts; the test keeps it from running a second
  // time.
  if (!st.isBDAV && s.format == "AVC" && s.hasH264SPS) colourGroup(w, s.h264SPS);

  const bool mpeg2 = st.hasMPEG2Video && s.format == "MPEG Video" && s.hasMPEG2Info;
  // The duration goes through a chain of corrections, each working on the result of the one
  // before: PTS span, presentation end, overall fallback, frame count, last frame, whole BDAV
  // frames. Their order matters, since a step moved past another could add the last frame twice or
  // undo a rounding.
  double d = ptsDuration(s.pts);
  bool endUsed = false;
  // With a caption descriptor the end of presentation replaces the last PTS when it lies after the
  // smallest one. endUsed then stops the windowed step below from adding one more frame.
  if (st.firstPMT.captionDescriptor && s.format == "MPEG Video" && s.pts.ok && s.pts.min < s.mpeg2PresentationEndPTS) {
    d = double(s.mpeg2PresentationEndPTS - s.pts.min) / kPTSClock;
    endUsed = true;
  }
  if (d == 0) d = st.overallPTSDuration;
  // When the whole file was read, the counted frames decide: 300 frames at 30000/1001 give 10.010
  // seconds. The count is made a double first, so the division does not truncate.
  if (!st.windowed && mpeg2 && s.videoFrameCount > 0) {
    const mpeg2VideoInfo& m = s.mpeg2Info;
    if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) {
      d = double(rnd(double(s.videoFrameCount) * m.FrameRateDenom / m.FrameRateNumer * 1000)) / 1000;
    } else if (m.FrameRate > 0) {
      d = double(rnd(double(s.videoFrameCount) / m.FrameRate * 1000)) / 1000;
    }
  }
  // A PTS span ends where the last frame starts, so one frame period is added: at 25 fps a span of
  // 9.96 seconds becomes 10.000.
  if (st.windowed && !endUsed && mpeg2 && d > 0) {
    if (double rate = mpeg2Rate(s.mpeg2Info); rate > 0) d = double(rnd((d + 1 / rate) * 1000)) / 1000;
  }
  // The same last frame for the other formats, without rounding. MPEG Video is excluded because
  // the steps above deal with it.
  if (d > 0 && s.videoFrameRate > 0 && s.format != "MPEG Video") d += 1 / s.videoFrameRate;
  if (st.isBDAV && d > 0 && s.videoFrameRate > 0) {
    // Brings the duration to a whole number of frames. At 25 fps, 10.01 seconds hold 250.25
    // frames, so n is 250 and d becomes 10.0. If the rate gives no usable ratio, d stays as it
    // was, though the frame count is kept.
    const int64_t n = rnd(s.videoFrameRate * d);
    w.bdavFrameCount = n;
    frameRateRatio r = rationalizeFrameRate(s.videoFrameRate);
    if (n > 0 && r.Num >= 1 && r.Den >= 1) d = double(n) * double(r.Den) / double(r.Num);
  }
  // The corrections must be complete here, because mpeg2RateGroup and mpeg2PictureGroup take the
  // duration from w and not as an argument.
  w.duration = d;
  // Outside BDAV the GOP pattern needs a full scan. BDAV accepts a windowed one, but the stream
  // must last at least 120 seconds.
  if ((st.isBDAV || !st.windowed) && s.format == "AVC" && s.h264GOPM > 0 && s.h264GOPN > 0 &&
      (!st.isBDAV || d >= 120)) {
    w.facts.Set("Format_Settings_GOP", Sprintf("M=%d, N=%d", s.h264GOPM, s.h264GOPN));
  }
  // Slices per picture, as the other containers report AVC's: the count most PES had.
  if (s.format == "AVC" && s.h264SliceCount > 1) w.facts.Set("Format_Settings_SliceCount", Sprintf("%d", s.h264SliceCount));
  if (d > 0) {
    addStreamDuration(w.fields, d);
    if (st.isBDAV) {
      double v = d;
      const double x = v * 1000;
      // HEVC of an hour or more is cut to whole milliseconds. Otherwise an exact half is cut, so
      // 10010.5 ms gives 10.010 however the binary form of 10.0105 would print; the rest is left
      // to the rounding in f3.
      if (s.format == "HEVC" && v >= 3600) {
        v = std::floor(x) / 1000;
      } else if (std::fabs(x - std::floor(x) - 0.5) < 1e-7) {
        v = std::floor(x) / 1000;
      }
      w.facts.Set("Duration", f3(v));
      if (w.bdavFrameCount > 0) {
        w.facts.Set("FrameCount", num(w.bdavFrameCount));
      } else if (s.videoFrameRate > 0) {
        w.facts.Set("FrameCount", num(rnd(s.videoFrameRate * d)));
      }
    } else if (st.hasMPEG2Video && s.format == "MPEG Video") {
      w.facts.Set("Duration", formatJSONSeconds(d));
    }
  }
  if (s.videoFrameRate > 0) {
    // MPEG Video is left out because the MPEG-2 groups below write its frame rate and count
    // themselves.
    if (!st.isBDAV && s.format != "MPEG Video") {
      w.text("Frame rate", formatFrameRate(s.videoFrameRate));
      if (d > 0) w.facts.Set("Duration", formatJSONSeconds(d));
      w.facts.Set("FrameRate", f3(s.videoFrameRate));
      frameRateRatio r = rationalizeFrameRate(s.videoFrameRate);
      if (r.Num > 0 && r.Den > 0) {
        w.facts.Set("FrameRate_Num", num(r.Num));
        w.facts.Set("FrameRate_Den", num(r.Den));
      }
      if (d > 0) w.facts.Set("FrameCount", num(rnd(d * s.videoFrameRate)));
    } else if (st.isBDAV) {
      w.text("Frame rate", formatFrameRateWithRatio(s.videoFrameRate));
    }
  }
  // The test on d guards the division in mpeg2RateGroup.
  if (mpeg2 && d > 0) mpeg2RateGroup(w, s, st);
  if (st.isBDAV && s.format == "AVC") w.text("Bit rate mode", "Variable");
  if (s.width != 0) w.text("Width", formatPixels(static_cast<int64_t>(s.width)));
  if (s.height != 0) w.text("Height", formatPixels(static_cast<int64_t>(s.height)));
  // MPEG video with a stated aspect uses it; otherwise the sample aspect scales the picture size,
  // and square samples are the last resort. For 1440x1080 with 4:3 samples the ratio is taken from
  // 5760 and 3240, which is 16:9.
  if (s.format == "MPEG Video" && s.hasMPEG2Info && !s.mpeg2Info.AspectRatio.empty()) {
    w.apply(mpegVideoAspectFields(s.mpeg2Info, s.width, s.height, {.textOnly = true}));
  } else if (h264SAR sar = tsStreamSampleAspect(s); sar.ok) {
    w.text("Display aspect ratio", formatAspectRatio(s.width * sar.width, s.height * sar.height));
  } else {
    w.text("Display aspect ratio", formatAspectRatio(s.width, s.height));
  }
  if (mpeg2) mpeg2PictureGroup(w, s, st, size);
}

ac3Container tsAC3Container(const tsScanState& st) { return st.isBDAV ? ac3Container::bluRay : ac3Container::mpegts; }

// The AC-3 and E-AC-3 facts of a stream whose frames were decoded.
void ac3Block(streamWork& w, const tsStream& s, const tsScanState& st, double d) {
  const bool bdavTrueHD = st.isBDAV && (s.hasTrueHD || s.streamType == 0x83);
  const bool bdavDep = st.isBDAV && s.format == "E-AC-3" && s.ac3.hasEAC3Dependent;
  const ac3Info& a = s.ac3;
  const ac3Container container = tsAC3Container(st);
  const ac3Names names = ac3NamesFor(container, s.format, a, bdavDep);
  w.facts.Set("Format_Settings_Endianness", "Big");
  w.facts.Set("Format_Settings_Mode", names.mode);
  // A stream treated as TrueHD is described as lossless with a variable rate, although the frame
  // data used for the rest of this block are AC-3.
  if (bdavTrueHD) {
    const trueHDAtmosPresentation atmos = s.hasTrueHDInfo ? trueHDAtmosOf(s.trueHD) : trueHDAtmosPresentation{};
    if (atmos.ok) w.facts.Set("Format_AdditionalFeatures", "AC-3 " + atmos.presentation);
    w.facts.Set("Format_Commercial_IfAny", trueHDCommercialName(atmos));
    w.facts.Set("MuxingMode", "Stream extension");
    w.facts.Set("BitRate_Mode", "VBR");
    w.facts.Set("Compression_Mode", "Lossless");
  } else if (s.format == "AC-3" || s.format == "E-AC-3") {
    w.facts.Set("Format_Commercial_IfAny", names.commercialName);
    if (names.objectAudio && st.isBDAV) {
      w.facts.Set("Format_Profile", "Blu-ray Disc");
      w.facts.Set("MuxingMode", "Stream extension");
    }
    if (bdavDep) {
      w.facts.Set("Format", names.format);
      w.facts.Set("Format_Profile", "Blu-ray Disc");
      w.facts.Set("Format_AdditionalFeatures", names.features);
      w.facts.Set("MuxingMode", "Stream extension");
    }
  }
  if (a.spf > 0) w.facts.Set("SamplesPerFrame", num(a.spf));
  const double dd = bdavTrueHD ? double(rnd(d * 1000)) / 1000 : d;
  // The rounded count is tested as well as the duration, so a tiny duration does not write a count
  // of 0. At 48000 Hz, 10.5 seconds give 504000 samples.
  if (a.sampleRate > 0 && d > 0 && rnd(dd * a.sampleRate) > 0)
    w.facts.Set("SamplingCount", num(rnd(dd * a.sampleRate)));
  w.facts.Set("ServiceKind", ac3ServiceKindCode(a.bsmod));
  ac3ExtraStats stats;
  stats.dialnorm = dialnormStats(s.ac3Stats);
  stats.compr = comprStats(s.ac3Stats);
  // Dynamic range statistics are withheld for one channel mode in each kind of container: acmod 2
  // outside BDAV and acmod 1 on BDAV. The same stats feed the text lines and the extra fields, so
  // both leave them out together.
  if ((!st.isBDAV && a.acmod != 2) || (st.isBDAV && a.acmod != 1)) stats.dynrng = dynrngStats(s.ac3Stats);
  for (const ac3TextLine& l : ac3TextLines(a, stats, ac3TextOptionsFor(container, s.format, a)))
    w.text(l.label, l.value);
  // audioSizeFacts has run by now and may have set a frame count from the nominal rate. The
  // counted frames fill in just where it did not.
  if (!st.windowed && !st.isBDAV && st.hasMPEG2Video && s.audioFrames > 0 && w.facts.Projection("FrameCount").empty()) {
    w.facts.Set("FrameCount", std::to_string(s.audioFrames));
  }
  if (bdavTrueHD) {
    // A fixed figure stands in when no TrueHD header was decoded or its maximum is 0.
    w.facts.Set("BitRate_Maximum", s.hasTrueHDInfo && s.trueHD.maxBitRate > 0 ? num(s.trueHD.maxBitRate) : "3822000");
  }
  // TrueHD pairs come first, then the AC-3 pairs, then the identifier. They are joined in one list
  // because extraOf would discard the pairs of an earlier call.
  std::vector<jsonKV> kvs;
  if (bdavTrueHD && s.hasTrueHDInfo) kvs = trueHDAtmosExtraFields(trueHDAtmosOf(s.trueHD));
  const std::vector<jsonKV> ac3 = ac3ExtraFields(a, stats, ac3ExtraOptionsFor(container, s.format, a, bdavDep));
  kvs.insert(kvs.end(), ac3.begin(), ac3.end());
  kvs.push_back({"format_identifier", bdavDep ? "AC-3" : s.format});
  w.extraOf(kvs);
}

// MPEG audio through the codec's writer: every field a line, the channel mode a line only.
constexpr mpegAudioReportOptions kTSMPEGAudio{.modeValue = false};

// audioIdentity and codedAudioFields both ask this, so labels and signal values come from the same
// codec writer. Without a decoded first header the stream takes the general path.
bool statesMPEGAudio(const tsStream& s) { return s.format == "MPEG Audio" && s.hasMPEGAudioFirst; }

mpegAudioStreamInfo mpegAudioInfoOf(const tsStream& s) {
  const mp3HeaderInfo& h = s.mpegAudioFirst;
  return {.versionID = h.versionID,
          .layerID = h.layerID,
          .channelMode = h.channelMode,
          .channels = s.audioChannels,
          .sampleRate = s.audioRate,
          .constantBitRate = s.audioBitRateMode == "Constant",
          .bitRateKbps = s.audioBitRateKbps};
}

void applyTSFields(streamWork& w, const std::vector<videoReportField>& fields) {
  for (const videoReportField& f : fields) {
    if (!f.label.empty()) w.text(f.label, f.text);
    if (!f.key.empty()) w.facts.Set(f.key, f.value);
  }
}

// Muxing mode, format info and version, MPEG audio and JOC labels, and the codec id.
void audioIdentity(streamWork& w, const tsStream& s, const tsScanState& st, bool bdavTrueHD) {
  // The LATM case stands before the LC case, so an LC stream of type 0x11 gets its muxing mode
  // here but neither format info nor version.
  if (bdavTrueHD) {
    w.text("Muxing mode", "Stream extension");
  } else if (s.format == "AAC" && s.streamType == 0x11) {
    w.text("Muxing mode", kAACMuxingLATM);
  } else if (s.audioProfile == "LC") {
    w.text("Format/Info", aacFormatInfo(s.audioProfile));
    w.text("Format version", aacFormatVersion(s.audioMPEGVersion));
    w.text("Muxing mode", kAACMuxingADTS);
  } else {
    w.text("Format/Info", mapMatroskaFormatInfo(s.format));
  }
  if (statesMPEGAudio(s)) applyTSFields(w, mpegAudioIdentityFields(mpegAudioInfoOf(s), kTSMPEGAudio));
  if (ac3ObjectAudio(s.format, s.ac3)) {
    // A pair's core takes "Dep" from the AC-3 facts later.
    const ac3Names names = ac3NamesFor(tsAC3Container(st), s.format, s.ac3, false);
    // The general case above may have added a Format/Info line already; text would append a second
    // one beside it.
    setFieldValue(w.fields, "Format/Info", names.formatInfo);
    w.text("Commercial name", names.commercialName);
    if (st.isBDAV) {
      w.text("Format profile", "Blu-ray Disc");
      w.text("Muxing mode", "Stream extension");
    }
    w.facts.Set("Format_AdditionalFeatures", names.features);
  }
  if (s.streamType != 0) {
    std::string code = std::to_string(s.streamType);
    // DTS replaces the number of the stream type with a fixed code. For others the AAC object type
    // is appended: type 0x0F with object 2 gives "15-2", and type 0x11 with no known object gives
    // "17-2".
    if (s.format == "DTS") code = st.isBDAV && s.dtsHD ? "134" : "130";
    if (s.audioObject > 0) {
      code += "-" + std::to_string(s.audioObject);
    } else if (s.streamType == 0x11) {
      code += "-2";
    }
    w.text("Codec ID", code);
  }
}

// Seconds from the PTS span plus the last frame, else from the frame count; 0 when unknown.
double audioDuration(const tsStream& s, const tsScanState& st, int64_t size, bool bdavTrueHD) {
  // The PTS span stops at the start of the last timestamped audio, so the codec cases below add
  // what follows it. They need d above 0, because a missing span is handled later from the frame
  // count.
  double d = ptsDuration(s.pts);
  if (s.hasAC3 && !bdavTrueHD && !st.firstPMT.captionDescriptor && s.ac3.sampleRate > 0 && s.ac3.spf > 0 && d > 0) {
    d += s.ac3.spf / s.ac3.sampleRate;
  }
  if (s.format == "AAC" && s.audioRate > 0 && s.audioSpf > 0 && d > 0) {
    // In a large file several frames may follow the last PTS. With 1003 frames in all and 1000 at
    // that PTS, n is 3, and at 1024 samples and 48000 Hz this adds 0.064 seconds. Otherwise one
    // frame is assumed.
    uint64_t n = 1;
    if (size > kLargeFile && s.hasAudioFramesAtLastPTS && s.audioFramesAtLastPTS < s.audioFrames) {
      n = s.audioFrames - s.audioFramesAtLastPTS;
    }
    d += double(static_cast<uint64_t>(s.audioSpf) * n) / s.audioRate;
    if (size > kLargeFile) d = std::floor(d * 1000) / 1000;
  }
  if (s.format == "DTS" && !s.dtsHD && s.audioRate > 0 && s.audioSpf > 0 && d > 0)
    d += double(s.audioSpf) / s.audioRate;
  if (s.format == "MPEG Audio" && s.audioRate > 0 && s.audioSpf > 0 && d > 0) d += double(s.audioSpf) / s.audioRate;
  // Without a span the frame count gives the duration, unless the scan was windowed and the count
  // is partial. Integer division cuts to milliseconds: 1000 frames of 1152 samples at 44100 Hz
  // give 26122 ms, or 26.122 seconds.
  if (d <= 0 && !bdavTrueHD && !st.windowed) {
    if (s.hasAC3 && s.ac3.sampleRate > 0 && s.ac3.spf > 0 && s.audioFrames > 0) {
      // A rate between 0 and 1 passes the test above but becomes 0 as an integer, so it is tested
      // again before the division.
      if (uint64_t r = static_cast<uint64_t>(s.ac3.sampleRate); r > 0) {
        d = double(static_cast<uint64_t>(s.ac3.spf) * s.audioFrames * 1000 / r) / 1000;
      }
    } else if (s.audioRate > 0 && s.audioFrames > 0 && s.audioSpf > 0 && !(st.isBDAV && s.format == "DTS")) {
      if (uint64_t r = static_cast<uint64_t>(s.audioRate); r > 0) {
        d = double(s.audioFrames * static_cast<uint64_t>(s.audioSpf) * 1000 / r) / 1000;
      }
    }
  }
  // A BDAV DTS span below one second is not believed when the streams as a whole run longer than a
  // second; the overall duration replaces it.
  if (st.isBDAV && s.format == "DTS" && st.overallPTSDuration > 1 && d > 0 && d < 1) d = st.overallPTSDuration;
  // TrueHD adds no last frame above; its span is raised to the next whole millisecond instead.
  if (bdavTrueHD && d > 0) d = std::ceil(d * 1000) / 1000;
  return d;
}

// The stream size the nominal bit rate gives over d seconds, in bytes.
int64_t audioNominalBytes(const tsStream& s, double d) {
  // The duration is rounded to milliseconds first, and 8000 turns bits and milliseconds into bytes
  // and seconds. At 448 kbit/s, 10 seconds give 448000 * 10000 / 8000 = 560000 bytes.
  return rnd(double(s.audioBitRateKbps) * 1000 * double(rnd(d * 1000)) / 8000);
}

// Stream size and frame count from the nominal bit rate and frame rate.
void audioSizeFacts(streamWork& w, const tsStream& s, const tsScanState& st, double d) {
  const int64_t ms = rnd(d * 1000);
  const int64_t ssz = audioNominalBytes(s, d);
  const bool aac = s.format.starts_with("AAC");
  // BDAV DTS is left to bdavDTSFacts, which computes its own size and count. AAC gets a size but
  // no frame count. At 48000 Hz and 1536 samples a frame, 10 seconds hold 312.5 frames, written as
  // 313.
  if (st.isBDAV && d > 0 && s.audioBitRateKbps > 0 && s.format != "DTS") {
    if (ms > 0 && ssz > 0) w.facts.Set("StreamSize", num(ssz));
    if (s.audioRate > 0 && s.audioSpf > 0 && !aac)
      w.facts.Set("FrameCount", num(rnd(s.audioRate / double(s.audioSpf) * d)));
  } else if (!st.isBDAV && st.hasMPEG2Video && d > 0 && s.audioBitRateKbps > 0) {
    if (ms > 0 && ssz > 0) w.facts.Set("StreamSize", num(ssz));
    if (s.audioRate > 0 && s.audioSpf > 0) {
      if (!aac) w.facts.Set("FrameCount", num(rnd(s.audioRate / double(s.audioSpf) * d)));
    } else if (s.hasAC3 && s.ac3.sampleRate > 0 && s.ac3.spf > 0) {
      w.facts.Set("FrameCount", num(rnd(s.ac3.sampleRate / s.ac3.spf * d)));
    }
  }
}

// Blu-ray LPCM: every field follows from rate, channels and depth.
void bdavPCMFields(streamWork& w, const tsStream& s, double d) {
  // audioBranch calls this after checking that rate, channel count and bit depth are above 0, so
  // the products below are not zero for want of a header.
  w.extraOf({{"format_identifier", "HDMV"}});
  const double dms = d > 0 ? double(rnd(d * 1000)) / 1000 : 0;
  if (d > 0) w.facts.Set("Duration", f3(dms));
  const int64_t r = rnd(s.audioRate);
  const int64_t ch = static_cast<int64_t>(s.audioChannels);
  const int64_t b = r * ch * s.audioBitDepth;
  // The encoded rate counts an odd number of channels as the next even one. Three channels at
  // 48000 Hz and 24 bits give b = 3456000 but e = 4608000; an even count makes the two equal.
  const int64_t e = r * (ch % 2 == 1 ? ch + 1 : ch) * s.audioBitDepth;
  w.text("Bit rate mode", "Constant");
  w.text("Bit rate", formatBitrate(double(b)));
  w.text("Channel(s)", formatChannels(s.audioChannels));
  w.text("Channel layout", pcmVOBChannelLayout(s.pcmChanAssign));
  w.text("Sampling rate", formatSampleRate(s.audioRate));
  w.text("Bit depth", Sprintf("%d bits", s.audioBitDepth));
  w.facts.Set("ChannelPositions", pcmVOBChannelPositions(s.pcmChanAssign));
  w.facts.Set("Format_Settings_Endianness", "Big");
  w.facts.Set("Format_Settings_Sign", "Signed");
  w.facts.Set("MuxingMode", "Blu-ray");
  if (e > 0) w.facts.Set("BitRate_Encoded", num(e));
  // Sizes use the rounded duration, and 0.125 turns bits into bytes. In the three-channel case 10
  // seconds give 4320000 bytes of audio and 5760000 bytes encoded.
  if (dms > 0) {
    if (rnd(dms * s.audioRate) > 0) w.facts.Set("SamplingCount", num(rnd(dms * s.audioRate)));
    if (b > 0 && rnd(dms * double(b) * 0.125) > 0) w.facts.Set("StreamSize", num(rnd(dms * double(b) * 0.125)));
    if (e > 0 && rnd(double(e) * dms * 0.125) > 0) w.facts.Set("StreamSize_Encoded", num(rnd(double(e) * dms * 0.125)));
  }
}

// The channel count, layout and positions shown for a coded audio stream.
struct audioChannelSet {
  uint64_t count = 0;
  std::string layout;
  std::string positions;
};

audioChannelSet codedAudioChannels(const tsStream& s, const tsScanState& st, bool bdavTrueHD, bool bdavDTSHD) {
  // The count is settled first, then the layout is set from it and replaced by more specific
  // sources, so a later match overrides an earlier one. Without a channel map TrueHD is taken to
  // have at least 8 channels.
  uint64_t c = s.audioChannels;
  if (bdavTrueHD)
    c = s.hasTrueHDInfo && s.trueHD.channelMap != 0 ? static_cast<uint64_t>(trueHDChannels(s.trueHD.channelMap))
                                                    : std::max<uint64_t>(c, 8);
  // DTS on BDAV is limited to 6 channels unless it is DTS:X. bdavDTSFacts applies the same limit
  // to its Channels value, and the two have to change together.
  if (st.isBDAV && s.format == "DTS" && !s.dtsHDX) c = std::min<uint64_t>(c, 6);
  std::string layout = channelLayout(c);
  std::string positions;
  if (bdavTrueHD && s.hasTrueHDInfo && s.trueHD.channelMap != 0) layout = trueHDChannelLayout(s.trueHD.channelMap);
  if (!bdavTrueHD && s.format == "AC-3" && s.audioChannels == 6) layout = "L R C LFE Ls Rs";
  if (s.format == "E-AC-3" && !s.ac3.layout.empty()) layout = s.ac3.layout;
  if (st.isBDAV && s.format == "DTS" && c == 6) layout = "C L R Ls Rs LFE";
  if (bdavTrueHD) {
    positions = s.hasTrueHDInfo && s.trueHD.channelMap != 0 ? trueHDChannelPositions(s.trueHD.channelMap)
                                                            : channelPositionsFromCount(std::to_string(c));
  }
  if (bdavDTSHD) {
    // For DTS-HD the speaker mask decides layout and positions. Without a mask the layout set
    // above is cleared, so no layout line is written.
    if (s.hasDTSSpeakerMask) {
      dtsChannelTexts mask = dtsHDMaskChannels(s.dtsSpeakerMask, s.dtsHDX);
      layout = std::move(mask.layout);
      positions = std::move(mask.positions);
    } else {
      layout.clear();
    }
  }
  return audioChannelSet{c, std::move(layout), std::move(positions)};
}

// The maximum of the PMT's descriptor.
void maximumBitRateField(streamWork& w, const tsStream& s) {
  if (s.maximumBitRate <= 0) return;
  w.text("Maximum bit rate", formatBitrate(double(s.maximumBitRate)));
  w.facts.Set("BitRate_Maximum", num(s.maximumBitRate));
}

// MPEG audio's bit rate, channels, rates and compression are the codec's; the layout is the count's.
void mpegAudioSignal(streamWork& w, const tsStream& s) {
  applyTSFields(w, mpegAudioSignalFields(mpegAudioInfoOf(s), kTSMPEGAudio));
  maximumBitRateField(w, s);
  w.text("Channel layout", channelLayout(s.audioChannels));
}

// Bit rates, channels, sampling and frame rate and compression of a coded stream.
void codedAudioSignal(streamWork& w, const tsStream& s, const tsScanState& st, bool bdavTrueHD) {
  const bool bdavDTSHD = st.isBDAV && s.format == "DTS" && s.dtsHD;
  // These two kinds are reported as variable whatever mode was found. Other streams show their own
  // mode, or "Variable" when none is known.
  if (bdavTrueHD || bdavDTSHD) {
    w.text("Bit rate mode", "Variable");
    w.facts.Set("BitRate_Mode", "VBR");
  } else {
    w.text("Bit rate mode", s.audioBitRateMode.empty() ? "Variable" : s.audioBitRateMode);
  }
  if (s.audioBitRateKbps > 0) w.text("Bit rate", formatBitrate(double(s.audioBitRateKbps) * 1000));
  maximumBitRateField(w, s);
  const audioChannelSet ch = codedAudioChannels(s, st, bdavTrueHD, bdavDTSHD);
  w.text("Channel(s)", formatChannels(ch.count));
  w.text("Channel layout", ch.layout);
  if (bdavTrueHD) {
    w.facts.Set("ChannelLayout", ch.layout);
    w.facts.Set("ChannelPositions", ch.positions);
  } else if (s.format == "E-AC-3") {
    w.facts.Set("ChannelLayout", ch.layout);
    if (st.isBDAV && s.ac3.hasEAC3Dependent && ch.count == 8)
      w.facts.Set("ChannelPositions", "Front: L C R, Side: L R, Back: L R, LFE");
  } else if (st.isBDAV && s.format == "DTS") {
    w.facts.Set("ChannelLayout", ch.layout);
    // Positions from the speaker mask come first. The fixed text covers six channels without them,
    // and any other count is given an empty value.
    w.facts.Set("ChannelPositions", !ch.positions.empty() ? ch.positions
                                    : ch.count == 6       ? "Front: L C R, Side: L R, LFE"
                                                          : "");
  }
  w.text("Sampling rate", formatSampleRate(s.audioRate));
  // At 48000 Hz with 1536 samples this reads "31.250 FPS (1536 SPF)".
  if (s.audioSpf > 0) w.text("Frame rate", Sprintf("%.3f FPS (%d SPF)", s.audioRate / double(s.audioSpf), s.audioSpf));
  if (bdavDTSHD && s.audioBitDepth > 0) w.text("Bit depth", Sprintf("%d bits", s.audioBitDepth));
  // DTS-HD counts as lossless when its XLL extension was found; other DTS-HD falls to the lossy
  // case.
  if (bdavTrueHD || (bdavDTSHD && s.dtsHDXLL)) {
    w.both("Compression mode", "Compression_Mode", "Lossless");
  } else {
    w.text("Compression mode", "Lossy");
    if (st.isBDAV && s.format == "DTS") w.facts.Set("Compression_Mode", "Lossy");
  }
}

// The signal, delay and size of a coded stream.
void codedAudioFields(streamWork& w, const tsStream& s, const tsScanState& st, int64_t size, double d,
                      bool bdavTrueHD) {
  if (statesMPEGAudio(s) && !bdavTrueHD) {
    mpegAudioSignal(w, s);
  } else {
    codedAudioSignal(w, s, st, bdavTrueHD);
  }
  if (s.pts.ok && st.videoPTS.ok) {
    // Both values are cast before subtracting, because audio that starts before the video would
    // wrap an unsigned result. This line compares the smallest timestamps, whereas Video_Delay in
    // commonFacts compares the first ones, so the two may differ.
    const int64_t diff = static_cast<int64_t>(s.pts.min) - static_cast<int64_t>(st.videoPTS.min);
    w.text("Delay relative to video", Sprintf("%d ms", rnd(double(diff) * 1000 / kPTSClock)));
  }
  // Shares audioNominalBytes with audioSizeFacts, so the size shown rests on the same figure as
  // the structured one.
  const int64_t ssz = audioNominalBytes(s, d);
  if (d > 0 && s.audioBitRateKbps >= 1 && size > 0 && rnd(d * 1000) > 0 && ssz > 0)
    w.text("Stream size", formatStreamSize(ssz, size));
}

// The structured DTS facts of a Blu-ray stream.
void bdavDTSFacts(streamWork& w, const tsStream& s, double d) {
  w.facts.Set("Format_Settings_Mode", "16");
  w.facts.Set("Format_Settings_Endianness", "Big");
  if (s.dtsHD) {
    const dtsFormatLabels l = dtsLabelsOf(s);
    w.facts.Set("Format_Commercial_IfAny", l.commercial);
    w.facts.Set("Format_AdditionalFeatures", l.features);
    w.facts.Set("MuxingMode", "Stream extension");
    w.facts.Set("BitRate_Mode", "VBR");
  } else {
    w.facts.Set("BitRate_Mode", "CBR");
  }
  w.facts.Set("Channels", std::to_string(s.dtsHDX ? s.audioChannels : std::min<uint64_t>(s.audioChannels, 6)));
  // The counts below use the duration in whole milliseconds. With 512 samples a frame at 48000 Hz
  // the rate is 93.750, and 10 seconds give 937.5 frames, written as 938.
  const double dms = d > 0 ? double(rnd(d * 1000)) / 1000 : 0;
  if (s.audioSpf > 0) w.facts.Set("SamplesPerFrame", num(s.audioSpf));
  if (s.audioRate > 0) {
    w.facts.Set("SamplingRate", num(rnd(s.audioRate)));
    if (dms > 0 && rnd(dms * s.audioRate) > 0) w.facts.Set("SamplingCount", num(rnd(dms * s.audioRate)));
    if (s.audioSpf > 0) {
      const double fr = s.audioRate / double(s.audioSpf);
      w.facts.Set("FrameRate", f3(fr));
      if (dms > 0) w.facts.Set("FrameCount", num(rnd(dms * fr)));
    }
  }
  if (s.audioBitDepth > 0 && s.dtsHD) w.facts.Set("BitDepth", num(s.audioBitDepth));
  // A size from the nominal rate is given for plain DTS alone, since DTS-HD is reported as
  // variable. At 1509 kbit/s, 10 seconds give 1886250 bytes.
  if (!s.dtsHD && s.audioBitRateKbps > 0 && dms > 0) {
    if (int64_t v = rnd(dms * double(s.audioBitRateKbps) * 1000 * 0.125); v > 0) w.facts.Set("StreamSize", num(v));
  }
}

void audioBranch(streamWork& w, const tsStream& s, const tsScanState& st, int64_t size) {
  const bool bdavTrueHD = st.isBDAV && (s.hasTrueHD || s.streamType == 0x83);
  // Identity, duration, sizes, signal and codec facts follow in this order. The later steps need
  // d, and ac3Block looks for a frame count that audioSizeFacts may have set.
  audioIdentity(w, s, st, bdavTrueHD);
  const double d = audioDuration(s, st, size, bdavTrueHD);
  if (d > 0) {
    addStreamDuration(w.fields, d);
    w.facts.Set("Duration", formatJSONSeconds(d));
  }
  w.duration = d;
  audioSizeFacts(w, s, st, d);
  // PCM needs all three values, as its rate is their product. PCM without a bit depth falls
  // through to the coded path if rate and channels are known.
  if (st.isBDAV && s.format == "PCM" && s.audioRate > 0 && s.audioChannels > 0 && s.audioBitDepth > 0) {
    bdavPCMFields(w, s, d);
  } else if (s.audioRate > 0 && s.audioChannels > 0) {
    codedAudioFields(w, s, st, size, d, bdavTrueHD);
  }
  if (s.hasAC3) ac3Block(w, s, st, d);
  if (st.isBDAV && s.format == "DTS") bdavDTSFacts(w, s, d);
  // AAC reports no frame count; this removes one that an earlier step may have set.
  if (s.format.starts_with("AAC")) w.facts.Delete("FrameCount");
  if (!st.isBDAV && st.hasMPEG2Video && s.bytes > 0 && size > 0) {
    // codedAudioFields writes a size line just when the nominal rate is known. If none is there,
    // the counted bytes supply it, so the label does not appear twice.
    bool has = false;
    for (const Field& f : w.fields) has = has || f.Name == "Stream size";
    if (!has) w.text("Stream size", formatStreamSize(static_cast<int64_t>(s.bytes), size));
  }
}

Stream finishStream(streamWork& w, const tsStream& s, const tsScanState& st) {
  // Subtitles pass through neither branch, so their duration is set here, with the overall
  // duration as fallback when their own span is 0.
  if (!st.isBDAV && s.kind == "Text" && s.format == "DVB Subtitle") {
    double d = ptsDuration(s.pts);
    if (d == 0) d = st.overallPTSDuration;
    if (d > 0) w.facts.Set("Duration", f3(d));
  }
  if (!s.language.empty()) {
    w.text("Language", formatLanguage(s.language));
    w.facts.Set("Language", normalizeLanguageCode(s.language));
  }
  if (s.kind == "Text" && s.format == "DVB Subtitle" && !s.dvbSub.dvbSubRegionIDs.empty()) {
    const dvbSubtitleState& v = s.dvbSub;
    // The number of regions sets the length of the lists. The stream id and the first page id are
    // formatted with this same count, so that their entries can be matched to the regions by
    // position.
    const int n = static_cast<int>(v.dvbSubRegionIDs.size());
    std::vector<jsonKV> kvs{{"subtitle_stream_id", formatRepeatByte(v.dvbSubStreamID, n)}};
    if (!v.dvbSubPageIDs.empty()) kvs.push_back({"page_id", formatRepeatUint16(v.dvbSubPageIDs.front(), n)});
    kvs.push_back({"region_id", formatByteList(v.dvbSubRegionIDs)});
    kvs.push_back({"region_horizontal_address", formatUint16List(v.dvbSubRegionX)});
    kvs.push_back({"region_vertical_address", formatUint16List(v.dvbSubRegionY)});
    kvs.push_back({"region_width", formatUint16List(v.dvbSubRegionW)});
    kvs.push_back({"region_height", formatUint16List(v.dvbSubRegionH)});
    kvs.push_back({"region_depth", formatByteList(v.dvbSubRegionDepth)});
    w.extraOf(kvs);
  }
  // Video and audio wrote their codec id in their own branches; text streams have not had one yet.
  if (s.kind == "Text" && s.streamType != 0) w.text("Codec ID", formatTSCodecID(s.streamType));
  if (s.kind == "Video") {
    w.text("Writing library", s.writingLibrary);
    if (!s.encoding.empty()) {
      w.text("Encoding settings", s.encoding);
      // The nominal rate is read from the encoder settings text, for formats other than HEVC, and
      // is left out when no rate is found in it.
      if (s.format != "HEVC") {
        if (x264BitrateResult r = findX264Bitrate(s.encoding); r.Found)
          w.text("Nominal bit rate", formatBitrate(r.BitsPerSecond));
      }
    }
  }
  // The builder receives pointers into w, which the caller keeps alive for the whole call. A null
  // extra means that no step supplied one.
  return buildCanonicalMPEGTSStream(s.kind, &s, w.fields, &w.facts, w.extra ? &*w.extra : nullptr, st.isBDAV);
}

struct pcrRate {
  double rate = 0, lower = 0, upper = 0;
};
pcrRate pcrRates(const tsScanState& st, int64_t size) {
  // n counts the usable spans, t sums their 27 MHz ticks and b their bytes. Summing over the PIDs
  // gives each span weight by its length.
  uint64_t n = 0, t = 0;
  int64_t b = 0;
  for (const auto& [pid, sp] : st.pcrSpans) {
    // Spans that run backwards in time or position are dropped, which also keeps the unsigned tick
    // difference from wrapping.
    if (!sp.ok || sp.startPCR >= sp.endPCR || sp.startOffset >= sp.endOffset) continue;
    ++n;
    t += sp.endPCR - sp.startPCR;
    b += sp.endOffset - sp.startOffset;
  }
  pcrRate out;
  // With nothing usable the three rates stay 0, and callers test rate before relying on them.
  if (n < 1 || t < 1 || b < 1 || size < 1) return out;
  // 216000000 is 27000000 times 8, so bytes over this quotient are bits per second: 1000000 bytes
  // in 27000000 ticks give 8000000.
  out.rate = double(b) / (double(t) / 216000000.0);
  // The bounds allow one byte and 13500 ticks of error for each span. For one span of 1000000
  // bytes in one second, lower is 999999 * 8 / 1.0005, about 7995994, and upper is 1000001 * 8 /
  // 0.9995, about 8004010.
  const double lowDur = (double(t) + double(kPCRAllowance * n)) / kPCRClock;
  if (b - int64_t(n) > 0 && lowDur > 0) out.lower = double(b - int64_t(n)) * 8 / lowDur;
  const double upDur = (double(t) - double(kPCRAllowance * n)) / kPCRClock;
  if (upDur > 0) out.upper = double(b + int64_t(n)) * 8 / upDur;
  return out;
}

void mpeg2BitRateFromOverall(std::vector<Stream>& streams, const tsScanState& st, const ContainerInfo& info,
                             const pcrRate& pr, int64_t size) {
  // The middle of the two bounds is preferred, with the measured rate as fallback. info must
  // already hold its rates and duration, so this runs after finalizeTSScan has filled them.
  const int64_t overall = rnd(info.OverallBitRateMin > 0 && info.OverallBitRateMax > 0
                                  ? (info.OverallBitRateMin + info.OverallBitRateMax) / 2
                                  : pr.rate);
  if (overall <= 0 || info.DurationSeconds < 1) return;
  int videos = 0;
  const tsStream* v = nullptr;
  double audio = 0;
  for (uint16_t pid : st.streamOrder) {
    const tsStream& s = st.streams.at(pid);
    if (s.kind == "Video") {
      ++videos;
      if (s.format == "MPEG Video") v = &s;
    } else if (s.kind == "Audio") {
      // One audio stream of unknown rate makes the remainder meaningless, so the estimate is given
      // up and the records stay as they are.
      if (s.audioBitRateKbps <= 0) return;
      audio += double(s.audioBitRateKbps) * 1000 / 0.96;
    }
  }
  // The remainder can be assigned to a video stream just when there is exactly one and it is MPEG
  // Video.
  if (videos != 1 || v == nullptr) return;
  // The video gets what is left after the audio and fixed allowances. With 10000000 overall and
  // one audio stream of 384 kbit/s, audio is 400000, and (9800000 - 400000) * 0.97 gives 9118000.
  // Results under 10000 are rejected.
  const double vr = (double(overall) * 0.98 - audio) * 0.97;
  if (vr < 10000 || rnd(vr) <= 0) return;
  const int64_t bitRate = rnd(vr);
  for (Stream& out : streams) {
    if (out.Kind != "Video" || canonicalSeedValue(out, "ID").value_or("") != std::to_string(v->pid)) continue;
    const double f = mpeg2Rate(v->mpeg2Info);
    const double fr3 = double(rnd(f * 1000)) / 1000;
    double ms = info.DurationSeconds * 1000;
    // The record's own frame count gives a closer duration than the container's. 300 frames at
    // 29.970 give about 10010 ms; without a usable count the container duration stands.
    if (std::optional<double> c = parseFloatValue(canonicalSeedValue(out, "FrameCount").value_or(""));
        c && *c > 0 && fr3 > 0) {
      ms = *c * 1000 / fr3;
    }
    // An unchanged ms means that no frame count was usable. A windowed scan then takes the video's
    // own PTS span plus one frame.
    if (st.windowed && ms == info.DurationSeconds * 1000) {
      if (double d = ptsDuration(v->pts); d > 0) ms = (f > 0 ? double(rnd((d + 1 / f) * 1000)) / 1000 : d) * 1000;
    }
    const int64_t ssz = rnd(ms / 1000 * vr / 8);
    if (ssz < 1) return;
    // The record is already built, so value and text line are replaced together to keep them in
    // agreement. The loop ends after the first matching PID.
    replaceMPEGTSCanonicalSnapshotField(&out, "BitRate", std::to_string(bitRate), "Bit rate",
                                        formatBitrate(double(bitRate)));
    replaceMPEGTSCanonicalSnapshotField(&out, "StreamSize", std::to_string(ssz), "Stream size",
                                        formatStreamSize(ssz, size));
    return;
  }
}

Stream menuStream(const tsScanState& st, const std::string& title, const std::string& rating) {
  std::vector<std::string> formats, languages, programs, kinds, positions;
  bool anyLanguage = false;
  int videoPos = 0, audioPos = 0;
  // The lists grow together, one entry for each video or audio stream, so that the same position
  // means the same stream in each. Other kinds are skipped before anything is added.
  for (uint16_t pid : st.streamOrder) {
    const tsStream& s = st.streams.at(pid);
    if (s.kind != "Video" && s.kind != "Audio") continue;
    formats.push_back(s.format);
    const std::string l = normalizeLanguageCode(s.language);
    // A missing language still takes an empty place to keep the lists aligned. anyLanguage then
    // suppresses the line if no stream has one.
    languages.push_back(l);
    anyLanguage = anyLanguage || !l.empty();
    std::string entry = formatStreamID(pid) + " (" + s.format + ")";
    if (!l.empty()) entry += ", " + l;
    programs.push_back(entry);
    const bool video = s.kind == "Video";
    // Positions count from 0 within each kind. One video followed by two audio streams gives kinds
    // "1 / 2 / 2" and positions "0 / 0 / 1".
    kinds.emplace_back(video ? "1" : "2");
    positions.push_back(std::to_string(video ? videoPos++ : audioPos++));
  }
  std::vector<Field> fields{{"ID", formatID(st.firstPMTPID)}};
  if (st.firstProgramNumber != 0) fields.push_back({"Menu ID", formatID(st.firstProgramNumber)});
  if (!formats.empty()) fields.push_back({"Format", strings::Join(formats, " / ")});
  const double pcrDur = st.pcr.durationSeconds();
  if (pcrDur > 0) fields.push_back({"Duration", formatDuration(pcrDur)});
  if (!programs.empty()) fields.push_back({"List", strings::Join(programs, " / ")});
  if (!st.serviceName.empty()) fields.push_back({"Service name", st.serviceName});
  if (!st.serviceProvider.empty()) fields.push_back({"Service provider", st.serviceProvider});
  if (!st.serviceType.empty()) fields.push_back({"Service type", st.serviceType});
  if (!title.empty()) fields.push_back({"Title", title});
  if (anyLanguage) fields.push_back({"Language", strings::Join(languages, " / ")});
  if (!rating.empty()) fields.push_back({"Law rating", rating});
  if (st.firstPMT.maximumBitRate > 0) fields.push_back({"BitRate_Maximum", std::to_string(st.firstPMT.maximumBitRate)});
  mpegTSStructuredFacts facts;
  facts.Set("StreamOrder", "0");
  facts.Set("ID", std::to_string(st.firstPMTPID));
  if (st.firstProgramNumber != 0) facts.Set("MenuID", std::to_string(st.firstProgramNumber));
  if (pcrDur > 0) facts.Set("Duration", Sprintf("%.9f", pcrDur));
  // The smallest PCR in seconds: 27000000 ticks give 1.000000000.
  if (st.pcr.ok) facts.Set("Delay", Sprintf("%.9f", double(st.pcr.min) / kPCRClock));
  if (!kinds.empty()) {
    facts.Set("List_StreamKind", strings::Join(kinds, " / "));
    facts.Set("List_StreamPos", strings::Join(positions, " / "));
  }
  facts.Set("Title", title);
  if (anyLanguage) facts.Set("Language", strings::Join(languages, " / "));
  facts.Set("LawRating", rating);
  std::optional<structuredNode> extra;
  // The section values are written just when a PMT section length was recorded, so the
  // descriptor's maximum rate reaches the extra node under that condition too.
  if (st.menuSectionLength >= 1) {
    std::vector<jsonKV> kvs;
    if (st.firstPMT.maximumBitRate > 0) kvs.push_back({"BitRate_Maximum", std::to_string(st.firstPMT.maximumBitRate)});
    kvs.push_back({"pointer_field", std::to_string(st.menuPointerField)});
    kvs.push_back({"section_length", std::to_string(st.menuSectionLength)});
    extra = structuredObjectFromKVs(kvs);
  }
  return buildCanonicalMPEGTSStream("Menu", nullptr, fields, &facts, extra ? &*extra : nullptr, false);
}

}  // namespace

tsParseResult finalizeTSScan(const tsScanState& st, int64_t size) {
  tsParseResult out;
  out.ok = true;
  out.resyncs = st.resyncs;
  out.resyncSkippedBytes = st.resyncSkippedBytes;
  out.firstSyncLoss = st.firstSyncLoss;
  for (size_t i = 0; i < st.streamOrder.size(); ++i) {
    // at throws for a PID that is not in the map, so each entry of streamOrder must have its
    // stream.
    const tsStream& s = st.streams.at(st.streamOrder[i]);
    streamWork w;
    commonFacts(w, s, st, i);
    if (s.kind == "Video") videoBranch(w, s, st, size);
    if (s.kind == "Audio") audioBranch(w, s, st, size);
    out.streams.push_back(finishStream(w, s, st));
  }
  // Caption records are appended after the real streams, which keeps StreamOrder in step with
  // streamOrder. It has to happen before the rating search below, which looks for them in
  // out.streams.
  if (!st.isBDAV && st.hasMPEG2Video) {
    for (uint16_t pid : st.streamOrder) {
      const tsStream& s = st.streams.at(pid);
      if (s.kind == "Video" && s.format == "MPEG Video") appendTSCaptionStreams(out.streams, s);
    }
  }
  const pcrRate pr = pcrRates(st, size);
  ContainerInfo& info = out.info;
  if (pr.rate > 0) {
    info.OverallBitRateMin = pr.lower;
    info.OverallBitRateMax = pr.upper;
  }
  // Sources are tried from best to weakest: PCR span, overall PTS, the PTS of any stream, and last
  // the file size over the measured rate.
  double d = st.pcr.durationSeconds();
  if (d <= 0) d = st.overallPTSDuration;
  if (d <= 0) d = ptsDuration(st.anyPTS);
  if (d <= 0 && pr.rate > 0 && size > 0) d = double(size) * 8 / pr.rate;
  // For BDAV and large files, size over rate replaces even a valid PCR span: 100000000 bytes at
  // 8000000 bit/s give 100 seconds.
  if (pr.rate > 0 && size >= 1 && (st.isBDAV || size > kLargeFile)) d = double(size) * 8 / pr.rate;
  info.DurationSeconds = d;
  info.OverallBitRateMode = "Variable";
  if (size > 0 && st.packetSize > 0) {
    // Packets the file can hold after the bytes before the first sync; a negative number becomes
    // 0.
    const int64_t p = std::max<int64_t>((size - st.syncOffset) / st.packetSize, 0);
    if (st.isBDAV) {
      int64_t sum = 0;
      for (uint16_t pid : st.streamOrder) {
        const tsStream& s = st.streams.at(pid);
        if (s.kind != "Video" && s.kind != "Audio") continue;
        if (auto it = st.payloadBytes.find(pid); it != st.payloadBytes.end()) sum += it->second;
      }
      // A windowed scan saw part of the packets, so the payload is scaled up to the whole file.
      // 1000000 bytes from 10000 packets in a file of 50000 become 5000000.
      if (st.windowed && st.syncedPackets > 0 && p > 0) {
        sum = static_cast<int64_t>(std::ceil(double(sum) * double(p) / double(st.syncedPackets)));
      }
      // The payload is held between 0 and the file size, so rounding up in the scaling cannot make
      // the overhead negative.
      const int64_t overhead = size - std::min(size, std::max<int64_t>(sum, 0));
      if (overhead > 0) info.OverheadBytes = overhead;
    } else if (st.syncedPackets > 0 || p > 0) {
      // Outside BDAV the overhead is the 4 header bytes of each packet plus the table bytes: 1000
      // packets give 4000 and psiBytes.
      if (const int64_t x = p * 4; x > 0) info.OverheadBytes = x + st.psiBytes;
    }
  }
  // Duration and rate bounds are in info by now, and the video record it may change is already in
  // out.streams.
  if (!st.isBDAV && st.hasMPEG2Video) mpeg2BitRateFromOverall(out.streams, st, info, pr, size);
  // The transport stream id names the file, or the first program number when that id is 0.
  const uint16_t id = st.transportStreamID != 0 ? st.transportStreamID : st.firstProgramNumber;
  if (id != 0) out.general.push_back({"ID", formatID(id)});
  std::string rating, title;
  if (!st.isBDAV) {
    for (uint16_t pid : st.streamOrder) {
      const tsStream& s = st.streams.at(pid);
      if (s.kind != "Video") continue;
      if (hasTSCaptionStreamForPID(out.streams, pid) && hasValidCEA608(s)) {
        rating = s.xdsLawRating;
        title = s.xdsLastTitle;
      }
      // The search ends at the first video stream, whether or not it supplied a title and rating.
      break;
    }
  }
  if (!rating.empty()) out.general.push_back({"Law rating", rating});
  if (!title.empty()) out.general.push_back({"Title", title});
  // A menu record needs plain TS packets, a known PMT and a reason to show it: a service text or
  // an ATSC program. It comes last, after any caption records.
  if (st.packetSize == kTSPacketSize && st.firstPMTPID != 0 &&
      (!st.serviceName.empty() || !st.serviceProvider.empty() || !st.serviceType.empty() || st.firstPMT.atsc)) {
    out.streams.push_back(menuStream(st, title, rating));
  }
  return out;
}

tsParseResult parseMPEGTSWithPacketSize(mediaFile& file, int64_t size, int64_t packetSize, double parseSpeed) {
  tsScanState st;
  // A failed scan returns a default result, and the partly filled state is never finalised.
  if (!scanMPEGTS(file, size, packetSize, parseSpeed, st)) return {};
  return finalizeTSScan(st, size);
}

tsParseResult ParseMPEGTS(mediaFile& file, int64_t size, double parseSpeed) {
  return parseMPEGTSWithPacketSize(file, size, kTSPacketSize, parseSpeed);
}

tsParseResult ParseBDAV(mediaFile& file, int64_t size, double parseSpeed) {
  return parseMPEGTSWithPacketSize(file, size, kBDAVPacketSize, parseSpeed);
}

}  // namespace pomex::darodirar::analyser::mpegts
