/*
 * Corrects in place the streams measured in DVD VOBs. normalizeDVDVOBStreams and
 * normalizeDVDMenuVOBStreams run fixed sequences of small rules that pass results on through the
 * stream's own fields, so a rule moved earlier or later can miss a value that is not there yet or
 * is already gone. normalizeDVDConstantVideoClock and deriveDVDPSVideoBitRateAndSize stand outside
 * those sequences and work from a duration in seconds given by the caller. Duration read through
 * dvdCanonicalNumber is in milliseconds, while Delay is in seconds.
 */
#include "darodirar/analyser/container/dvd/dvd_normalize.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "darodirar/analyser/container/dvd/dvd_corrections.h"
#include "darodirar/analyser/container/dvd/dvd_merge.h"
#include "darodirar/analyser/container/dvd/dvd_values.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

namespace {

namespace dv = dvdvalues;

// Sub-picture delays further off the video than this are stray (seconds).
constexpr double kDVDSubpicMaxVideoDelay = 60;
// One millisecond, since the delays compared are in seconds.
constexpr double kDVDSubpicDelayTolerance = 0.001;
// Video shorter than this has no reliable field order (milliseconds).
constexpr double kDVDShortVideoMs = 3000;
// PCM audio runs this much longer than the video it carries (milliseconds).
constexpr double kDVDPCMVideoLeadMs = 7;
// The DVD mux limit, bits per second.
constexpr double kDVDMuxRate = 10080000;
// A derived video bit rate below this is not worth writing.
constexpr double kDVDMinVideoBitRate = 10000;

// Replaces whatever order was measured with "0" and lifts the skip flag along with it.
void showStreamOrder(Stream& s) {
  s.canonicalPolicy.SkipStreamOrder = false;
  dv::set(&s, "StreamOrder", "0");
}

// PAL colour names of the MPEG-2 sequence display extension as the DVD report spells them.
void mapPALColourNames(Stream* s) {
  // Key, the value it must hold now, and the replacement; other values stay. No replacement equals
  // the value sought under its own key, so a second run on the same stream, as from
  // deriveDVDPSVideoBitRateAndSize, changes nothing.
  const std::pair<std::string_view, std::pair<std::string_view, std::string_view>> names[] = {
      {"colour_primaries", {"BT.470 BG", "BT.601 PAL"}},
      {"transfer_characteristics", {"Gamma 2.8", "BT.470 System B/G"}},
      {"matrix_coefficients", {"BT.470 BG", "BT.470 System B/G"}},
  };
  for (const auto& [key, change] : names) {
    if (dv::text(*s, key) == change.first) dv::set(s, key, change.second);
  }
}

// Puts a rounded ratio back on the exact fraction before it is divided by the frame shape. For
// 720x576 a stored 1.333 would give 1.333 / 1.25 = 1.066, while 4/3 gives 1.067. Ratios 0.01 or
// more from both fractions pass unchanged.
double snapAspectRatio(double r) {
  constexpr double kFourThirds = 4.0 / 3.0;
  constexpr double kSixteenNinths = 16.0 / 9.0;
  if (std::fabs(r - 1.3333333333333333) < 0.01) return kFourThirds;
  if (std::fabs(r - 1.7777777777777777) < 0.01) return kSixteenNinths;
  return r;
}

// Two digits at a fixed offset; at must not lie beyond the end of code, or substr throws. Empty
// when they do not parse.
std::optional<int64_t> timeCodePart(std::string_view code, size_t at) { return parseDecimalInt(code.substr(at, 2)); }

// The delay the first frame's time code stands for, and the two-frame lead of a 59-second code.
void applyTimeCodeDelay(Stream* s, const std::string& code) {
  // Needs the eleven characters HH:MM:SS:FF that normalizeOneDVDVideo checks for; ';' here marks a
  // drop-frame code.
  const char separator = code[8];
  const std::optional<int64_t> hours = timeCodePart(code, 0);
  const std::optional<int64_t> minutes = timeCodePart(code, 3);
  const std::optional<int64_t> seconds = timeCodePart(code, 6);
  const std::optional<int64_t> frames = timeCodePart(code, 9);
  const double f = dvdCanonicalNumber("FrameRate", *s);
  const bool pulldown = dv::text(*s, "ScanOrder") == "2:3 Pulldown";
  if (hours && minutes && seconds && frames && f > 0) {
    double t = double(*frames) / f + double(*hours) * 3600 + double(*minutes) * 60 + double(*seconds);
    // Pulldown video starting on frame 0 at or past one hour counts one second less: 01:00:00:00
    // becomes 3599.000, not 3600.000.
    if (pulldown && *frames == 0 && t >= 3600) t -= 1;
    // Drop-frame codes round to the millisecond, the others round down. Frame 10 at 29.970 is
    // 333.667 ms, so 334 with ';' and 333 with ':'. The small addend keeps a product that lands
    // just under a whole millisecond from losing one.
    const int64_t ms = separator == ';' ? roundHalfAway(t * 1000) : int64_t(std::floor(t * 1000 + 0.000000001));
    dv::set(s, "Delay_Original", formatFixed(double(ms) / 1000, 3), "Original delay", formatDelayMs(ms));
  }
  const double delay = dvdCanonicalNumber("Delay", *s);
  // Takes two frames off the measured delay, at 25 frames per second 0.280 to 0.200. The result
  // goes back into the field it was read from, so a second run would take the lead off again.
  // Seconds that do not parse count as 0 and fail the test.
  if (separator == ':' && seconds.value_or(0) == 59 && frames.value_or(0) == 0 && f > 0 && delay > 0) {
    const double d = delay - 2 / f;
    dv::set(s, "Delay", formatFixed(d, 9), "Delay", formatDelayMs(roundHalfAway(d * 1000)));
  }
}

void normalizeOneDVDVideo(Stream* s) {
  const double width = dvdCanonicalNumber("Width", *s);
  const double height = dvdCanonicalNumber("Height", *s);
  const double dar = dvdCanonicalNumber("DisplayAspectRatio", *s);
  if (width > 0 && height > 0 && dar > 0) {
    // Display ratio over frame ratio; the check above keeps a zero height or width out of the
    // divisions.
    dv::set(s, "PixelAspectRatio", formatFixed(snapAspectRatio(dar) / (width / height), 3));
  }
  if (height == 480) {
    dv::set(s, "Standard", "NTSC", "Standard", "NTSC");
    const double rate = dvdCanonicalNumber("FrameRate", *s);
    // Film at 23.976 frames per second shown through 2:3 pulldown carries no Standard, so the NTSC
    // just written is taken back, along with one measured earlier.
    if (std::fabs(rate - 24000.0 / 1001.0) < 0.01 && dv::text(*s, "ScanOrder") == "2:3 Pulldown") {
      dv::remove(s, "Standard", "Standard");
    }
  }
  if (height == 576) {
    dv::set(s, "Standard", "PAL", "Standard", "PAL");
    mapPALColourNames(s);
  }
  // Interlaced video coded as whole frames defaults to bottom field first; a scan order already
  // present is kept.
  if (dv::text(*s, "ScanType") == "Interlaced" && dv::text(*s, "Format_Settings_PictureStructure") == "Frame" &&
      !dv::has(*s, "ScanOrder")) {
    dv::set(s, "ScanOrder", "BFF", "Scan order", "Bottom Field First");
  }
  const std::string gop = dv::text(*s, "Format_Settings_GOP");
  // "N=12" becomes "M=3, N=12" when B-frames are in use. The result no longer starts with "N=", so
  // the prefix cannot be added twice.
  if (gop.starts_with("N=") && dv::text(*s, "Format_Settings_BVOP") == "Yes") {
    const std::string withM = "M=3, " + gop;
    dv::set(s, "Format_Settings_GOP", withM, "Format settings, GOP", withM);
  }
  const std::string code = dv::text(*s, "TimeCode_FirstFrame");
  // The length and separator checks are what make the fixed offsets in applyTimeCodeDelay valid.
  if (code.size() == 11 && (code[8] == ':' || code[8] == ';')) applyTimeCodeDelay(s, code);
}

}  // namespace

bool hasDVDCaptionStream(const std::vector<Stream>& streams) {
  return std::any_of(streams.begin(), streams.end(),
                     [](const Stream& s) { return dv::isKind(s, "Text") && dv::hasFormat(s, "EIA-608"); });
}

// Sub-pictures and non-MPEG audio get order "0"; captions, other text and MPEG audio have theirs
// skipped. Video and other kinds are left as they are.
void applyDVDStreamOrderPolicy(Stream& s) {
  if (dv::isKind(s, "Text")) {
    if (dv::hasFormat(s, "RLE")) {
      showStreamOrder(s);
    } else {
      s.canonicalPolicy.SkipStreamOrder = true;
    }
  } else if (dv::isKind(s, "Audio")) {
    if (dv::hasFormat(s, "MPEG Audio")) {
      s.canonicalPolicy.SkipStreamOrder = true;
    } else {
      showStreamOrder(s);
    }
  }
}

void normalizeDVDVOBStreams(std::vector<Stream>& streams) {
  const bool captions = hasDVDCaptionStream(streams);
  for (Stream& s : streams) applyDVDStreamOrderPolicy(s);
  // Sorting precedes the text cleanup because that takes the first sub-picture in vector order as
  // its reference.
  sortDVDPayloadStreams(streams);
  cleanupDVDTextStreams(streams, true, captions);
  // Must precede suppressDVDShortVideoScan: the Standard and field-order rules read ScanType and
  // ScanOrder, which that step may remove.
  normalizeDVDVideoFields(streams);
  normalizeDVDPayloadDelay(streams);
  suppressDVDShortVideoScan(streams);
  expandDVDPrimaryAudioDuration(streams, false);
  clearDVDShortAudioTiming(streams);
  extendDVDShortAC3Frame(streams);
  // Lengthens the video only after the short-video test, which therefore judges the duration from
  // before this change.
  normalizeDVDPCMVideoClock(streams);
  // Last, so that fields added by the earlier steps are also put in order.
  markDVDProjectionOrder(streams);
}

void normalizeDVDMenuVOBStreams(std::vector<Stream>& streams) {
  // Facts of the menu's still pictures that describe the authoring rather than the video.
  const std::pair<std::string_view, std::string_view> menuVideoDrops[] = {
      {"Format_Settings_PictureStructure", "Format settings, Picture structure"},
      {"Delay_DropFrame", ""},
      {"Delay_Original", "Original delay"},
      {"Delay_Original_DropFrame", ""},
      {"Delay_Original_Source", ""},
      {"TimeCode_FirstFrame", "Time code of first frame"},
      {"TimeCode_Source", "Time code source"},
      {"Gop_OpenClosed", "GOP, Open/Closed"},
      {"Gop_OpenClosed_FirstFrame", "GOP, Open/Closed of first frame"},
      {"BitRate_Maximum", "Maximum bit rate"},
  };
  // The drops come before normalizeDVDVideoFields on purpose of order: without TimeCode_FirstFrame
  // it derives no delay from the time code, and without the picture structure it assumes no field
  // order.
  for (Stream& s : streams) {
    if (dv::isKind(s, "Audio")) {
      // Unlike in a title VOB, MPEG audio gets its order shown too.
      showStreamOrder(s);
    } else if (dv::isKind(s, "Video")) {
      for (const auto& [key, label] : menuVideoDrops) dv::remove(&s, key, label);
    } else if (dv::isKind(s, "Text")) {
      showStreamOrder(s);
      for (std::string_view key : {"Duration", "Delay", "Delay_Source", "Video_Delay"}) dv::remove(&s, key);
    }
  }
  normalizeDVDVideoFields(streams);
  suppressDVDShortVideoScan(streams);
  markDVDProjectionOrder(streams);
}

// Keeps sub-picture delays only where they can be relied on. The first RLE stream sets the
// reference, and later ones keep their delays only when they agree with it and no captions are
// present.
void cleanupDVDTextStreams(std::vector<Stream>& streams, bool removeDurations, bool eia608Present) {
  bool seenRLE = false;
  bool firstUsable = false;
  double firstDelay = 0;
  double firstVideoDelay = 0;
  for (Stream& s : streams) {
    if (!dv::isKind(s, "Text")) continue;
    if (dv::hasFormat(s, "EIA-608")) {
      dv::remove(&s, "Duration_Start2End", "Duration of the visible content");
      dv::remove(&s, "Duration_End", "End time");
      continue;
    }
    if (!dv::hasFormat(s, "RLE")) continue;
    if (removeDurations) dv::remove(&s, "Duration", "Duration");
    const std::optional<double> delay = dv::number(s, "Delay");
    const std::optional<double> videoDelay = dv::number(s, "Video_Delay");
    // Both delays must be there, and the offset from the video must be under a minute either way.
    const bool usable = delay && videoDelay && std::fabs(*videoDelay) < kDVDSubpicMaxVideoDelay;
    // First means first RLE stream, usable or not. If it is unusable, firstUsable stays false and
    // the later sub-pictures lose their delays too.
    const bool isFirst = !seenRLE;
    seenRLE = true;
    if (isFirst && usable) {
      firstUsable = true;
      firstDelay = *delay;
      firstVideoDelay = *videoDelay;
    }
    // With a first delay of 0.500, a second stream at 0.500 keeps its fields and one at 0.700
    // loses them. The three fields go together, so no source is left without its delay.
    const bool keep = usable && (isFirst || (!eia608Present && firstUsable &&
                                             std::fabs(*delay - firstDelay) <= kDVDSubpicDelayTolerance &&
                                             std::fabs(*videoDelay - firstVideoDelay) <= kDVDSubpicDelayTolerance));
    if (keep) continue;
    dv::remove(&s, "Delay");
    dv::remove(&s, "Delay_Source");
    dv::remove(&s, "Video_Delay");
  }
}

void normalizeDVDVideoFields(std::vector<Stream>& streams) {
  for (Stream& s : streams) {
    if (dv::isKind(s, "Video")) normalizeOneDVDVideo(&s);
  }
}

void suppressDVDShortVideoScan(std::vector<Stream>& streams) {
  for (Stream& s : streams) {
    if (!dv::isKind(s, "Video")) continue;
    const double duration = dvdCanonicalNumber("Duration", s);
    // 2999 ms loses the scan fields and 3000 ms keeps them; a duration that is not positive also
    // keeps them, as nothing shows the video to be short.
    if (!(duration > 0 && duration < kDVDShortVideoMs)) continue;
    dv::remove(&s, "ScanType", "Scan type");
    dv::remove(&s, "ScanOrder", "Scan order");
  }
}

// Sets the first video stream's clock from the first PCM stream. Without a PCM stream, a positive
// PCM duration or a video stream, nothing changes.
void normalizeDVDPCMVideoClock(std::vector<Stream>& streams) {
  const Stream* pcm = nullptr;
  for (const Stream& s : streams) {
    if (dv::isKind(s, "Audio") && dv::hasFormat(s, "PCM")) {
      pcm = &s;
      break;
    }
  }
  if (pcm == nullptr) return;
  const double d = dvdCanonicalNumber("Duration", *pcm);
  Stream* video = dv::first(streams, "Video");
  if (d <= 0 || video == nullptr) return;
  // PCM of 10000 ms gives video of 10007 ms, which at 25 frames per second is 250.175 and so 250
  // frames.
  const double ms = d + kDVDPCMVideoLeadMs;
  dv::setDurationMs(video, ms);
  const double rate = dvdCanonicalNumber("FrameRate", *video);
  if (rate > 0) dv::set(video, "FrameCount", std::to_string(roundHalfAway(ms / 1000 * rate)));
}

// Tests whether x seconds fits the measured duration of constant-rate video and, if so, rewrites
// FrameCount from it. A false result leaves the streams untouched.
bool normalizeDVDConstantVideoClock(std::vector<Stream>& streams, double x) {
  Stream* video = dv::first(streams, "Video");
  if (!(x > 0) || video == nullptr || !dv::isConstantRate(*video)) return false;
  const double d = dvdCanonicalNumber("Duration", *video) / 1000;
  // The allowed gap is 1 % of x but at least one second: 6 s for a 600 s program, 1 s for anything
  // up to 100 s. Comparing as !(d > 0) also turns away NaN.
  if (!(d > 0) || std::fabs(d - x) > std::max(1.0, 0.01 * x)) return false;
  const double rate = dvdCanonicalNumber("FrameRate", *video);
  // The durations agree, so x still stands; there is just no rate to count frames with.
  if (!(rate > 0)) return true;
  const int64_t n = roundHalfAway(x * rate);
  const int64_t count = dv::integer(*video, "FrameCount").value_or(0);
  // A count exactly one frame off is kept and x refused. For 600 s at 25, 14999 or 15001 stays,
  // while 14990 is replaced by 15000.
  if (count > 0 && (count - n == 1 || n - count == 1)) return false;
  dv::set(video, "FrameCount", std::to_string(n));
  return true;
}

// Treats the video as what remains of the title's bytes after the audio. It gives up without
// writing when that remainder cannot be assigned to one video stream.
void deriveDVDPSVideoBitRateAndSize(std::vector<Stream>& streams, int64_t payloadBytes, bool useIFODuration,
                                    double seconds) {
  if (payloadBytes < 1 || !(seconds > 0)) return;
  double audioSum = 0;
  Stream* video = nullptr;
  for (Stream& s : streams) {
    if (dv::isKind(s, "Audio")) {
      if (dv::has(s, "BitRate")) {
        const double rate = dv::number(s, "BitRate").value_or(0);
        // A rate that is present but not positive would count as silence and inflate the video's
        // share. Audio with neither a rate nor a FirstPacketOrder is passed over.
        if (!(rate > 0)) return;
        audioSum += rate;
      } else if (dv::has(s, "FirstPacketOrder")) {
        return;  // an audio stream of unknown rate: the remainder would be wrong
      }
    } else if (dv::isKind(s, "Video")) {
      // One remainder cannot be divided between two video streams.
      if (video != nullptr) return;
      video = &s;
    }
  }
  if (video == nullptr) return;
  const double bytes = double(payloadBytes);
  // Works out to 0.9801 of the total rate less the audio. 1,000,000,000 bytes in 2000 s is
  // 4,000,000 bit/s; with 448,000 of audio, v is 3,920,400 - 448,000 = 3,472,400.
  const double v = (double(roundHalfAway(8 * bytes / seconds)) * 0.99 - audioSum / 0.99) * 0.99;
  // Also catches a negative remainder, when the audio rates exceed the total.
  if (v < kDVDMinVideoBitRate) return;

  // Later choices override earlier ones: the measured duration, then frame count over rate, then
  // the caller's seconds when useIFODuration is set.
  double duration = dvdCanonicalNumber("Duration", *video) / 1000;
  const double count = dvdCanonicalNumber("FrameCount", *video);
  const double rate = dvdCanonicalNumber("FrameRate", *video);
  if (count > 0 && rate > 0) duration = count / rate;
  if (useIFODuration) duration = seconds;
  if (!(duration > 0)) return;
  // Bits to bytes: 3,472,400 bit/s over 2000 s gives 868,100,000 bytes.
  const int64_t size = roundHalfAway(duration * 0.125 * v);

  const bool constant = dv::isConstantRate(*video);
  // Constant-rate video keeps its declared BitRate, which is repeated here as the maximum.
  if (useIFODuration && constant && dvdCanonicalNumber("BitRate", *video) > 0) {
    const std::string declared = dv::text(*video, "BitRate");
    dv::set(video, "BitRate_Maximum", declared, "Maximum bit rate",
            formatBitrate(parseDecimalFloat(declared).value_or(0)));
    mapPALColourNames(video);
    if (video->dvdMPEG2IntraDCFirst > 0) {
      replaceCanonicalSeedObjectValues(video, "extra",
                                       {{"intra_dc_precision", std::to_string(video->dvdMPEG2IntraDCFirst)}});
    }
  }
  // Only video that is not constant-rate takes the derived rate; the stream size comes from v in
  // both cases.
  if (!constant) dv::set(video, "BitRate", std::to_string(roundHalfAway(v)), "Bit rate", formatBitrate(v));
  dv::set(video, "StreamSize", std::to_string(size), "Stream size", formatStreamSize(size, payloadBytes));
}

}  // namespace pomex::darodirar::analyser
