/*
 * Runs one parser per container and turns its result into the General values and streams of the
 * shared analysis state. Each pass follows the same path: parse, check the context, stop quietly
 * if the parser did not accept the file, move the result into the state, add derived facts such as
 * bit rate and stream size, and apply the facts to General. That last step must stay last, since
 * facts set after it would not reach General.
 */
#include "darodirar/analyser/file_format_passes.h"

#include "darodirar/analyser/bitrate_mode.h"
#include "darodirar/analyser/container/avi/avi.h"
#include "darodirar/analyser/container/flac/flac.h"
#include "darodirar/analyser/container/mpegaudio/mp3.h"
#include "darodirar/analyser/container/ogg/ogg.h"
#include "darodirar/analyser/container/wav/wav.h"
#include "darodirar/analyser/known_files.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

// An extra that is absent or is not an object adds nothing.
void appendGeneralExtra(analysisState& state, const std::optional<structuredNode>& extra) {
  if (extra && extra->Kind == structuredNodeObject)
    appendCanonicalSeedObjectMembers(&state.general, "extra", extra->Object);
}

// Zero or negative seconds set no fact, so an earlier Duration is kept. For 2.5 seconds the first
// value is "2500" milliseconds.
void setDurationFact(canonicalStructuredFacts& facts, double seconds) {
  if (seconds > 0) facts.Set("Duration", std::to_string(roundHalfAway(seconds * 1000)), formatJSONSeconds(seconds));
}

// Unlike the other passes this one sets no Duration and adds no extra; a Duration can only come
// from the parser's own facts.
Status runWavePass(analysisState& state) {
  wavResult result = parseWAV(*state.file, state.statusSize);
  // Checked before result.ok, so a stopped context is returned as an error and not passed over as
  // a file of another format.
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
  // Set whatever the parser found, and after its facts were moved in, so it is this value that is
  // applied to General.
  state.facts.SetSame("StreamSize", "0");
  appendGeneralExtra(state, result.extra);
  state.facts.ApplyToStream(&state.general);
  return {};
}

Status runMPEGAudioPass(analysisState& state) {
  mp3Result result = parseMP3(*state.file, state.statusSize);
  POMEX_RETURN_IF_ERROR(state.file->Ctx().Check());
  if (!result.ok) return {};
  state.info = result.info;
  state.streams = std::move(result.streams);
  state.facts = std::move(result.facts);
  setDurationFact(state.facts, state.info.DurationSeconds);
  int64_t payload = state.statusSize - state.info.OverheadBytes;
  // An overhead larger than the file would give a negative payload; the whole file size is used
  // then. With 1000 bytes and 100 of overhead the payload is 900.
  if (payload < 0) payload = state.statusSize;
  // Only the first audio stream is looked at. A positive stream size of its own replaces the
  // payload estimate, and a constant bit rate is taken over as the overall rate.
  for (const Stream& s : state.streams) {
    if (s.Kind != "Audio") continue;
    if (std::optional<int64_t> size = parseInt(matroskaStreamScalar("StreamSize", s)); size && *size > 0)
      payload = *size;
    if (streamBitRateMode(s) == "Constant") {
      if (std::string rate = matroskaStreamScalar("BitRate", s); !rate.empty())
        state.facts.SetSame("OverallBitRate", rate);
    }
    break;
  }
  // Computed only when neither the parser's facts nor a constant rate audio stream gave a value,
  // so a stated rate is not overwritten by a derived one.
  if (state.facts.Projection("OverallBitRate").empty()) {
    if (auto rate = overallBitRateValue(payload, state.info.DurationSeconds))
      state.facts.SetSame("OverallBitRate", *rate);
  }
  if (state.info.OverheadBytes > 0) state.facts.SetSame("StreamSize", std::to_string(state.info.OverheadBytes));
  appendGeneralExtra(state, result.extra);
  state.facts.ApplyToStream(&state.general);
  return {};
}

Status runAVIPass(analysisState& state) {
  aviResult result = ParseAVIWithOptions(*state.file, state.statusSize, state.options);
  POMEX_RETURN_IF_ERROR(state.file->Ctx().Check());
  if (!result.ok) return {};
  state.info = result.info;
  state.streams = std::move(result.streams);
  // Starts from empty facts, where the other passes take the parser's; they are filled below from
  // its General text fields and its streams.
  state.facts = {};
  std::string application;
  std::string library;
  for (const Field& f : result.general) {
    if (f.Name == "Format profile") state.facts.SetSame("Format_Profile", f.Value);
    // If a label occurs more than once, the last one is kept.
    if (f.Name == "Writing application") application = f.Value;
    if (f.Name == "Writing library") library = f.Value;
  }
  mergeGeneralTextFields(state.general, result.general);
  if (!result.interleaved.empty()) state.facts.SetSame("Interleaved", result.interleaved);
  if (!application.empty()) state.facts.SetSame("Encoded_Application", application);
  if (!library.empty()) state.facts.SetSame("Encoded_Library", library);
  if (state.info.DurationSeconds > 0) {
    // Rounded to whole milliseconds first, so that the bit rate is derived from the same duration
    // that is reported: 10.0004 seconds counts as 10.
    const double d = static_cast<double>(roundHalfAway(state.info.DurationSeconds * 1000)) / 1000;
    setDurationFact(state.facts, d);
    if (auto rate = overallBitRateValue(state.statusSize, d)) state.facts.SetSame("OverallBitRate", *rate);
  }
  bool variable = false;
  int64_t video_frames = 0;
  for (const Stream& s : state.streams) {
    if (s.Kind == "Audio" && matroskaStreamScalar("BitRate_Mode", s) == "VBR") variable = true;
    if (s.Kind == "Video" && video_frames == 0) {
      // Keeps the first frame count that is present and not zero; later video streams do not
      // change it.
      if (std::optional<int64_t> n = parseInt(matroskaStreamScalar("FrameCount", s)); n && *n != 0) video_frames = *n;
    }
  }
  // The count is reported only if the container and the video stream agree on it, and zero never
  // counts as agreement.
  if (state.info.FrameCount != 0 && state.info.FrameCount == video_frames) {
    state.facts.SetSame("FrameCount", std::to_string(video_frames));
  }
  if (variable) state.facts.Set("OverallBitRate_Mode", "Variable", "VBR");
  // The General stream size is what the file size leaves after the sizes of the streams, so it
  // needs the final stream list.
  if (auto rest = remainingStreamSizeValue(state.statusSize, sumCanonicalStreamSizes(state.streams))) {
    state.facts.SetSame("StreamSize", *rest);
  }
  // Gets pointers to both facts and streams and can change either, so it runs after they are
  // filled in and before the facts are applied.
  appendGeneralExtra(state, applyTruncatedAVIIdentityOverride(state.statusSize, &state.facts, &state.streams));
  state.facts.ApplyToStream(&state.general);
  return {};
}

Status runOggPass(analysisState& state) {
  oggResult result = parseOgg(*state.file, state.statusSize);
  POMEX_RETURN_IF_ERROR(state.file->Ctx().Check());
  if (!result.ok) return {};
  state.info = result.info;
  state.streams = std::move(result.streams);
  state.facts = std::move(result.facts);
  mergeGeneralTextFields(state.general, result.general);
  if (auto rate = overallBitRateValue(state.statusSize, state.info.DurationSeconds)) {
    state.facts.SetSame("OverallBitRate", *rate);
  }
  setDurationFact(state.facts, state.info.DurationSeconds);
  // The loop stops at the first video stream, even when that one has no frame count.
  for (const Stream& s : state.streams) {
    if (s.Kind != "Video") continue;
    if (std::string frames = matroskaStreamScalar("FrameCount", s); !frames.empty())
      state.facts.SetSame("FrameCount", frames);
    break;
  }
  if (state.info.OverheadBytes > 0) state.facts.SetSame("StreamSize", std::to_string(state.info.OverheadBytes));
  appendGeneralExtra(state, result.extra);
  state.facts.ApplyToStream(&state.general);
  return {};
}

}  // namespace pomex::darodirar::analyser
