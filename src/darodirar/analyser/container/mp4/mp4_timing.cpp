/*
 * Derives durations, frame rates and a bit rate from the counters of one track. Two clocks are
 * involved: sample ticks divide by the track's Timescale, the header duration by movieTimescale.
 * Zero is the answer when inputs are missing, and the fallbacks between sources rest on it.
 */
#include "darodirar/analyser/container/mp4/mp4_timing.h"

#include <cmath>

#include "darodirar/analyser/report/json_values.h"

namespace pomex::darodirar::analyser {

double mp4SampleDurationSeconds(const MP4Track& track) {
  if (track.sampleDurationTicks == 0 || track.Timescale == 0) return 0;
  return static_cast<double>(track.sampleDurationTicks) / track.Timescale;
}

double mp4PresentationDurationSeconds(const MP4Track& track) {
  // The header duration comes first, then the edit duration, then DurationSeconds as it stands.
  if (track.trackDurationTicks != 0 && track.movieTimescale != 0) {
    return static_cast<double>(track.trackDurationTicks) / track.movieTimescale;
  }
  if (track.EditDuration > 0) return track.EditDuration;
  return track.DurationSeconds;
}

bool mp4HasDistinctSampleDuration(const MP4Track& track) {
  if (track.trackDurationTicks == 0 || track.movieTimescale == 0) return false;
  const double s = mp4SampleDurationSeconds(track);
  if (s == 0) return false;
  // With 5000 ticks at timescale 1000, sample durations from 4.999 to 5.001 seconds still count as
  // equal.
  const double lower = (static_cast<double>(track.trackDurationTicks) - 1) / track.movieTimescale;
  const double upper = (static_cast<double>(track.trackDurationTicks) + 1) / track.movieTimescale;
  return s < lower || s > upper;
}

double mp4FrameRate(const MP4Track& track, double durationSeconds) {
  // One constant delta gives the rate without the total duration: 90000 / 3000 is 30. Otherwise
  // the rate is an average over the sample table, then over the caller's duration.
  if (!track.VariableDeltas && track.SampleDelta != 0 && track.Timescale != 0) {
    return static_cast<double>(track.Timescale) / track.SampleDelta;
  }
  if (const double s = mp4SampleDurationSeconds(track); s > 0 && track.SampleCount != 0) {
    return static_cast<double>(track.SampleCount) / s;
  }
  if (durationSeconds > 0 && track.SampleCount != 0) return static_cast<double>(track.SampleCount) / durationSeconds;
  return 0;
}

mp4FrameRateRatio rationalizeMP4FrameRate(const MP4Track& track, double rate) {
  if (rate <= 0) return {};
  if (track.VariableDeltas) {
    const frameRateRatio r = rationalizeFrameRate(rate);
    return {r.Num, r.Den};
  }
  // The 1001 family is tried before whole numbers, so 29.97003 becomes 30000/1001. A rate matching
  // neither, such as 23.98, becomes 23980/1000.
  for (const int64_t num : {24000, 30000, 60000}) {
    if (std::abs(rate - static_cast<double>(num) / 1001) < 1e-6) return {num, 1001};
  }
  if (const double r = std::round(rate); std::abs(rate - r) < 1e-6) return {static_cast<int64_t>(r), 1};
  return {static_cast<int64_t>(std::round(rate * 1000)), 1000};
}

double mp4VideoBitRate(const MP4Track& track, double frameRate) {
  // The negated comparison also turns away a NaN rate.
  if (track.VariableDeltas || track.SampleBytes == 0 || track.SampleCount == 0 || !(frameRate > 0)) return 0;
  const double f = std::round(frameRate * 1000) / 1000;
  if (f <= 0) return 0;
  // Average bits per sample times the rate at three decimals: 1,000,000 bytes in 250 samples at 25
  // fps give 800,000.
  return f * (8 * static_cast<double>(track.SampleBytes)) / static_cast<double>(track.SampleCount);
}

int64_t mp4RoundedDurationMilliseconds(double seconds) {
  // Above 16,777,216 ms, about 4.66 hours, a float steps by 2 ms or more, so longer durations come
  // out as even numbers.
  const auto single = static_cast<float>(seconds * 1000);
  return static_cast<int64_t>(std::round(static_cast<double>(single)));
}

}  // namespace pomex::darodirar::analyser
