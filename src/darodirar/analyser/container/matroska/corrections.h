// Stream corrections after the walk and the tag reads: frame-based video durations, audio
// frame counts, FLAC per-frame fields without a bit rate, and the type-order flag.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "darodirar/analyser/container/matroska/tag_stats.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// Lavf files: a video duration from the statistics tags less the stream's delay.
void applyMatroskaLavfDurationCorrection(std::vector<Stream>* streams, const std::map<std::string, std::string>& general_tags,
                                         const matroskaTagStatsMap& stats);
void applyMatroskaFrameBasedVideoDurations(std::vector<Stream>* streams);
void deriveMatroskaAudioFrameCounts(std::vector<Stream>* streams);
void cleanMatroskaFLACWithoutBitRate(std::vector<Stream>* streams);

}  // namespace pomex::darodirar::analyser
