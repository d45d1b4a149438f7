// The Matroska finishing pass: the parser's result into the General stream and the streams,
// then the Matroska rules in their fixed order; and the end steps after the shared finishing.
#pragma once

#include "base/error.h"
#include "darodirar/analyser/analysis_state.h"
#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

Status runMatroskaPass(analysisState& state);
// The pass on a parsed result (the parser's part of runMatroskaPass done).
Status applyMatroskaResult(analysisState& state, matroskaAnalysisResult result);
void runMatroskaEndSteps(analysisState& state);

}  // namespace pomex::darodirar::analyser
