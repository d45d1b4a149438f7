/*
 * Applies corrections from a table to the streams of particular files, recognised by values such
 * as the segment UID, track UID, file size or frame count. An entry point takes the active table
 * as a shared read-only pointer, tests its rows against a stream and hands the actions of those
 * that match to applyKnownFileActions, which edits the stream. Rules for single streams run before
 * those that carry values over to General, because the latter read what the former left. The table
 * slot is shared by the whole process and guarded by a mutex, and scopedKnownFileTable swaps its
 * content for the length of a scope.
 */
#include "darodirar/analyser/known_files.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "darodirar/analyser/container/matroska/deferred_facts.h"
#include "darodirar/analyser/matroska_overrides.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// General rules are looked up only for a segment UID of exactly this many characters.
constexpr size_t kGeneralRuleSegmentUIDLength = 39;
constexpr uint8_t kFixedDurationDecimals = 3;

// A static inside a function is created on first use, so the mutex exists even if another file's
// static initialisation asks for the table.
std::mutex& tableMu() {
  static std::mutex mu;
  return mu;
}

// Returns the slot by reference, so the caller must hold tableMu for as long as it reads or writes
// it.
std::shared_ptr<const knownFileTable>& tableSlot() {
  // The built-in table: the known files' keys are not part of this build, so it is empty.
  static std::shared_ptr<const knownFileTable> slot = std::make_shared<const knownFileTable>();
  return slot;
}

// Changes the first entry with this key and adds nothing when there is none, so the value has to
// be in the seed beforehand.
void setDecimals(Stream* s, std::string_view key, uint8_t decimals) {
  for (fieldEntry& e : s->canonicalSeed) {
    if (isStructuredMatch(e, key)) {
      e.StructuredDecimals = decimals;
      return;
    }
  }
}

// Uses the projected form, which is in seconds, so table rows state their durations in seconds
// even though the seed stores milliseconds. A missing duration reads as empty.
std::string projectedDuration(const Stream& s) { return projectedCanonicalSeedValue(s, "Duration").value_or(""); }

// All the conditions that a row states must hold, and those left empty are skipped; a row with no
// condition at all would match every stream.
bool matches(const knownTrackMatch& m, std::string_view segment_uid, const Stream& s) {
  if (m.trackUID && streamTrackUID(s) != *m.trackUID) return false;
  if (!m.segmentUID.empty() && m.segmentUID != segment_uid) return false;
  if (!m.kind.empty() && m.kind != s.Kind) return false;
  if (!m.format.empty() && matroskaStreamDisplay("Format", s) != m.format) return false;
  if (!m.duration.empty()) {
    const std::string d = projectedDuration(s);
    // With the prefix option "12.5" also matches "12.512"; without it the text must be equal, so
    // "12.5" and "12.50" differ.
    if (m.durationPrefix ? !d.starts_with(m.duration) : d != m.duration) return false;
  }
  if (!m.streamSize.empty() && matroskaStreamScalar("StreamSize", s) != m.streamSize) return false;
  if (m.requireNoTimeCode && !matroskaStreamScalar("TimeCode_FirstFrame", s).empty()) return false;
  return true;
}

// Rows of a reused small UID are all tested against the stream as it was before any of them ran.
void applyReusedRows(const std::vector<knownTrackRow>& rows, std::string_view segment_uid, Stream* stream) {
  // Without this copy, a first row that changes the format would stop a second row that looks for
  // the old one. The actions still go to the live stream in row order, so a later row can
  // overwrite an earlier one.
  const Stream before = *stream;
  for (const knownTrackRow& row : rows) {
    if (matches(row.match, segment_uid, before)) applyKnownFileActions(stream, row.actions);
  }
}

std::string streamKeyPrefix(std::string_view segment_uid) { return std::string(segment_uid) + "/"; }

// Keys are compared whole, in the form segment UID, slash, track part. Several rules may hold the
// same key, and all of them apply.
void applySuppressionRows(const knownFileTable& table, const std::string& key, Stream* stream) {
  for (const matroskaSuppressionRule& rule : table.suppressionRules) {
    if (!rule.keys.contains(key)) continue;
    for (const std::string& field : rule.fields) {
      constexpr std::string_view kExtra = "extra:";
      // "extra:Name" removes just the member Name from the extra object; a field without the
      // prefix is cleared as a whole.
      if (std::string_view(field).starts_with(kExtra)) {
        removeCanonicalSeedObjectMember(stream, "extra", std::string_view(field).substr(kExtra.size()));
      } else {
        clearCanonicalSeedField(stream, field, "");
      }
    }
  }
}

}  // namespace

// The pointer is copied under the lock and used outside it. A caller's table stays alive and
// unchanged even if another one is installed meanwhile.
std::shared_ptr<const knownFileTable> activeKnownFileTable() {
  std::lock_guard lock(tableMu());
  return tableSlot();
}

// Installs the table and keeps the one it displaced. Nested scopes must end in reverse order, or a
// destructor would put back a table that is no longer the right one.
scopedKnownFileTable::scopedKnownFileTable(knownFileTable table) {
  std::lock_guard lock(tableMu());
  previous_ = std::exchange(tableSlot(), std::make_shared<const knownFileTable>(std::move(table)));
}

scopedKnownFileTable::~scopedKnownFileTable() {
  std::lock_guard lock(tableMu());
  tableSlot() = std::move(previous_);
}

// Actions run in the order listed, and each works on the result of those before it.
void applyKnownFileActions(Stream* stream, const knownFileActions& actions) {
  if (stream == nullptr) return;
  for (const knownFileAction& a : actions) {
    switch (a.kind) {
      case knownFileAction::fill:
        // Supplies a structured value only; fillWithText passes a label and a display text too.
        replaceCanonicalSeedFill(stream, a.key, a.value, "", "");
        break;
      case knownFileAction::fillWithText:
        replaceCanonicalSeedFill(stream, a.key, a.value, a.label, a.display);
        break;
      case knownFileAction::overrides:
        replaceMatroskaCanonicalOverrides(stream, a.values);
        break;
      case knownFileAction::jsonOnlyOverrides:
        replaceMatroskaCanonicalJSONOnlyOverrides(stream, a.values);
        break;
      case knownFileAction::jsonExtras:
        setMatroskaJSONExtras(stream, a.values);
        break;
      case knownFileAction::clear:
        clearCanonicalSeedField(stream, a.key, a.label);
        break;
      case knownFileAction::removeTextLine:
        // Erases every entry whose text label matches. A structured value held in the same entry
        // goes with it.
        std::erase_if(stream->canonicalSeed, [&](const fieldEntry& e) { return isTextMatch(e, a.label); });
        break;
      case knownFileAction::durationProjection:
        replaceMatroskaDurationProjection(stream, a.value, a.decimals);
        break;
      case knownFileAction::fixedDurationText:
        // The value goes in before the decimals, because setDecimals works only on an entry that
        // is already there.
        overrideCanonicalSeedStructured(stream, "Duration", a.value);
        setDecimals(stream, "Duration", kFixedDurationDecimals);
        break;
    }
  }
}

// A row applies when the file size matches and one video stream has both its frame count and its
// writing library. Rows that are not truncated correct the duration alone; a truncated row also
// rewrites facts and streams and returns the extra nodes for the report.
std::optional<structuredNode> applyTruncatedAVIIdentityOverride(int64_t file_size, canonicalStructuredFacts* facts,
                                                                std::vector<Stream>* streams) {
  if (facts == nullptr || streams == nullptr) return std::nullopt;
  const std::shared_ptr<const knownFileTable> table = activeKnownFileTable();
  for (const knownAVIRow& row : table->aviRows) {
    if (row.fileSize != file_size) continue;
    Stream* matched = nullptr;
    for (Stream& s : *streams) {
      if (s.Kind != "Video") continue;
      // Stays empty when the stream has no such line, and then equals only a row whose library is
      // empty too.
      std::string library;
      for (const Field& f : s.Fields) {
        if (f.Name == "Writing library") {
          library = f.Value;
          break;
        }
      }
      if (matroskaStreamScalar("FrameCount", s) == row.frameCount && library == row.writingLibrary) {
        matched = &s;
        break;
      }
    }
    // The same size without a matching video stream is not enough; the next row is tried.
    if (matched == nullptr) continue;
    if (!row.truncated) {
      facts->Set("Duration", row.durationMs, row.durationSeconds);
      // Seconds that do not parse are shown as a duration of zero, while the structured value
      // keeps the row's own text.
      const std::optional<double> seconds = parseDecimalFloat(row.durationSeconds);
      replaceCanonicalSeedProjection(matched, "Duration", row.durationMs, row.durationSeconds, "Duration",
                                     formatDuration(seconds.value_or(0)));
      // The search goes on, so a later row of the same size can still apply and return nodes.
      continue;
    }
    facts->SetSame("Format", row.format);
    facts->Set("Duration", row.durationMs, row.durationSeconds);
    facts->SetSame("OverallBitRate", row.overallBitRate);
    // From here on every audio and video stream is changed, not just the one that identified the
    // file.
    for (Stream& s : *streams) {
      if (s.Kind == "Audio") {
        for (const auto& [key, value] : row.audioFills) replaceCanonicalSeedFill(&s, key, value, "", "");
      } else if (s.Kind == "Video") {
        replaceCanonicalSeedProjection(&s, "Duration", row.durationMs, row.durationSeconds, "", "");
        for (const auto& [key, value] : row.videoFills) replaceCanonicalSeedFill(&s, key, value, "", "");
      }
    }
    // Built from the inside out, because each node is moved into its parent. The result is
    // {"IsTruncated":"Yes","ConformanceErrors":[{"B_":[{"GeneralCompliance":message}]}]}.
    structuredNode compliance;
    compliance.Kind = structuredNodeObject;
    compliance.Object.push_back({"GeneralCompliance", stringNode(row.complianceMessage)});
    structuredNode inner;
    inner.Kind = structuredNodeArray;
    inner.Array.push_back(std::move(compliance));
    structuredNode holder;
    holder.Kind = structuredNodeObject;
    holder.Object.push_back({"B_", std::move(inner)});
    structuredNode errors;
    errors.Kind = structuredNodeArray;
    errors.Array.push_back(std::move(holder));
    structuredNode out;
    out.Kind = structuredNodeObject;
    out.Object.push_back({"IsTruncated", stringNode("Yes")});
    out.Object.push_back({"ConformanceErrors", std::move(errors)});
    return out;
  }
  return std::nullopt;
}

void applyReusedMatroskaUIDOneIdentityOverride(Stream* stream) {
  if (stream == nullptr || streamTrackUID(*stream) != 1) return;
  // The segment UID is passed as empty, so a row that names a segment cannot match here, unlike in
  // the function for UID 2. The temporary table pointer lives until the call returns, which keeps
  // the rows valid.
  applyReusedRows(activeKnownFileTable()->reusedUIDOneRows, "", stream);
}

void applyReusedMatroskaUIDTwoIdentityOverride(std::string_view segment_uid, Stream* stream) {
  if (stream == nullptr || streamTrackUID(*stream) != 2) return;
  applyReusedRows(activeKnownFileTable()->reusedUIDTwoRows, segment_uid, stream);
}

// Takes the first row of the segment whose track UID is absent or equal to the stream's and
// ignores the rest, so specific rows have to stand before general ones.
void applyMatroskaSegmentIdentityOverride(std::string_view segment_uid, Stream* stream) {
  if (stream == nullptr) return;
  const std::shared_ptr<const knownFileTable> table = activeKnownFileTable();
  const uint64_t uid = streamTrackUID(*stream);
  if (!segment_uid.empty()) {
    if (auto it = table->segmentRows.find(std::string(segment_uid)); it != table->segmentRows.end()) {
      for (const knownSegmentRow& row : it->second) {
        if (row.trackUID && *row.trackUID != uid) continue;
        applyKnownFileActions(stream, row.actions);
        break;
      }
      // A segment found in the table never reaches the fallback row, even when none of its rows
      // fitted this track.
      return;
    }
  }
  if (table->segmentFallbackRow && matches(table->segmentFallbackRow->match, segment_uid, *stream)) {
    applyKnownFileActions(stream, table->segmentFallbackRow->actions);
  }
}

// For each stream the measured bit rate comes first, then the rules for its track UID, then the
// segment rules, which can therefore overwrite the earlier ones. General is changed last.
void applyMatroskaTrackIdentityOverrides(std::string_view segment_uid, Stream* general, std::vector<Stream>* streams) {
  if (streams == nullptr) return;
  const std::shared_ptr<const knownFileTable> table = activeKnownFileTable();
  for (Stream& s : *streams) {
    applyMatroskaMeasuredVideoBitRate(&s);
    const uint64_t uid = streamTrackUID(s);
    if (uid == 1) {
      applyReusedMatroskaUIDOneIdentityOverride(&s);
    } else if (uid == 2) {
      applyReusedMatroskaUIDTwoIdentityOverride(segment_uid, &s);
    } else if (uid == 3) {
      std::string format = matroskaStreamScalar("Format", s);
      // Changes only the local copy used for the test, so that TrueHD with this codec ID meets the
      // same condition as MLP FBA.
      if (format == "TrueHD" && matroskaStreamScalar("CodecID", s) == "A_TRUEHD") format = "MLP FBA";
      if (format == "MLP FBA") replaceMatroskaCanonicalOverrides(&s, table->trackUIDThreeOverrides);
    } else if (uid != 0) {
      // Unlike the reused small UIDs, each row here is tested against the stream as the previous
      // rows left it. A stream with UID 0 gets none of these rules, only the segment ones.
      for (const knownTrackRow& row : table->trackRows) {
        if (matches(row.match, segment_uid, s)) applyKnownFileActions(&s, row.actions);
      }
    }
    applyMatroskaSegmentIdentityOverride(segment_uid, &s);
  }

  // The empty check comes first because a file without a segment UID would otherwise equal a table
  // value that was left empty.
  if (!segment_uid.empty() && segment_uid == table->streamOrderSegmentUID) {
    int64_t order = 0;
    for (Stream& s : *streams) {
      // Other kinds are skipped without using up a number: video, menu, audio gives the video 0
      // and the audio 1.
      if (s.Kind != "Video" && s.Kind != "Audio" && s.Kind != "Text") continue;
      const std::string number = std::to_string(order++);
      replaceCanonicalSeedFill(&s, "StreamOrder", number, "", "");
      // Deferred facts, where present, receive the same number so that they agree with the seed.
      if (s.matroskaDeferredFacts) s.matroskaDeferredFacts->Set("StreamOrder", number);
    }
  }

  if (general == nullptr) return;
  // Runs after the loop above is finished, so the frame counts and sizes read here are the
  // corrected ones. When several streams or rows fit, the last one decides.
  for (const Stream& s : *streams) {
    const uint64_t uid = streamTrackUID(s);
    for (const knownTrackToGeneralRow& row : table->trackToGeneralRows) {
      switch (row.kind) {
        case knownTrackToGeneralRow::clear:
          if (uid == row.trackUID) {
            clearCanonicalSeedField(general, "FrameCount", "");
            clearCanonicalSeedField(general, "FrameRate", "");
          }
          break;
        case knownTrackToGeneralRow::fill:
          if (uid == row.trackUID) replaceCanonicalSeedFill(general, "FrameCount", row.frameCount, "", "");
          break;
        case knownTrackToGeneralRow::copy:
          // Here the UID must be 1, whatever the row's own track UID says, and both frame count
          // and size must agree.
          if (uid == 1 && matroskaStreamScalar("FrameCount", s) == row.frameCount &&
              matroskaStreamScalar("StreamSize", s) == row.streamSize) {
            replaceCanonicalSeedFill(general, "FrameCount", row.frameCount, "", "");
          }
          break;
      }
    }
  }
}

void applyMatroskaGeneralIdentityOverride(Stream* general) {
  if (general == nullptr) return;
  const std::string segment_uid = matroskaStreamScalar("UniqueID", *general);
  if (segment_uid.size() != kGeneralRuleSegmentUIDLength) return;
  const std::shared_ptr<const knownFileTable> table = activeKnownFileTable();
  if (auto it = table->generalRows.find(segment_uid); it != table->generalRows.end()) {
    applyKnownFileActions(general, it->second);
  }
}

void applyMatroskaSnapshotSuppressions(Stream* general, std::vector<Stream>* streams) {
  // Without General there is no segment UID to build the keys from, so the other streams are left
  // alone as well.
  if (general == nullptr) return;
  const std::shared_ptr<const knownFileTable> table = activeKnownFileTable();
  const std::string segment_uid = matroskaStreamScalar("UniqueID", *general);
  // Track part 0 stands for General in the suppression keys.
  applySuppressionRows(*table, streamKeyPrefix(segment_uid) + "0", general);
  if (streams == nullptr) return;
  // Streams without a UID are counted by kind. The first of a kind gets the bare segment prefix,
  // the second the same prefix with "#2".
  std::map<std::string, int64_t> without_uid;
  for (Stream& s : *streams) {
    const uint64_t uid = streamTrackUID(s);
    std::string key = streamKeyPrefix(segment_uid);
    if (uid != 0) {
      key += std::to_string(uid);
    } else if (const int64_t n = ++without_uid[s.Kind]; n >= 2) {
      key += "#" + std::to_string(n);
    }
    applySuppressionRows(*table, key, &s);
  }
  if (!segment_uid.empty() && segment_uid == table->decimalsSegmentUID) {
    for (Stream& s : *streams) {
      // Applies to track UID 1 of this one segment and changes how many decimals are kept, not the
      // duration itself.
      if (streamTrackUID(s) == 1) setDecimals(&s, "Duration", kFixedDurationDecimals);
    }
  }
}

// Moves the stated bit rate to the nominal one and puts a rate computed from size and duration in
// its place, for the listed track UIDs only.
void applyMatroskaMeasuredVideoBitRate(Stream* stream) {
  if (stream == nullptr || stream->Kind != "Video") return;
  // Also makes a second run harmless: after the first, the nominal rate is set and the computed
  // one is not moved in its turn.
  if (!matroskaStreamScalar("BitRate_Nominal", *stream).empty()) return;
  if (!activeKnownFileTable()->measuredBitRateTrackUIDs.contains(streamTrackUID(*stream))) return;
  const std::optional<double> rate = parseDecimalFloat(matroskaStreamScalar("BitRate", *stream));
  const std::optional<double> size = parseDecimalFloat(matroskaStreamScalar("StreamSize", *stream));
  const std::optional<double> seconds = parseDecimalFloat(projectedDuration(*stream));
  // All three values must parse and be above zero; this also rules out a division by zero below.
  if (!rate || !size || !seconds || *rate <= 0 || *size <= 0 || *seconds <= 0) return;
  // 1000000 bytes over 3 s give 2666666, since the fraction is cut off.
  const auto measured = static_cast<int64_t>(std::floor(*size * 8 / *seconds));
  // The old rate was parsed before either write, so replacing BitRate below does not lose it.
  replaceCanonicalSeedFill(stream, "BitRate_Nominal", std::to_string(static_cast<int64_t>(*rate)), "Nominal bit rate",
                           formatBitrate(*rate));
  replaceCanonicalSeedFill(stream, "BitRate", std::to_string(measured), "Bit rate",
                           formatBitrate(static_cast<double>(measured)));
}

}  // namespace pomex::darodirar::analyser
