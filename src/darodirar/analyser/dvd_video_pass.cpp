// The DVD-Video pass: an information file's report becomes the General values and streams.
#include "base/format.h"
#include "darodirar/analyser/bitrate_mode.h"
#include "darodirar/analyser/container/dvd/dvd_ifo.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// Returns the first field with this label, or an empty string when there is none, so the callers
// below treat a missing label and an empty value alike.
std::string dvdGeneralText(const Stream& general, std::string_view label) {
  for (const Field& f : general.Fields)
    if (f.Name == label) return f.Value;
  return {};
}

}  // namespace

// A file the parser turns down gives an empty Status before anything of r reaches the state. Only
// a failed context check is returned as an error.
Status runDVDVideoPass(analysisState& state) {
  dvdVideoResult r;
  const bool ok = parseDVDVideo(state.path, *state.file, state.statusSize, state.options, &r);
  // Comes before ok is looked at, so that a stopped context is reported as an error and not taken
  // for a file of another kind.
  POMEX_RETURN_IF_ERROR(state.file->Ctx().Check());
  if (!ok) return {};
  Stream& general = state.general;
  state.info = r.container;
  canonicalStructuredFacts& facts = r.facts;
  if (r.size > 0) {
    state.analysisSize = r.size;
    setFieldValue(general.Fields, "File size", formatBytes(r.size));
    replaceCanonicalSeedFill(&general, "FileSize", std::to_string(r.size), "File size", formatBytes(r.size));
  }
  mergeGeneralTextFields(general, r.general);
  state.streams = std::move(r.streams);
  if (r.size > 0) facts.SetSame("FileSize", std::to_string(r.size));
  if (state.info.DurationSeconds > 0) {
    const std::string t = formatJSONSeconds(state.info.DurationSeconds);
    if (std::optional<std::string> ms = decimalSecondsToMilliseconds(t)) facts.Set("Duration", *ms, t);
  }
  // Read back from General, not from r, so this has to follow the merge above. The same holds for
  // the bit rate mode below.
  if (std::string rate = extractLeadingNumber(dvdGeneralText(general, "Frame rate")); !rate.empty()) {
    facts.SetSame("FrameRate", rate);
  }
  if (std::string mode = dvdGeneralText(general, "Overall bit rate mode"); !mode.empty()) {
    facts.Set("OverallBitRate_Mode", normalizedBitRateMode(mode), mapBitrateMode(mode));
  }
  if (r.extra && r.extra->Kind == structuredNodeObject) {
    appendCanonicalSeedObjectMembers(&general, "extra", r.extra->Object);
  }
  // Last, because the facts set above reach General only through this call.
  facts.ApplyToStream(&general);
  return {};
}

}  // namespace pomex::darodirar::analyser
