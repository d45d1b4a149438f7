// Values no file can carry: damaged bytes read as a duration, a rate or a count. The store that
// every report form projects drops them, so the text, JSON and other forms leave them out alike.
#pragma once

#include <string_view>

#include "darodirar/analyser/report/field_store.h"

namespace pomex::darodirar::analyser {

// About 31 years: past this a duration is damage, not media.
inline constexpr double kLongestDurationSeconds = 1e9;
// 1 Tb/s, far above any uncompressed picture a file holds.
inline constexpr double kHighestBitRate = 1e12;
// Far above any picture rate a camera takes and any audio frame rate (TrueHD's 1,200).
inline constexpr double kHighestFrameRate = 10000;
// A lower rate prints as 0.000 FPS.
inline constexpr double kLowestFrameRate = 0.0005;
// No real audio or video stream carries fewer bits a second; text streams can.
inline constexpr double kLowestMediaBitRate = 100;
// DVD-Video's multiplex rate: no stream of a DVD, nor the whole, carries its bytes faster.
inline constexpr double kDVDVideoMuxBitRate = 10'080'000;
// The highest sampling rate an audio format carries (PCM at 768 kHz); a header claiming more was
// damaged.
inline constexpr double kHighestSamplingRate = 768'000;

// Duration and Source_Duration: finite, not negative and at most kLongestDurationSeconds.
bool possibleDurationSeconds(double seconds);
// Last-frame and start or end times, which may lie before zero: finite, at most
// kLongestDurationSeconds either way.
bool possibleSignedDurationSeconds(double seconds);
// Finite, at least 1 b/s (a lower rate prints as none) and at most kHighestBitRate.
bool possibleBitRate(double bits_per_second);
// Finite, from kLowestFrameRate to kHighestFrameRate.
bool possibleFrameRate(double frames_per_second);
// Finite, not negative and at most kHighestSamplingRate.
bool possibleSamplingRate(double hertz);
// The longest a stream of kind can run in file_bytes: audio and video (and a General stream
// over them) carry at least kLowestMediaBitRate; other kinds, and an unknown size (0), allow
// kLongestDurationSeconds.
double longestStreamSeconds(std::string_view kind, double file_bytes);
// A count of samples or frames at per_second over a stream of seconds; seconds <= 0 (none known)
// allows longest.
bool possibleCount(double count, double seconds, double per_second, double longest = kLongestDurationSeconds);

// Removes from every stream each duration, bit rate, frame rate, count and stream size that is
// not possible, with its display text. Durations and stream sizes are judged against the file's
// size too; counts after them, against the duration that remains or else the longest the size
// allows, at the stream's rate (a sample count without a possible rate at kHighestSamplingRate:
// one made from a damaged rate goes with it), and frame counts against the size itself (a frame
// takes at least a byte). A General's
// overall bit rate below the file's bits over the longest it can run goes with the duration it
// came from.
// In a DVD-Video multiplex no measured bit rate passes the multiplex rate, and no duration is
// too short for its bytes at that rate (the General's overall rate goes with its duration).
void dropImpossibleValues(fieldStore& store);

// Gives every stream's Duration in both forms or in neither: the text rows are printed from the
// structured Duration where the two name different times (a correction that reached one form
// only), go where it is missing, and take it with them where it prints as no time.
void matchTextDurations(fieldStore& store);

}  // namespace pomex::darodirar::analyser
