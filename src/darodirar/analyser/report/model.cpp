/*
 * Describes report fields and resolves their names, for text output by label and for structured
 * output by key. One constant table feeds a schema that is built on first use and then only read;
 * it holds the specs by name and an index from label to name. The lookup functions copy a spec out
 * of it and set Order on the copy, because the position depends on the stream kind. Names missing
 * from the table can still get a spec made up on the spot.
 */
#include "darodirar/analyser/report/model.h"

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

// Marks the display twin of a field: "Duration" holds the machine value and "Duration/String" the
// text shown to people.
constexpr std::string_view kStringSuffix = "/String";

// An empty label keeps a field out of the label index and, if it has a measure, without a display
// twin.
struct SchemaRow {
  std::string_view name;
  fieldMeasure measure;
  fieldValueType type;
  std::string_view label;
};

constexpr SchemaRow kSchemaRows[] = {
    {"Format", measureNone, valueText, "Format"},
    {"Format_Profile", measureNone, valueText, "Format profile"},
    {"Format_Level", measureNone, valueText, "Format level"},
    {"Format_Tier", measureNone, valueText, "Format tier"},
    {"CodecID", measureNone, valueText, "Codec ID"},
    {"Format_Settings_Endianness", measureNone, valueText, "Format settings, Endianness"},
    {"Format_Settings_Sign", measureNone, valueText, "Format settings, Sign"},
    {"Duration", measureDuration, valueDecimal, "Duration"},
    {"Source_Duration", measureDuration, valueDecimal, "Source duration"},
    {"Source_Duration_LastFrame", measureDuration, valueDecimal, "Source_Duration_LastFrame"},
    {"Duration_Start2End", measureDuration, valueDecimal, "Duration of the visible content"},
    {"Duration_Start_Command", measureDuration, valueDecimal, ""},
    {"Duration_Start", measureDuration, valueDecimal, "Start time"},
    {"Duration_End", measureDuration, valueDecimal, "End time"},
    {"Duration_End_Command", measureDuration, valueDecimal, ""},
    {"BitRate", measureBitRate, valueInteger, "Bit rate"},
    {"BitRate_Nominal", measureBitRate, valueInteger, "Nominal bit rate"},
    {"BitRate_Maximum", measureBitRate, valueInteger, "Maximum bit rate"},
    {"OverallBitRate", measureBitRate, valueInteger, "Overall bit rate"},
    {"FileSize", measureBytes, valueInteger, "File size"},
    {"StreamSize", measureBytes, valueInteger, "Stream size"},
    {"Source_StreamSize", measureBytes, valueInteger, "Source stream size"},
    {"Width", measurePixels, valueInteger, "Width"},
    {"Height", measurePixels, valueInteger, "Height"},
    {"Channels", measureChannels, valueInteger, "Channel(s)"},
    {"SamplingRate", measureSampleRate, valueInteger, "Sampling rate"},
    {"BitDepth", measureBits, valueInteger, "Bit depth"},
    {"FrameRate", measureNone, valueDecimal, "Frame rate"},
    {"FrameRate_Mode", measureNone, valueText, "Frame rate mode"},
    {"BitRate_Mode", measureNone, valueText, "Bit rate mode"},
    {"OverallBitRate_Mode", measureNone, valueText, "Overall bit rate mode"},
    {"DisplayAspectRatio", measureNone, valueDecimal, "Display aspect ratio"},
    {"ChannelLayout", measureNone, valueText, "Channel layout"},
    {"Compression_Mode", measureNone, valueText, "Compression mode"},
    {"Language", measureNone, valueText, "Language"},
    {"Title", measureNone, valueText, "Title"},
    {"Encoded_Application", measureNone, valueText, "Writing application"},
    {"Encoded_Library", measureNone, valueText, "Writing library"},
    {"Encoded_Library_Settings", measureNone, valueText, "Encoding settings"},
};

// Both maps are filled from the same rows, so each name in byLabel is also a key in specs;
// textFieldName relies on this.
struct Schema {
  std::map<fieldName, fieldSpec> specs;
  std::map<std::string, fieldName> byLabel;

  Schema() {
    for (const auto& row : kSchemaRows) {
      fieldSpec spec;
      spec.Options = {true, true, true, valueText};
      spec.Name = std::string(row.name);
      spec.Measure = row.measure;
      spec.Options.ValueType = row.type;
      spec.StructuredKey = spec.Name;
      spec.TextLabel = std::string(row.label);
      // A measured field hides its own value from the text form and names a twin to show instead,
      // so "BitRate" points to "BitRate/String". FrameRate has no measure and therefore stays
      // visible itself, although its value is decimal.
      if (spec.Measure != measureNone) {
        spec.Options.ShowText = false;
        if (!spec.TextLabel.empty()) spec.StringSibling = spec.Name + std::string(kStringSuffix);
      }
      if (!spec.TextLabel.empty()) byLabel.emplace(spec.TextLabel, spec.Name);
      // The key is copied from spec.Name before the spec is moved, since a pair builds its first
      // member first. The label index has to be filled earlier, while spec still holds its
      // strings.
      specs.emplace(spec.Name, std::move(spec));
    }
  }
};

const Schema& TheSchema() {
  static const Schema schema;
  return schema;
}

// The pointer stays valid for the rest of the program, because the schema is static and never
// changes after construction. It is null for an unknown name.
const fieldSpec* FindRow(std::string_view name) {
  const auto& specs = TheSchema().specs;
  auto it = specs.find(std::string(name));
  return it == specs.end() ? nullptr : &it->second;
}

}  // namespace

// Matching is exact and case-sensitive; any other kind gets 0, which ranks below Video.
int streamKindRank(std::string_view kind) {
  if (kind == "Video") return 1;
  if (kind == "Audio") return 2;
  if (kind == "Text") return 3;
  if (kind == "Image") return 4;
  if (kind == "Menu") return 5;
  return 0;
}

const std::map<fieldName, fieldSpec>& fieldSpecTable() { return TheSchema().specs; }
const std::map<std::string, fieldName>& fieldNameByTextLabel() { return TheSchema().byLabel; }
bool isFieldSpecRow(std::string_view name) { return FindRow(name) != nullptr; }

fieldSpecLookup lookupFieldSpec(std::string_view kind, std::string_view name) {
  // Twins have no rows of their own, so their spec is derived from the base row. They are ordered
  // by label in the text order, while plain names are ordered by key in the structured order. The
  // name "/String" alone leaves an empty base, which matches no row.
  if (name.size() >= kStringSuffix.size() && strings::HasSuffix(name, kStringSuffix)) {
    const fieldSpec* base = FindRow(name.substr(0, name.size() - kStringSuffix.size()));
    if (base == nullptr) return {};
    fieldSpec spec;
    spec.Name = std::string(name);
    spec.Options = {true, false, false, valueText};
    spec.TextLabel = base->TextLabel;
    spec.Order = orderPosition(textOrderForKind(kind), spec.TextLabel);
    return {std::move(spec), true};
  }
  if (const fieldSpec* row = FindRow(name)) {
    // Works on a copy, as the shared row must not take on the order of one stream kind.
    fieldSpec spec = *row;
    spec.Order = orderPosition(structuredOrderForKind(kind), spec.StructuredKey);
    return {std::move(spec), true};
  }
  return {};
}

// A known label leads to the twin if the field has one, else to the field: "Duration" gives
// "Duration/String", "Title" gives "Title". An unknown label "Foo" becomes "Text/Foo", with Known
// false but a usable spec.
textFieldNameResult textFieldName(std::string_view kind, std::string_view label) {
  const auto& by_label = fieldNameByTextLabel();
  auto it = by_label.find(std::string(label));
  if (it != by_label.end()) {
    const fieldSpec* row = FindRow(it->second);
    fieldName name = row->StringSibling.empty() ? row->Name : row->StringSibling;
    // The lookup has to run before name is moved into the result.
    fieldSpecLookup lookup = lookupFieldSpec(kind, name);
    return {std::move(name), true, std::move(lookup.Spec)};
  }
  textFieldNameResult result;
  result.Name = "Text/" + std::string(label);
  result.Known = false;
  result.Spec.Name = result.Name;
  result.Spec.Options = {true, false, false, valueText};
  result.Spec.TextLabel = std::string(label);
  result.Spec.Order = orderPosition(textOrderForKind(kind), label);
  return result;
}

// For a key outside the table, Found only tells whether the kind's order lists it. The spec is
// filled in either way, with unlistedFieldOrder as its position when the key is not listed.
fieldSpecLookup structuredFieldSpec(std::string_view kind, std::string_view key) {
  fieldSpecLookup lookup = lookupFieldSpec(kind, key);
  if (lookup.Found) return lookup;
  const fieldOrderTable& order = structuredOrderForKind(kind);
  fieldSpec spec;
  spec.Name = std::string(key);
  spec.Options = {false, true, true, valueText};
  spec.StructuredKey = std::string(key);
  auto position = order.Find(key);
  spec.Order = position.value_or(unlistedFieldOrder);
  return {std::move(spec), position.has_value()};
}

}  // namespace pomex::darodirar::analyser
