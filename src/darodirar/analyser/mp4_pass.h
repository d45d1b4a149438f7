// The MP4/QuickTime pass of the driver, split at the parser so the pass runs on a given record.
#pragma once

#include "base/error.h"
#include "darodirar/analyser/analysis_state.h"
#include "darodirar/analyser/container/mp4/mp4_info.h"

namespace pomex::darodirar::analyser {

// Fills state.info, state.streams, state.facts and the General stream from a parsed movie; reads
// samples and top-level box headers through state.file. The error is for a stopped analysis only.
Status applyMP4Result(analysisState& state, const MP4Info& info);

}  // namespace pomex::darodirar::analyser
