// Values no file can carry: damaged bytes read as a duration, a rate or a count. The store that
// every report form projects drops them, so the text, JSON and other forms leave them out alike.
#pragma once

#include "darodirar/analyser/report/field_store.h"

namespace pomex::darodirar::analyser {

// About 31 years: past this a duration is damage, not media.
inline constexpr double kLongestDurationSeconds = 1e9;
// 1 Tb/s, far above any uncompressed picture a file holds.
inline constexpr double kHighestBitRate = 1e12;

// Finite, not negative and at most kLongestDurationSeconds.
bool possibleDurationSeconds(double seconds);
// Finite, at least 1 b/s (a lower rate prints as none) and at most kHighestBitRate.
bool possibleBitRate(double bits_per_second);
// A count of samples or frames at per_second over a stream of seconds; seconds <= 0 (none known)
// allows the longest duration.
bool possibleCount(double count, double seconds, double per_second);

// Removes from every stream each duration, bit rate and count that is not possible, with its
// display text. Counts are judged after the durations, against the duration that remains.
void dropImpossibleValues(fieldStore& store);

}  // namespace pomex::darodirar::analyser
