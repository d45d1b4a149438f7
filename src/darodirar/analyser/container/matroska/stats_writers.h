// Block statistics and statistics tags written into the Matroska streams: sizes, frame counts,
// durations, frame rates and bit rates.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "darodirar/analyser/container/matroska/probe_results.h"
#include "darodirar/analyser/container/matroska/tag_stats.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

void applyMatroskaStats(std::vector<Stream>* streams, const matroskaTrackStatsMap& stats, int64_t file_size);
// Structured FrameRate_Num/FrameRate_Den, else FrameRate; 0 when neither is above 0.
double matroskaCanonicalFrameRate(const Stream& stream);

bool matroskaTagStatsAreAuthoritative(const std::vector<Field>& general, const matroskaTagStats& record);
// Writes the tag statistics; tag_frame_counts (parallel to streams) gets whether a trusted
// tag gave a positive frame count. The result is the completeness of the tags.
bool applyMatroskaTagStats(std::vector<Stream>* streams, const std::vector<Field>& general,
                           const matroskaTagStatsMap& stats, int64_t file_size, std::vector<bool>* tag_frame_counts);
// The AAC tracks (by UID) whose own bit rate wins over the BPS tag: empty in a release.
std::set<uint64_t>& matroskaAACContainerBitRateUIDs();
bool matroskaAACUsesContainerBitRate(const Stream& stream);

}  // namespace pomex::darodirar::analyser
