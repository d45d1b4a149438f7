// The report model handed from the parsers to the writers: reports, streams, text fields, the
// canonical field rows a stream carries, and the field schema that ties the three names of a
// fact (field name, text label, structured key) together.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/field_order.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

// "General", "Video", "Audio", "Text", "Image" or "Menu" (StreamKind is declared with the
// order tables).

// Rank of a kind in every ordering of streams by kind; unknown kinds rank like General.
int streamKindRank(std::string_view kind);

// One line of the text view of a stream.
struct Field {
  std::string Name;   // the text-report label
  std::string Value;  // the display value

  bool operator==(const Field&) const = default;
};

// A structured key, a display twin ("<key>/String") or "Text/<label>".
using fieldName = std::string;

using fieldValueType = uint8_t;
inline constexpr fieldValueType valueText = 0;
inline constexpr fieldValueType valueInteger = 1;
inline constexpr fieldValueType valueDecimal = 2;
inline constexpr fieldValueType valueNode = 3;

using fieldMeasure = uint8_t;
inline constexpr fieldMeasure measureNone = 0;
inline constexpr fieldMeasure measureDuration = 1;    // milliseconds
inline constexpr fieldMeasure measureBytes = 2;
inline constexpr fieldMeasure measureBitRate = 3;     // bits per second
inline constexpr fieldMeasure measureSampleRate = 4;  // hertz
inline constexpr fieldMeasure measureChannels = 5;
inline constexpr fieldMeasure measurePixels = 6;
inline constexpr fieldMeasure measureBits = 7;

struct fieldOptions {
  bool ShowText = false;
  bool ShowStructured = false;
  bool ShowXML = false;
  fieldValueType ValueType = valueText;

  bool operator==(const fieldOptions&) const = default;
};

struct fieldSpec {
  fieldName Name;
  fieldMeasure Measure = measureNone;
  fieldOptions Options;
  std::string StructuredKey;
  int64_t Order = 0;
  std::string TextLabel;
  fieldName StringSibling;
};

// The value of a row.
struct fieldValue {
  std::string Text;

  bool operator==(const fieldValue&) const = default;
};

using structuredNodeRef = std::shared_ptr<const structuredNode>;

// One canonical field row.
struct fieldEntry {
  fieldName Name;
  fieldValue Value;
  bool Dynamic = false;
  fieldOptions Options;
  std::vector<std::string> Path;
  uint32_t Sequence = 0;
  std::string TextLabel;
  std::string StructuredKey;
  structuredNodeRef Node;                // printed instead of the value text
  structuredNodeRef StructuredOverride;  // printed by the structured projection instead of anything else
  bool Projected = false;                // the value is already in its printed form
  bool Generated = false;                // added by finalisation
  bool DeriveString = false;             // finalisation derives the display twin
  uint8_t StructuredDecimals = 0;        // decimals of a duration in structured output; 0 means 3
};

// The key of an entry: its StructuredKey, else its Name.
inline const std::string& entryKey(const fieldEntry& entry) {
  return entry.StructuredKey.empty() ? entry.Name : entry.StructuredKey;
}
inline bool isStructuredMatch(const fieldEntry& entry, std::string_view key) {
  return entry.Options.ShowStructured && entryKey(entry) == key;
}
inline bool isTextMatch(const fieldEntry& entry, std::string_view label) {
  return entry.Options.ShowText && entry.TextLabel == label;
}
// The label of a row in the text report: its TextLabel, else its Name.
inline const std::string& entryTextLabel(const fieldEntry& entry) {
  return entry.TextLabel.empty() ? entry.Name : entry.TextLabel;
}

// Projection flags that travel with a stream's seed.
struct canonicalStreamPolicy {
  bool SkipStreamOrder = false;
  bool SkipComputed = false;
  bool DVDOrder = false;
  bool HideTypeOrderXML = false;

  bool operator==(const canonicalStreamPolicy&) const = default;
};

class fieldStore;
struct legacyReportState;
struct matroskaDeferredFacts;

// One section of a report.
struct Stream {
  StreamKind Kind;
  std::vector<Field> Fields;
  std::map<std::string, std::string> JSON;     // key to scalar text
  std::map<std::string, std::string> JSONRaw;  // key to JSON text inserted verbatim
  bool JSONSkipStreamOrder = false;
  bool JSONSkipComputed = false;
  bool JSONSkipFrameRateRatio = false;
  bool JSONPreserveDisplayAR = false;

  // Canonical state, set by the builders and the report adapter only.
  std::vector<fieldEntry> canonicalSeed;
  canonicalStreamPolicy canonicalPolicy;
  std::shared_ptr<fieldStore> reportStore;                    // General stream only
  std::shared_ptr<const legacyReportState> reportSnapshot;    // General stream only
  std::shared_ptr<analyser::matroskaDeferredFacts> matroskaDeferredFacts;

  // Bytes that Matroska header stripping removed from every frame of the track.
  std::vector<uint8_t> mkvHeaderStripBytes;
  // Every frame of the Matroska track is zlib-compressed.
  bool mkvZlibFrames = false;
  // The frame rate of the SPS that a Matroska AVC track's configuration record carries; 0 when none.
  double mkvH264SPSFrameRate = 0;
  // A program stream's MPEG video: the first and last intra DC precision and the maximum bit
  // rate in b/s, which the DVD parser reads for its title facts; 0 otherwise.
  int dvdMPEG2IntraDCFirst = 0;
  int dvdMPEG2IntraDCLast = 0;
  int64_t dvdMPEG2MaxBitRate = 0;
};

// The result of analysing one file.
struct Report {
  std::string Ref;  // the analysed path as the caller gave it
  Stream General;
  std::vector<Stream> Streams;
  // The read windows whose limit cut a read, in the order they were cut: the report then
  // describes only what was read of them. Not part of any rendering; the caller logs it.
  std::vector<std::string> CutReadWindows;
  bool ReadCutShort() const { return !CutReadWindows.empty(); }
};

// Schema lookups.
struct fieldSpecLookup {
  fieldSpec Spec;
  bool Found = false;
};
struct textFieldNameResult {
  fieldName Name;
  bool Known = false;
  fieldSpec Spec;
};

fieldSpecLookup lookupFieldSpec(std::string_view kind, std::string_view name);
textFieldNameResult textFieldName(std::string_view kind, std::string_view label);
fieldSpecLookup structuredFieldSpec(std::string_view kind, std::string_view key);

// The schema rows, for the tables derived from them; keyed by name.
const std::map<fieldName, fieldSpec>& fieldSpecTable();
// Text label to the row that carries it.
const std::map<std::string, fieldName>& fieldNameByTextLabel();
// Whether the schema (not an order table) holds name as a row.
bool isFieldSpecRow(std::string_view name);

}  // namespace pomex::darodirar::analyser
