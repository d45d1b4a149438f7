// The finishing passes of the single-stream-family files (WAV, FLAC, MPEG audio, Ogg, AVI): each
// runs its parser and continues the parser's General facts.
#pragma once

#include <optional>

#include "darodirar/analyser/analysis_state.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

// Appends the members of a parser's "extra" object to General's "extra".
void appendGeneralExtra(analysisState& state, const std::optional<structuredNode>& extra);
// The "Duration" fact of a parser duration: rounded milliseconds, seconds with three decimals.
void setDurationFact(canonicalStructuredFacts& facts, double seconds);

}  // namespace pomex::darodirar::analyser
