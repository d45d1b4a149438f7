/*
 * Adjusts the measured timing, sample counts and sizes of DVD streams in place, while the payload
 * duration is only computed and returned. The functions share no state: each takes the whole
 * stream list, picks streams by kind and leaves alone those that miss its conditions. Durations
 * are read in milliseconds, but Delay and Video_Delay in seconds. One function sees what an
 * earlier one wrote, so the order of calls matters: once the audio delays are cleared, for
 * instance, the two-frame lead can no longer be found.
 */
#include "darodirar/analyser/container/dvd/dvd_corrections.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/container/dvd/dvd_values.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

namespace {

namespace dv = dvdvalues;

// Audio measured shorter than this is a short stream for the timing rules (milliseconds).
constexpr double kDVDShortAudioMs = 60000;
// A delay beyond this on a short stream is a stray time stamp (seconds).
constexpr double kDVDStrayDelaySeconds = 1000;
// The title must be this much longer than the primary audio before the audio takes its length.
constexpr double kDVDPrimaryAudioRatio = 10;
// One AC-3 frame at 48 kHz.
constexpr int64_t kAC3FrameSamples = 1536;
// 1536 samples / 48000 Hz = 0.032 s; the two constants must change together.
constexpr double kAC3FrameMs = 32;
// Two frame durations match when closer than this (seconds).
constexpr double kDVDLeadTolerance = 0.002;

// Members for a stream's "extra" object, recording that its sample count and duration were taken
// from the title and not from the stream itself.
std::vector<structuredMember> generalDurationSources() {
  return {{"SamplingCount_Source", stringNode("General_Duration")},
          {"Duration_Source", stringNode("General_Duration")}};
}

bool isOnePicture(const Stream& s) { return dv::isKind(s, "Video") && dvdCanonicalNumber("FrameCount", s) == 1; }

}  // namespace

double dvdPayloadCanonicalDuration(const std::vector<Stream>& streams) {
  double best = 0;
  for (const Stream& s : streams) {
    const bool video = dv::isKind(s, "Video");
    // Audio with no first packet recorded is passed over, so it cannot lengthen the result.
    if (!video && !(dv::isKind(s, "Audio") && dv::has(s, "FirstPacketOrder"))) continue;
    double c = dvdCanonicalNumber("Duration", s) / 1000;
    double d = 0;
    if (video) {
      const double count = dvdCanonicalNumber("FrameCount", s);
      const double rate = dv::frameRate(s);
      if (count > 0 && rate > 0) d = count / rate;
    } else {
      const double count = dvdCanonicalNumber("SamplingCount", s);
      const double rate = dvdCanonicalNumber("SamplingRate", s);
      if (count > 0 && rate > 0) d = count / rate;
    }
    // The computed length replaces the stated one when none is stated or when both agree within
    // one second or 1 %, whichever is larger. 1500 frames at 25 fps are 60 s: a stated 60.4 s
    // becomes 60.000, while a stated 70 s is 10 s off and stays.
    if (d > 0 && (c <= 0 || std::fabs(c - d) <= std::max(1.0, 0.01 * c))) c = double(roundHalfAway(d * 1000)) / 1000;
    best = std::max(best, c);
  }
  return best;
}

void normalizeDVDPayloadDelay(std::vector<Stream>& streams) {
  Stream* video = dv::first(streams, "Video");
  if (video == nullptr) return;
  const double f = dv::frameRate(*video);
  // Two frames at 25 fps take 0.08 s from the delay, so starting from at least 0.1 s keeps it
  // positive.
  if (f <= 0 || dvdCanonicalNumber("Delay", *video) < 0.1) return;
  const Stream* audio = nullptr;
  // The first audio stream with a Video_Delay decides for the whole title; later ones are shifted
  // but not tested.
  for (const Stream& s : streams) {
    if (dv::isKind(s, "Audio") && dv::has(s, "Video_Delay")) {
      audio = &s;
      break;
    }
  }
  if (audio == nullptr) return;
  const double lead = dvdCanonicalNumber("Video_Delay", *audio);
  // The lead must be negative and within 2 ms of two frames: at 25 fps -0.081 passes and -0.085
  // does not. Written as a negated test, it also returns when the value is not a number.
  if (!(lead < 0 && std::fabs(std::fabs(lead) - 2 / f) < kDVDLeadTolerance)) return;
  const double g = -2 / f;

  if (std::optional<double> delay = dv::number(*video, "Delay")) {
    dv::set(video, "Delay", formatFixed(*delay + g, 9), "Delay", formatDelayMs(roundHalfAway(1000 * (*delay + g))));
  }
  if (std::optional<double> count = dv::number(*video, "FrameCount")) {
    const int64_t n = dv::truncate(*count);
    // The added term comes to two frames at whatever rate. Counts outside 2 to 9999 stay as they
    // are.
    if (n >= 2 && n <= 9999) dv::set(video, "FrameCount", std::to_string(n + roundHalfAway(f * 2 / f)));
  }
  // The video now starts two frames earlier, so audio and text offsets measured against it must
  // all grow by the same amount to keep their place in time.
  for (Stream& s : streams) {
    if (!dv::isKind(s, "Audio") && !dv::isKind(s, "Text")) continue;
    const std::optional<double> v = dv::number(s, "Video_Delay");
    if (!v) continue;
    double u = *v - g;
    // A remainder below the tolerance is measuring noise and is written as a plain zero.
    if (std::fabs(u) < kDVDLeadTolerance) u = 0;
    dv::setVideoDelay(&s, u);
  }
}

void clearDVDShortAudioTiming(std::vector<Stream>& streams) {
  for (Stream& s : streams) {
    if (!dv::isKind(s, "Audio")) continue;
    const double delay = dvdCanonicalNumber("Delay", s);
    const double duration = dvdCanonicalNumber("Duration", s);
    // An unknown duration does not make a delay stray. A delay of 1200 s is dropped on a 30 s
    // stream but kept on a 90 s one.
    const bool stray = duration > 0 && duration < kDVDShortAudioMs && delay > kDVDStrayDelaySeconds;
    if (delay > 0 && !stray) continue;
    // The three go together, since a source or a relative delay means nothing without the delay it
    // describes.
    dv::remove(&s, "Delay");
    dv::remove(&s, "Delay_Source");
    dv::remove(&s, "Video_Delay");
  }
}

void expandDVDPrimaryAudioDuration(std::vector<Stream>& streams, bool addSourceMembers) {
  const Stream* video = dv::first(streams, "Video");
  const double x = video == nullptr ? 0 : dvdCanonicalNumber("Duration", *video);
  // This also returns when there is no video, as its length then counts as 0.
  if (x < kDVDShortAudioMs) return;
  Stream* primary = nullptr;
  int64_t most = 0;
  for (Stream& s : streams) {
    if (!dv::isKind(s, "Audio")) continue;
    const int64_t count = dv::integer(s, "SamplingCount").value_or(0);
    // The primary audio is the one with the most samples. On a tie the earlier stream wins, and a
    // stream without a positive count cannot be chosen.
    if (count > most) {
      most = count;
      primary = &s;
    }
  }
  if (primary == nullptr) return;
  const double d = dvdCanonicalNumber("Duration", *primary);
  // The ratio must be exceeded, not just met: a 600 s video takes over audio of 50 s, but not
  // audio of 60 s.
  if (!(d > 0 && x > kDVDPrimaryAudioRatio * d)) return;

  const int64_t rate = dv::integer(*primary, "SamplingRate").value_or(0);
  const int64_t bitRate = dv::integer(*primary, "BitRate").value_or(0);
  dv::setDurationMs(primary, x);
  dv::set(primary, "Video_Delay", "0.000", "Delay relative to video", "0 ms");
  // The frame count belongs to the short measurement and would contradict the new duration.
  dv::remove(primary, "FrameCount");
  // Samples and bytes are worked out afresh from the rates. For 600 s at 48000 Hz and 192000 bit/s
  // that is 28800000 samples and, with 0.125 bytes to a bit, 14400000 bytes.
  if (rate > 0) dv::set(primary, "SamplingCount", std::to_string(roundHalfAway(double(rate) * x / 1000)));
  if (bitRate > 0) dv::set(primary, "StreamSize", std::to_string(roundHalfAway(double(bitRate) * x / 1000 * 0.125)));
  if (addSourceMembers) appendCanonicalSeedObjectMembers(primary, "extra", generalDurationSources());
}

void extendDVDShortAC3Frame(std::vector<Stream>& streams) {
  const bool onePicture = std::any_of(streams.begin(), streams.end(), isOnePicture);
  const int64_t k = onePicture ? 2 : 1;
  for (Stream& s : streams) {
    if (!dv::isKind(s, "Audio") || !dv::hasFormat(s, "AC-3")) continue;
    const double duration = dvdCanonicalNumber("Duration", s);
    if (!(duration > 0 && duration < kDVDShortAudioMs)) continue;
    const double samples = dvdCanonicalNumber("SamplingCount", s);
    // A known sample count must be a whole number of AC-3 frames, or adding whole frames would not
    // fit it. An unknown count does not stop the correction.
    if (samples > 0 && std::fmod(samples, double(kAC3FrameSamples)) != 0) continue;

    // A 960 ms stream becomes 992 ms, or 1024 ms beside a one-picture video.
    const double longer = duration + kAC3FrameMs * double(k);
    dv::set(&s, "Duration", std::to_string(roundHalfAway(longer)), "Duration", formatDuration(longer / 1000));
    const double bitRate = dvdCanonicalNumber("BitRate", s);
    // At 192000 bit/s one frame of 32 ms takes 768 bytes. Without a bit rate the size does not
    // grow.
    const int64_t sizeGrowth = bitRate > 0 ? roundHalfAway(kAC3FrameMs / 1000 * bitRate * 0.125 * double(k)) : 0;
    const std::pair<std::string_view, int64_t> growth[] = {
        {"SamplingCount", kAC3FrameSamples * k}, {"FrameCount", k}, {"StreamSize", sizeGrowth}};
    for (const auto& [key, add] : growth) {
      std::optional<int64_t> v = dv::integer(s, key);
      int64_t grown = 0;
      // Each value grows on its own; one that is missing or would overflow is left unchanged.
      if (v && !__builtin_add_overflow(*v, add, &grown)) dv::set(&s, key, std::to_string(grown));
    }
  }
}

// Two passes are needed: the longest sample count must be known over all audio streams before a
// shorter one can be raised to it.
void alignDVDHeaderAudioStreams(std::vector<Stream>& streams) {
  bool onePicture = false;
  int64_t longest = 0;
  for (Stream& s : streams) {
    if (isOnePicture(s)) {
      onePicture = true;
      dv::set(&s, "ScanType", "Interlaced", "Scan type", "Interlaced");
      dv::set(&s, "ScanOrder", "TFF", "Scan order", "Top Field First");
      dv::set(&s, "Gop_OpenClosed", "Closed", "GOP, Open/Closed", "Closed");
      dv::remove(&s, "Gop_OpenClosed_FirstFrame", "GOP, Open/Closed of first frame");
      if (s.dvdMPEG2MaxBitRate > 0) {
        dv::set(&s, "BitRate_Maximum", std::to_string(s.dvdMPEG2MaxBitRate), "Maximum bit rate",
                formatBitrate(double(s.dvdMPEG2MaxBitRate)));
      }
    } else if (dv::isKind(s, "Audio")) {
      longest = std::max(longest, dv::truncate(dvdCanonicalNumber("SamplingCount", s)));
    }
  }
  // Without a one-picture video or a counted audio stream there is nothing to align to.
  if (!onePicture || longest <= 0) return;
  for (Stream& s : streams) {
    if (!dv::isKind(s, "Audio")) continue;
    const int64_t count = dv::truncate(dvdCanonicalNumber("SamplingCount", s));
    // Streams with no count are not given one, and those already at the longest keep their
    // measured values.
    if (count <= 0 || count >= longest) continue;
    dv::set(&s, "SamplingCount", std::to_string(longest));
    dv::remove(&s, "FrameCount");
    const double rate = dvdCanonicalNumber("SamplingRate", s);
    const double bitRate = dvdCanonicalNumber("BitRate", s);
    if (rate > 0 && bitRate > 0) {
      // Samples over rate give seconds, and seconds times bit rate over eight give bytes: 96000
      // samples at 48000 Hz and 192000 bit/s make 48000 bytes.
      dv::set(&s, "StreamSize", std::to_string(roundHalfAway(double(longest) / rate * bitRate * 0.125)));
    }
    insertCanonicalSeedObjectMembersBefore(&s, "extra", "Source", generalDurationSources());
  }
}

}  // namespace pomex::darodirar::analyser
