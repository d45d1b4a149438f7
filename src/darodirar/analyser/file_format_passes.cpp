#include "darodirar/analyser/file_format_passes.h"

#include "darodirar/analyser/container/flac/flac.h"
#include "darodirar/analyser/container/wav/wav.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

void appendGeneralExtra(analysisState& state, const std::optional<structuredNode>& extra) {
  if (extra && extra->Kind == structuredNodeObject)
    appendCanonicalSeedObjectMembers(&state.general, "extra", extra->Object);
}

void setDurationFact(canonicalStructuredFacts& facts, double seconds) {
  if (seconds > 0) facts.Set("Duration", std::to_string(roundHalfAway(seconds * 1000)), formatJSONSeconds(seconds));
}

Status runWavePass(analysisState& state) {
  wavResult result = parseWAV(*state.file, state.statusSize);
  POMEX_RETURN_IF_ERROR(state.file->Ctx().Check());
  if (!result.ok) return {};
  state.info = result.info;
  state.streams = std::move(result.streams);
  state.facts = std::move(result.facts);
  mergeGeneralTextFields(state.general, result.general);
  if (auto rate = overallBitRateValue(state.statusSize, state.info.DurationSeconds))
    state.facts.SetSame("OverallBitRate", *rate);
  if (state.info.OverheadBytes > 0) state.facts.SetSame("StreamSize", std::to_string(state.info.OverheadBytes));
  state.facts.ApplyToStream(&state.general);
  return {};
}

Status runFLACPass(analysisState& state) {
  flacResult result = parseFLAC(*state.file, state.statusSize);
  POMEX_RETURN_IF_ERROR(state.file->Ctx().Check());
  if (!result.ok) return {};
  state.info = result.info;
  state.streams = std::move(result.streams);
  state.facts = std::move(result.facts);
  setDurationFact(state.facts, state.info.DurationSeconds);
  if (auto rate = overallBitRateValue(state.statusSize, state.info.DurationSeconds))
    state.facts.SetSame("OverallBitRate", *rate);
  state.facts.SetSame("StreamSize", "0");
  appendGeneralExtra(state, result.extra);
  state.facts.ApplyToStream(&state.general);
  return {};
}

}  // namespace pomex::darodirar::analyser
