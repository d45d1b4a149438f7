// Timing arithmetic over one track record: presentation and sample-table durations, the frame
// rate and its rational form, the video bit rate and a duration in whole milliseconds.
#pragma once

#include <cstdint>

#include "darodirar/analyser/container/mp4/mp4_info.h"

namespace pomex::darodirar::analyser {

double mp4SampleDurationSeconds(const MP4Track& track);
double mp4PresentationDurationSeconds(const MP4Track& track);
// The sample table differs from the track header by more than one movie tick.
bool mp4HasDistinctSampleDuration(const MP4Track& track);
double mp4FrameRate(const MP4Track& track, double durationSeconds);

struct mp4FrameRateRatio {
  int64_t num = 0;
  int64_t den = 0;
};
mp4FrameRateRatio rationalizeMP4FrameRate(const MP4Track& track, double rate);
double mp4VideoBitRate(const MP4Track& track, double frameRate);
// Through single precision on the way, as the reported values are.
int64_t mp4RoundedDurationMilliseconds(double seconds);

}  // namespace pomex::darodirar::analyser
