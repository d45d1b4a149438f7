// Stream corrections after the walk and the tag reads: frame-based video durations, audio
// frame counts, FLAC per-frame fields without a bit rate, and the type-order flag.
#pragma once

#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

void applyMatroskaFrameBasedVideoDurations(std::vector<Stream>* streams);
void deriveMatroskaAudioFrameCounts(std::vector<Stream>* streams);
void cleanMatroskaFLACWithoutBitRate(std::vector<Stream>* streams);

}  // namespace pomex::darodirar::analyser
