// The Delay and Video_Delay of the Matroska streams from the first block times of the Cluster
// scan. extras runs parallel to streams (a shorter list gives defaults).
#pragma once

#include <vector>

#include "darodirar/analyser/container/matroska/probe_results.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

void applyMatroskaTrackDelays(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& extras,
                              const matroskaTrackStatsMap& stats);

}  // namespace pomex::darodirar::analyser
