// The finishing pass of raw MPEG video elementary-stream files.
#include "darodirar/analyser/container/mpegps/raw_video.h"
#include "darodirar/analyser/file_format_passes.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// Turns the parse of a raw MPEG video stream into report values. The parser's info and streams
// replace those in the state, and the overall rate, frame count and remaining size are then
// gathered as facts. They reach the General stream in one step at the end, so a new fact must be
// set before ApplyToStream.
constexpr const char* kMPEGVideoInvalidExtensions = "mpgv mpv mp1v m1v mp2v m2v";

}  // namespace

Status runMPEGVideoPass(analysisState& state) {
  mpegps::mpegVideoParse result = mpegps::ParseMPEGVideo(*state.file, state.statusSize);
  // Comes before the look at result.ok, so that a stopped analysis returns its error and is not
  // taken for a file without MPEG video.
  POMEX_RETURN_IF_ERROR(state.file->Ctx().Check());
  if (!result.ok) return {};
  state.info = result.info;
  state.streams = std::move(result.streams);
  mergeGeneralTextFields(state.general,
                         {{"Format version", "Version 2"}, {"FileExtension_Invalid", kMPEGVideoInvalidExtensions}});
  if (state.info.DurationSeconds > 0) {
    // The rate is based on the duration in whole milliseconds, so 10.0004 s counts as 10.000.
    const double d = static_cast<double>(roundHalfAway(state.info.DurationSeconds * 1000)) / 1000;
    if (auto rate = overallBitRateValue(state.statusSize, d)) state.facts.SetSame("OverallBitRate", *rate);
  }
  std::string frames;
  for (Stream& s : state.streams) {
    s.canonicalPolicy.SkipStreamOrder = true;
    if (s.Kind == "Video") frames = canonicalSeedValue(s, "FrameCount").value_or("");
  }
  if (!frames.empty()) state.facts.SetSame("FrameCount", frames);
  if (auto rest = remainingStreamSizeValue(state.statusSize, sumCanonicalStreamSizes(state.streams)))
    state.facts.SetSame("StreamSize", *rest);
  appendGeneralExtra(state, structuredObjectFromKVs({{"FileExtension_Invalid", kMPEGVideoInvalidExtensions}}));
  state.facts.ApplyToStream(&state.general);
  return {};
}

}  // namespace pomex::darodirar::analyser
