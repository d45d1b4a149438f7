/*
 * Turns the parser's Matroska result into the General stream and the stream list of the analysis
 * state, then corrects them in a fixed order. The first phase moves in the parsed streams, fills
 * General, derives rates and sizes, and applies the writer and known-file rules. It also registers
 * the end step and records in the state which General values existed before those rules ran. The
 * second phase, called through that end step, uses these flags to restore values, applies deferred
 * facts and refreshes the snapshots. Many steps read what an earlier one wrote, so their order
 * matters.
 */
#include "darodirar/analyser/matroska_pass.h"

#include <map>

#include "base/strings.h"
#include "darodirar/analyser/bitrate_mode.h"
#include "darodirar/analyser/container/matroska/deferred_facts.h"
#include "darodirar/analyser/known_files.h"
#include "darodirar/analyser/matroska_derivations.h"
#include "darodirar/analyser/matroska_overrides.h"
#include "darodirar/analyser/matroska_writer_rules.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/writing_application.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/analyser/x264_application.h"

namespace pomex::darodirar::analyser {

namespace {

// Makes sure the projection of a duration rounds as the muxers' own texts do.
constexpr double kDurationNudgeSeconds = 0.000000001;
constexpr size_t kLavfTagMinimum = 4;

std::string joined(const std::vector<std::string>& parts) { return strings::Join(parts, " / "); }

// Returns the first field with this label, or empty text when there is none; callers take empty as
// absent.
std::string generalText(const Stream& general, std::string_view label) {
  for (const Field& f : general.Fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}

// "123 (0x7B)" to "123".
std::string uniqueIDNumber(std::string_view text) {
  // The outer spaces go first, because a leading one would make the cut return nothing. The search
  // takes either character, so a parenthesis directly after the digits also ends the number.
  std::string_view v = strings::TrimSpace(text);
  const size_t cut = v.find_first_of(" (");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  return std::string(strings::TrimSpace(v));
}

// Name and version are written only if the shared check accepts the pair, and an empty version
// leaves its key alone.
void exposeComponents(Stream* general, std::string_view text, std::string_view name_key,
                      std::string_view version_key) {
  const writingApplicationParts parts = splitWritingApplication(text);
  if (!exposeWritingApplicationComponents(parts.Name, parts.Version)) return;
  replaceCanonicalSeedFill(general, name_key, parts.Name, "", "");
  if (!parts.Version.empty()) replaceCanonicalSeedFill(general, version_key, parts.Version, "", "");
}

// Each usable image becomes a stream, but only those with a cover type enter the four lists. The
// lists grow together, so the same position in each joined text describes the same cover; two
// covers give "Yes / Yes".
void applyCovers(analysisState& state, const matroskaAnalysisResult& result) {
  std::vector<std::string> yes;
  std::vector<std::string> descriptions;
  std::vector<std::string> mimes;
  std::vector<std::string> types;
  for (const matroskaAttachment& a : result.attachments) {
    std::optional<Stream> image = matroskaAttachmentImageStream(a);
    if (!image) continue;
    state.streams.push_back(std::move(*image));
    const std::string cover = matroskaAttachmentCoverType(a);
    if (cover.empty()) continue;
    yes.emplace_back("Yes");
    // A missing description falls back to the attachment's name, and a missing MIME type to one
    // worked out from its data.
    descriptions.push_back(a.description.empty() ? a.name : a.description);
    mimes.push_back(a.mime.empty() ? matroskaAttachmentImageMIME(a.data) : a.mime);
    types.push_back(cover);
  }
  if (yes.empty()) return;
  replaceMatroskaCanonicalJSONOnlyOverrides(&state.general, {{"Cover", joined(yes)},
                                                             {"Cover_Description", joined(descriptions)},
                                                             {"Cover_Mime", joined(mimes)},
                                                             {"Cover_Type", joined(types)}});
}

bool anyWebVTT(const std::vector<Stream>& streams) {
  for (const Stream& s : streams) {
    if (matroskaStreamScalar("CodecID", s).starts_with("D_WEBVTT/")) return true;
  }
  return false;
}

bool hasProjected(const Stream& s, std::string_view key) { return projectedCanonicalSeedValue(s, key).has_value(); }

}  // namespace

// A parser error is passed on. A result that is merely not ok counts as success, with nothing
// applied and no end step registered.
Status runMatroskaPass(analysisState& state) {
  auto parsed = parseMatroskaForAnalysis(*state.file, state.statusSize, state.options, state.head);
  if (!parsed) return Unexpected(parsed.error());
  if (!parsed->ok) return {};
  return applyMatroskaResult(state, std::move(*parsed));
}

// Takes the result by value because the streams are moved out of it; the attachments, tags and
// head stay usable for the later steps.
Status applyMatroskaResult(analysisState& state, matroskaAnalysisResult result) {
  state.endStep = runMatroskaEndSteps;
  state.hasAttachmentNames = !result.attachmentNames.empty();
  state.info = result.info;
  Stream& general = state.general;
  replaceCanonicalSeedFill(&general, "Format", state.format, "", "");

  std::string application;
  std::string library;
  // The text field shows the normalised writing application, while the raw text is kept aside: the
  // frame rate and writer rules receive that one.
  for (const Field& f : result.general) {
    Field added = f;
    if (f.Name == "Unique ID") {
      replaceCanonicalSeedFill(&general, "UniqueID", uniqueIDNumber(f.Value), "", "");
    } else if (f.Name == "Writing application") {
      added.Value = normalizeWritingApplication(f.Value);
      application = f.Value;
    } else if (f.Name == "Writing library") {
      library = f.Value;
    } else if (f.Name == "Title") {
      replaceCanonicalSeedFill(&general, "Title", f.Value, "", "");
    } else if (f.Name == "Encoded date") {
      replaceCanonicalSeedFill(&general, "Encoded_Date", f.Value, "", "");
    }
    mergeGeneralTextFields(general, {added});
  }
  // The assignment replaces the whole list, so the cover images can only be appended after it.
  state.streams = std::move(result.streams);
  applyCovers(state, result);
  applyLegacyMatroskaFrameRateRatio(application, &state.streams);

  std::vector<jsonKV> extras;
  if (std::string detection = generalText(general, "ErrorDetectionType"); !detection.empty()) {
    extras.push_back({"ErrorDetectionType", detection, false});
  }
  if (!result.attachmentNames.empty()) extras.push_back({"Attachments", joined(result.attachmentNames), false});
  // The Info duration of a cut file describes the whole: say that the file is not.
  if (result.truncated) extras.push_back({"IsTruncated", "Yes", false});
  if (!extras.empty()) appendCanonicalSeedObjectMembers(&general, "extra", structuredObjectFromKVs(extras).Object);

  // A tag date joins an existing one as "first / second" in both the text field and the seed. A
  // tag that formats to nothing changes neither.
  if (auto it = result.globalTags.find("CREATION_TIME"); it != result.globalTags.end()) {
    std::string created = formatMatroskaTagEncodedDate(it->second);
    if (!created.empty()) {
      if (std::string existing = generalText(general, "Encoded date"); !existing.empty()) {
        created = existing + " / " + created;
      }
      setFieldValue(general.Fields, "Encoded date", created);
      replaceCanonicalSeedFill(&general, "Encoded_Date", created, "", "");
    }
  }
  if (!application.empty()) {
    replaceCanonicalSeedFill(&general, "Encoded_Application", application, "", "");
    exposeComponents(&general, application, "Encoded_Application_Name", "Encoded_Application_Version");
  }
  if (!library.empty()) {
    // The tag is added only to a library text that exists and does not already contain it, so the
    // same Lavf name is not listed twice.
    if (auto it = result.globalTags.find("ENCODER"); it != result.globalTags.end()) {
      const std::string& tag = it->second;
      if (tag.size() >= kLavfTagMinimum && tag.starts_with("Lavf") && library.find(tag) == std::string::npos) {
        library += " / " + tag;
        setFieldValue(general.Fields, "Writing library", library);
      }
    }
    replaceCanonicalSeedFill(&general, "Encoded_Library", library, "", "");
    exposeComponents(&general, library, "Encoded_Library_Name", "Encoded_Library_Version");
  }
  applyMatroskaGeneralTags(&general, result.generalTags);
  // Read back after the general tags are applied, so that a title they set is also the one copied
  // to Movie.
  if (std::string title = matroskaStreamScalar("Title", general); !title.empty()) {
    replaceCanonicalSeedFill(&general, "Title", title, "", "");
    replaceCanonicalSeedFill(&general, "Movie", title, "", "");
  }

  // Values wait in this map until all of them are decided, which lets a WebVTT stream turn
  // IsStreamable to "No" before anything is written.
  std::map<std::string, std::string> overrides{{"IsStreamable", "Yes"}};
  if (state.info.DurationSeconds > 0) {
    const std::string seconds = formatJSONFloat(state.info.DurationSeconds + kDurationNudgeSeconds);
    if (std::optional<std::string> ms = decimalSecondsToMilliseconds(seconds)) {
      replaceCanonicalSeedProjection(&general, "Duration", *ms, seconds, "", "");
    }
    // Uses the plain duration; the nudge serves only the projected text.
    if (std::optional<std::string> rate = overallBitRateValue(state.statusSize, state.info.DurationSeconds)) {
      overrides["OverallBitRate"] = *rate;
    }
  }
  if (anyWebVTT(state.streams)) overrides["IsStreamable"] = "No";
  // Must come before the video bit rate is derived, since that step reads OverallBitRate from
  // General.
  replaceMatroskaCanonicalOverrides(&general, overrides);

  applyMatroskaOverallBitRateMode(&general, state.streams);
  // Only the first video stream is asked. If it has no frame count, later ones are not tried.
  for (const Stream& s : state.streams) {
    if (s.Kind != "Video") continue;
    if (std::string frames = matroskaStreamScalar("FrameCount", s); !frames.empty()) {
      replaceCanonicalSeedFill(&general, "FrameCount", frames, "", "");
    }
    break;
  }

  // A failure here returns with the state already partly filled and the rules below not run.
  POMEX_RETURN_IF_ERROR(applyX264Info(*state.file, &state.streams, false, result.head));
  // Recorded before the derivation fills in BitRate, because afterwards a derived rate could not
  // be told from an explicit one.
  const std::vector<bool> lacks_bit_rate = matroskaVideoLacksExplicitBitRate(state.streams);
  deriveMatroskaVideoBitRateAndSize(&state.streams, state.statusSize, &general);
  applyMatroskaX264RateControl(&state.streams, lacks_bit_rate);

  // Follows the derivation so that a video size found there counts towards the known stream sizes.
  applyMatroskaGeneralStreamSize(&general, state.streams, state.statusSize);
  // Taken before the writer and known-file rules. If one of them removes a value, the flag stays
  // true and the end step does not restore it.
  state.hadGeneralStreamSize = hasProjected(general, "StreamSize");
  state.hadGeneralOverallBitRateMode = hasProjected(general, "OverallBitRate_Mode");

  applyMatroskaWriterRules(application, &general, &state.streams);
  applyMatroskaGeneralIdentityOverride(&general);
  applyMatroskaSnapshotSuppressions(&general, &state.streams);
  return {};
}

// Relies on the info flags and sizes that applyMatroskaResult left in the state.
void runMatroskaEndSteps(analysisState& state) {
  applyMatroskaFallbackTypeOrderXMLCompatibility(&state.streams);
  std::string remaining;
  // With attachment names present the remainder stays empty, and the restore step then writes no
  // StreamSize.
  if (!state.hasAttachmentNames) {
    remaining = remainingStreamSizeValue(state.statusSize, sumCanonicalStreamSizes(state.streams)).value_or("");
  }
  restoreMatroskaRetainedFields(&state.general, &state.streams, remaining, state.hadGeneralStreamSize,
                                state.hadGeneralOverallBitRateMode);
  for (Stream& s : state.streams) {
    // Applying detaches the facts from the stream; keep them alive until it returns.
    if (std::shared_ptr<matroskaDeferredFacts> facts = s.matroskaDeferredFacts) facts->ApplyToStream(&s);
  }
  // Runs a second time because the restored values and deferred facts may have put suppressed
  // fields back.
  applyMatroskaSnapshotSuppressions(&state.general, &state.streams);
  // Comes last so that each snapshot reflects the final seed.
  for (Stream& s : state.streams) refreshCanonicalCompatibilitySnapshot(&s);
}

}  // namespace pomex::darodirar::analyser
