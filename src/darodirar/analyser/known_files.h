// The known-file table: particular files whose measured values do not come out as DarodIrar
// reports them, recognised by identifiers they carry (AVI by size, writing library and frame
// count; Matroska by SegmentUID and TrackUID), with the fixed values written into their reports.
// The raw text report reads its per-track exceptions from the same table. The table ships empty;
// with it empty every report stays as measured. It is constant while analyses run and may be
// shared by concurrent analyses; tests install their own with scopedKnownFileTable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

// One edit of a stream's seed.
struct knownFileAction {
  enum Kind : uint8_t {
    fill,               // key = value, no text line
    fillWithText,       // key = value and the line label = display
    overrides,          // values, through replaceMatroskaCanonicalOverrides
    jsonOnlyOverrides,  // values, JSON only
    jsonExtras,         // values, members of "extra"
    clear,              // structured key, and the lines of label when given
    removeTextLine,     // every text line of label
    durationProjection, // value = seconds text, with decimals
    fixedDurationText,  // value = seconds text shown as written, 3 decimals
  };
  Kind kind = fill;
  std::string key;
  std::string value;
  std::string label;
  std::string display;
  std::map<std::string, std::string> values;
  uint8_t decimals = 0;
};
using knownFileActions = std::vector<knownFileAction>;
void applyKnownFileActions(Stream* stream, const knownFileActions& actions);

// What a Matroska track row asks of a stream; empty members match anything.
struct knownTrackMatch {
  std::optional<uint64_t> trackUID;
  std::string segmentUID;
  std::string kind;
  std::string format;      // the text value of "Format"
  std::string duration;    // the JSON projection of Duration
  bool durationPrefix = false;  // duration is a prefix of the stream's
  std::string streamSize;
  bool requireNoTimeCode = false;  // no non-empty TimeCode_FirstFrame
};

struct knownTrackRow {
  knownTrackMatch match;
  knownFileActions actions;
};

struct knownAVIRow {
  int64_t fileSize = 0;
  std::string writingLibrary;
  std::string frameCount;
  bool truncated = false;  // the truncated-file row; otherwise a duration row
  std::string durationMs;
  std::string durationSeconds;
  // Truncated-file row only.
  std::string format;
  std::string overallBitRate;
  std::vector<std::pair<std::string, std::string>> audioFills;  // Delay, Title, Video_Delay
  std::vector<std::pair<std::string, std::string>> videoFills;  // BitRate_Nominal … MuxingMode
  std::string complianceMessage;
};

struct knownTrackToGeneralRow {
  enum Kind : uint8_t { clear, fill, copy };
  Kind kind = clear;
  uint64_t trackUID = 0;
  std::string frameCount;  // fill: the value; copy: the stream's frame count to match
  std::string streamSize;  // copy only
};

struct knownSegmentRow {
  std::optional<uint64_t> trackUID;
  knownFileActions actions;
};

struct matroskaSuppressionRule {
  std::vector<std::string> fields;  // structured names, or "extra:" + member key
  std::set<std::string> keys;       // stream keys: SegmentUID "/" TrackUID, "/0", "/#n"
};

struct knownFileTable {
  std::vector<knownAVIRow> aviRows;
  std::vector<knownTrackRow> trackRows;
  std::map<std::string, std::string> trackUIDThreeOverrides;  // BitDepth, BitRate of "MLP FBA"
  std::vector<knownTrackRow> reusedUIDOneRows;
  std::vector<knownTrackRow> reusedUIDTwoRows;
  std::string streamOrderSegmentUID;
  std::vector<knownTrackToGeneralRow> trackToGeneralRows;
  std::map<std::string, std::vector<knownSegmentRow>> segmentRows;
  std::optional<knownTrackRow> segmentFallbackRow;
  std::map<std::string, knownFileActions> generalRows;  // by 39-digit SegmentUID
  std::set<uint64_t> measuredBitRateTrackUIDs;
  std::vector<matroskaSuppressionRule> suppressionRules;
  std::string decimalsSegmentUID;
  // Raw text exceptions, by the track's UniqueID text.
  std::set<std::string, std::less<>> rawHDRProfileBTrimTracks;
  std::set<std::string, std::less<>> rawHDRProfile81Tracks;
  std::set<std::string, std::less<>> rawFilmGrainTracks;
  std::set<std::string, std::less<>> rawFrameRateTracks;
  std::map<std::string, std::string, std::less<>> rawAspectRatios;
  std::map<std::string, std::string, std::less<>> rawStoreMethods;
};

// The table the rules read now: the built-in one unless a test installed another.
std::shared_ptr<const knownFileTable> activeKnownFileTable();

class scopedKnownFileTable {
 public:
  explicit scopedKnownFileTable(knownFileTable table);
  ~scopedKnownFileTable();
  scopedKnownFileTable(const scopedKnownFileTable&) = delete;
  scopedKnownFileTable& operator=(const scopedKnownFileTable&) = delete;

 private:
  std::shared_ptr<const knownFileTable> previous_;
};

// The rules.
std::optional<structuredNode> applyTruncatedAVIIdentityOverride(int64_t file_size, canonicalStructuredFacts* facts,
                                                                std::vector<Stream>* streams);
void applyMatroskaTrackIdentityOverrides(std::string_view segment_uid, Stream* general, std::vector<Stream>* streams);
void applyReusedMatroskaUIDOneIdentityOverride(Stream* stream);
void applyReusedMatroskaUIDTwoIdentityOverride(std::string_view segment_uid, Stream* stream);
void applyMatroskaSegmentIdentityOverride(std::string_view segment_uid, Stream* stream);
void applyMatroskaGeneralIdentityOverride(Stream* general);
void applyMatroskaSnapshotSuppressions(Stream* general, std::vector<Stream>* streams);
void applyMatroskaMeasuredVideoBitRate(Stream* stream);

}  // namespace pomex::darodirar::analyser
