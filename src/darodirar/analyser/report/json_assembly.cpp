/*
 * Turns a report into the ordered key and value lists that its JSON form is written from, one list
 * for General and one for each stream. buildJSONMedia drives it: display text is mapped to JSON
 * keys, then the stream's own JSON and JSONRaw tables are laid over the result by applyJSONExtras.
 * Streams then get their aspect ratios settled and derived members such as counts added, and the
 * list is sorted by the container's field order. The order of these steps matters, since derived
 * members are computed from the overlaid values and are added just where a value is absent. The
 * rest parses and reorders the members of a nested "extra" object without touching their values.
 */
#include "darodirar/analyser/report/json_assembly.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/flac_layout.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_tokens.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

namespace {

// One row of a lookup table: the display label as it stands in Field.Name and the JSON member it
// feeds. The views must point at storage that outlives the table, which string literals do.
struct LabelKey {
  std::string_view label;
  std::string_view key;
};

// Display labels whose value is copied unchanged.
constexpr LabelKey kCopiedLabels[] = {
    {"ID", "ID"},
    {"Title", "Title"},
    {"Forced", "Forced"},
    {"Default", "Default"},
    {"Menu ID", "MenuID"},
    {"Language", "Language"},
    {"Standard", "Standard"},
    {"Description", "Description"},
    {"Law rating", "LawRating"},
    {"Alternate group", "AlternateGroup"},
    {"Scan type", "ScanType"},
    {"Scan order", "ScanOrder"},
    {"Color space", "ColorSpace"},
    {"Chroma subsampling", "ChromaSubsampling"},
    {"Chroma subsampling position", "ChromaSubsampling_Position"},
    {"Channel layout", "ChannelLayout"},
    {"Compression mode", "Compression_Mode"},
    {"Format level", "Format_Level"},
    {"Format tier", "Format_Tier"},
    {"Commercial name", "Format_Commercial_IfAny"},
    {"Format settings, CABAC", "Format_Settings_CABAC"},
    {"Format settings, BVOP", "Format_Settings_BVOP"},
    {"Format settings, QPel", "Format_Settings_QPel"},
    {"Format settings, GOP", "Format_Settings_GOP"},
    {"Format settings, Matrix", "Format_Settings_Matrix"},
    {"Format settings, Sign", "Format_Settings_Sign"},
    {"Format settings, Endianness", "Format_Settings_Endianness"},
    {"Format settings, Picture structure", "Format_Settings_PictureStructure"},
    {"GOP, Open/Closed", "Gop_OpenClosed"},
    {"GOP, Open/Closed of first frame", "Gop_OpenClosed_FirstFrame"},
    {"Time code of first frame", "TimeCode_FirstFrame"},
    {"Time code source", "TimeCode_Source"},
    {"Muxing mode", "MuxingMode"},
    {"Muxing mode, more info", "MuxingMode_MoreInfo"},
    {"Writing application", "Encoded_Application"},
    {"Encoding settings", "Encoded_Library_Settings"},
    {"Encoded date", "Encoded_Date"},
    {"Tagged date", "Tagged_Date"},
    {"CompleteName_Last", "CompleteName_Last"},
    {"Service name", "ServiceName"},
    {"Service provider", "ServiceProvider"},
    {"Service kind", "ServiceKind"},
    {"Service type", "ServiceType"},
};

// These values go through extractLeadingNumber, so the unit or wording after the number does not
// reach the JSON.
constexpr LabelKey kLeadingNumberLabels[] = {
    {"Width", "Width"},
    {"Height", "Height"},
    {"Bit depth", "BitDepth"},
    {"Channel(s)", "Channels"},
    {"Format settings, Reference frames", "Format_Settings_RefFrames"},
};
// Texts that parseDurationSeconds turns into seconds, printed with three decimals: "2 s 0 ms"
// becomes "2.000". A text it cannot read adds no member.
constexpr LabelKey kDurationLabels[] = {
    {"Duration", "Duration"},
    {"Source duration", "Source_Duration"},
    {"Source_Duration_LastFrame", "Source_Duration_LastFrame"},
};
// Rates that end up as whole bits per second. An unreadable rate adds no member, so a value in the
// stream's JSON table can still supply one later.
constexpr LabelKey kBitRateLabels[] = {
    {"Bit rate", "BitRate"},
    {"Nominal bit rate", "BitRate_Nominal"},
    {"Maximum bit rate", "BitRate_Maximum"},
    {"Overall bit rate", "OverallBitRate"},
};
// Display sizes read back into bytes. They carry the rounding of the text, so an exact count in
// the stream's JSON table replaces them in applyJSONExtras.
constexpr LabelKey kSizeLabels[] = {
    {"Stream size", "StreamSize"},
    {"Source stream size", "Source_StreamSize"},
};
// These labels do not become members of the track itself; they are gathered into one nested
// "extra" object at the end of mapStreamFieldsToJSON.
constexpr LabelKey kExtraLabels[] = {
    {"ErrorDetectionType", "ErrorDetectionType"},
    {"Codec configuration box", "CodecConfigurationBox"},
};

// The match is exact, case included. The pointer returned is into the static table, so callers may
// keep it; nullptr means the label has no row there.
template <size_t N>
const LabelKey* FindLabel(const LabelKey (&table)[N], std::string_view label) {
  for (const auto& row : table) {
    if (row.label == label) return &row;
  }
  return nullptr;
}

// The position in this array is the rank matroskaJSONExtraOrder assigns, so "SOURCE" has rank 0
// and "SOURCE_ID" rank 1. Inserting or moving a key changes the output order of the "extra"
// object.
constexpr std::string_view kMatroskaExtraKeys[] = {
    "SOURCE", "SOURCE_ID", "OriginalSourceMedium", "Source", "Statistics_Tags_Issue", "FromStats_BitRate",
    "FromStats_Duration", "FromStats_FrameCount", "FromStats_StreamSize", "ComplexityIndex",
    "NumberOfDynamicObjects", "BedChannelCount", "BedChannelConfiguration", "bsid", "dialnorm", "compr", "dynrng",
    "dsurmod", "acmod", "lfeon", "cmixlev", "surmixlev", "mixlevel", "roomtyp", "dmixmod", "ltrtcmixlev",
    "ltrtsurmixlev", "lorocmixlev", "lorosurmixlev", "adconvtyp", "dialnorm_Average", "dialnorm_Minimum",
    "dialnorm_Maximum", "dialnorm_Count", "compr_Average", "compr_Minimum", "compr_Maximum", "compr_Count",
    "dynrng_Average", "dynrng_Minimum", "dynrng_Maximum", "dynrng_Count", "MD5_Unencoded",
};

// Members of a track list, read as the computed steps read them.
const jsonKV* FirstMember(const std::vector<jsonKV>& fields, std::string_view key) {
  // With duplicate keys the first one wins. The pointer is into the vector and dies with the next
  // insertion.
  for (const auto& kv : fields) {
    if (kv.Key == key) return &kv;
  }
  return nullptr;
}

// A missing member and one with an empty value look the same to the caller, which is what Absent
// relies on.
std::string ValueOf(const std::vector<jsonKV>& fields, std::string_view key) {
  const jsonKV* kv = FirstMember(fields, key);
  return kv == nullptr ? std::string() : kv->Val;
}

// An empty value counts as absent, so a computed member may be added beside a present but empty
// one.
bool Absent(const std::vector<jsonKV>& fields, std::string_view key) { return ValueOf(fields, key).empty(); }

// Missing, empty and unreadable values all give 0, which is why callers test for a positive number
// before they divide or multiply.
double NumberOf(const std::vector<jsonKV>& fields, std::string_view key) {
  return parseDecimalFloat(ValueOf(fields, key)).value_or(0);
}

// Overwrites the first member of that key in place and leaves its Raw flag alone; a new key is
// appended as plain text.
void SetMember(std::vector<jsonKV>& fields, std::string_view key, std::string value) {
  for (auto& kv : fields) {
    if (kv.Key == key) {
      kv.Val = std::move(value);
      return;
    }
  }
  fields.push_back({std::string(key), std::move(value), false});
}

// Puts the dash form in front of x264 and x265 names: "x264 core 164" becomes "x264 - core 164".
// The second prefix test keeps a text that already has the dash from getting another, so running
// this twice changes nothing more.
std::string NormalizeWritingLibrary(std::string_view value) {
  std::string text(value);
  if (strings::HasPrefix(text, "x264 ") && !strings::HasPrefix(text, "x264 - ")) text = "x264 - " + text.substr(5);
  if (strings::HasPrefix(text, "x265 ") && !strings::HasPrefix(text, "x265 - ")) text = "x265 - " + text.substr(5);
  return text;
}

// The file extension of a path's last element ('/' and '\' separate).
std::string LastElementExtension(std::string_view ref) {
  // The directory part is cut off first so that a dot in a folder name is not taken for an
  // extension: "a.b/movie" gives "", "a.b/movie.tar.gz" gives "gz".
  const size_t sep = ref.find_last_of("/\\");
  std::string_view last = sep == std::string_view::npos ? ref : ref.substr(sep + 1);
  const size_t dot = last.rfind('.');
  // A name that ends in its dot has no extension either.
  if (dot == std::string_view::npos || dot + 1 >= last.size()) return "";
  return std::string(last.substr(dot + 1));
}

// Returns either raw itself or the caller's storage, which is filled just for the two containers
// with an order of their own. Both must outlive the returned reference; storage is passed in so
// that no temporary map is referred to.
const std::map<std::string, std::string>& ExtraOrderedRaw(const std::map<std::string, std::string>& raw,
                                                          std::string_view container,
                                                          std::map<std::string, std::string>& storage) {
  if (container == "AVI") {
    storage = withAVIJSONExtraOrder(raw);
    return storage;
  }
  if (container == "Matroska") {
    storage = withMatroskaJSONExtraOrder(raw);
    return storage;
  }
  return raw;
}

}  // namespace

// Walks the display fields in order and sends each through one chain of label tests, so a field is
// handled by the first branch that matches. Labels without a branch add nothing. Duplicate labels
// give duplicate members, which applyJSONExtras and the sort have to cope with.
std::vector<jsonKV> mapStreamFieldsToJSON(std::string_view kind, const std::vector<Field>& fields) {
  const bool general = kind == "General";
  std::vector<jsonKV> out;
  std::vector<jsonKV> extra;
  auto add = [&](std::string_view key, std::string value) { out.push_back({std::string(key), std::move(value), false}); };
  for (const auto& field : fields) {
    const std::string& label = field.Name;
    const std::string& value = field.Value;
    if (const LabelKey* row = FindLabel(kExtraLabels, label)) {
      extra.push_back({std::string(row->key), value, false});
    } else if (const LabelKey* row = FindLabel(kCopiedLabels, label)) {
      add(row->key, value);
    } else if (label == "Format settings") {
      // The label is consumed here for other kinds too, but adds a member for General alone.
      if (general) add("Format_Settings", value);
    } else if (const LabelKey* row = FindLabel(kLeadingNumberLabels, label)) {
      add(row->key, extractLeadingNumber(value));
    } else if (label == "Format settings, GMC") {
      // A text starting with "No" is written as "0", and "3 warppoints" as "3"; a text without a
      // leading number is passed on whole.
      if (strings::HasPrefix(value, "No")) {
        add("Format_Settings_GMC", "0");
      } else {
        std::string n = extractLeadingNumber(value);
        add("Format_Settings_GMC", n.empty() ? value : n);
      }
    } else if (label == "Unique ID") {
      // Keeps what stands before the first space or parenthesis: "123 (0x7B)" gives "123". The
      // text is trimmed first, since a leading space would otherwise cut the ID to nothing.
      std::string_view id = strings::TrimSpace(value);
      id = strings::TrimSpace(id.substr(0, id.find_first_of(" (")));
      if (!id.empty()) add("UniqueID", std::string(id));
    } else if (const LabelKey* row = FindLabel(kDurationLabels, label)) {
      if (auto seconds = parseDurationSeconds(value)) add(row->key, Sprintf("%.3f", *seconds));
    } else if (const LabelKey* row = FindLabel(kBitRateLabels, label)) {
      if (auto bps = parseBitrateBps(value)) add(row->key, Sprintf("%d", *bps));
    } else if (const LabelKey* row = FindLabel(kSizeLabels, label)) {
      if (auto bytes = parseSizeBytes(value)) add(row->key, Sprintf("%d", *bytes));
    } else if (label == "Sampling rate") {
      if (auto hz = parseSampleRate(value)) add("SamplingRate", Sprintf("%d", *hz));
    } else if (label == "Frame rate") {
      // The decimal rate and the ratio are parsed independently, so one text can give three
      // members, or the rate alone. A ratio found here keeps buildJSONComputedFields from deriving
      // its own.
      if (auto rate = parseFloatValue(value)) add("FrameRate", Sprintf("%.3f", *rate));
      if (auto ratio = parseFrameRateRatio(value)) {
        add("FrameRate_Num", Sprintf("%d", ratio->Num));
        add("FrameRate_Den", Sprintf("%d", ratio->Den));
      }
    } else if (label == "Display aspect ratio") {
      if (auto ratio = parseRatioFloat(value)) add("DisplayAspectRatio", Sprintf("%.3f", *ratio));
    } else if (label == "Bit rate mode") {
      add("BitRate_Mode", mapBitrateMode(value));
    } else if (label == "Overall bit rate mode") {
      add("OverallBitRate_Mode", mapBitrateMode(value));
    } else if (label == "Frame rate mode") {
      const std::string lower = strings::ToLower(value);
      // Case is ignored for the two known modes; another mode passes through in its original
      // spelling.
      add("FrameRate_Mode", lower == "constant" ? "CFR" : lower == "variable" ? "VFR" : value);
    } else if (label == "Format version") {
      std::string version = extractVersionNumber(value);
      if (!version.empty()) add("Format_Version", std::move(version));
    } else if (label == "Codec ID") {
      textPair id = splitCodecID(value);
      // The second half of the ID is written for General only and dropped for streams.
      add("CodecID", id.First);
      if (general && !id.Second.empty()) add("CodecID_Compatible", id.Second);
    } else if (label == "Format") {
      textPair format = splitAACFormat(value);
      add("Format", format.First);
      if (!format.Second.empty()) add("Format_AdditionalFeatures", format.Second);
    } else if (label == "Format profile") {
      textPair profile = splitProfileLevel(value);
      add("Format_Profile", profile.First);
      if (!profile.Second.empty()) add("Format_Level", profile.Second);
    } else if (label == "Writing library") {
      // Normalised before the split so that the library, its name and its version all come from
      // the same text. A version is written only beside a name.
      std::string library = NormalizeWritingLibrary(value);
      textPair parts = splitEncodedLibrary(library);
      add("Encoded_Library", library);
      if (!parts.First.empty()) add("Encoded_Library_Name", parts.First);
      if (!parts.First.empty() && !parts.Second.empty()) add("Encoded_Library_Version", parts.Second);
    }
  }
  // The object is rendered to text here and marked raw, so it is emitted as JSON and not quoted as
  // a string.
  if (!extra.empty()) out.push_back({"extra", renderJSONObject(extra, false), true});
  return out;
}

// The JSON table takes precedence over the display field, whose text may be worded for readers.
// Most callers compare the result exactly with names such as "Matroska", so its spelling decides
// which container rules apply.
std::string jsonContainerFormat(const Stream& general) {
  if (auto it = general.JSON.find("Format"); it != general.JSON.end() && !it->second.empty()) return it->second;
  for (const auto& field : general.Fields) {
    if (field.Name == "Format") return field.Value;
  }
  return "";
}

// Members with a rank come first, by rank; the others follow in their incoming order. The sort is
// stable, so equal keys keep their relative order.
std::vector<jsonKV> sortJSONFieldsWithOrder(std::vector<jsonKV> fields, const fieldOrderTable& order) {
  std::unordered_map<std::string, size_t> last;
  // Positions are recorded before sorting because the sort moves the members. Later duplicates
  // overwrite earlier ones, so all unranked copies of a key share one position and end up
  // together: A, B, A becomes B, A, A.
  for (size_t i = 0; i < fields.size(); ++i) last[fields[i].Key] = i;
  std::stable_sort(fields.begin(), fields.end(), [&](const jsonKV& a, const jsonKV& b) {
    auto ra = order.Find(a.Key);
    auto rb = order.Find(b.Key);
    if (ra && rb) return *ra < *rb;
    if (ra || rb) return ra.has_value();
    return last[a.Key] < last[b.Key];
  });
  return fields;
}

std::vector<jsonKV> sortJSONFieldsForContainer(std::string_view kind, std::vector<jsonKV> fields,
                                               std::string_view container) {
  return sortJSONFieldsWithOrder(std::move(fields), structuredFieldOrderForContainer(kind, container));
}

// Begins with stream counts and facts read from the file on disk, then adds the mapped display
// fields. The General's JSON tables go on last, so a FileSize stored there replaces the one read
// from disk. The path in Ref is accessed each time this runs.
std::vector<jsonKV> buildJSONGeneralFields(const Report& report) {
  std::vector<jsonKV> out;
  out.push_back({"@type", "General", false});
  std::map<std::string, int64_t> counts;
  for (const auto& s : report.Streams) ++counts[s.Kind];
  // Kinds outside this list get no count member. Looking up an unseen kind yields 0, which is
  // skipped.
  for (const char* kind : {"Video", "Audio", "Text", "Image", "Menu"}) {
    if (counts[kind] > 0) out.push_back({std::string(kind) + "Count", Sprintf("%d", counts[kind]), false});
  }
  if (!report.Ref.empty()) {
    std::string ext = LastElementExtension(report.Ref);
    if (!ext.empty()) out.push_back({"FileExtension", std::move(ext), false});
    const int64_t size = fileSizeBytes(report.Ref);
    if (size > 0) out.push_back({"FileSize", Sprintf("%d", size), false});
    fileTimesResult times = fileTimes(report.Ref);
    if (times.OK) {
      // Creation times may be empty and are then left out, while the modification times are
      // written whenever the lookup succeeded.
      if (!times.CreatedUTC.empty()) out.push_back({"File_Created_Date", times.CreatedUTC, false});
      if (!times.CreatedLocal.empty()) out.push_back({"File_Created_Date_Local", times.CreatedLocal, false});
      out.push_back({"File_Modified_Date", times.ModifiedUTC, false});
      out.push_back({"File_Modified_Date_Local", times.ModifiedLocal, false});
    }
  }
  std::vector<jsonKV> mapped = mapStreamFieldsToJSON("General", report.General.Fields);
  out.insert(out.end(), mapped.begin(), mapped.end());
  const std::string container = jsonContainerFormat(report.General);
  std::map<std::string, std::string> storage;
  out = applyJSONExtras(std::move(out), report.General.JSON, ExtraOrderedRaw(report.General.JSONRaw, container, storage));
  return sortJSONFieldsForContainer("General", std::move(out), container);
}

// Builds one stream's list. A type_order of 0 means the stream is the sole one of its kind and
// gets no "@typeorder". The flags on the stream switch off the stream order, the computed members
// or the frame rate ratio one by one.
std::vector<jsonKV> buildJSONStreamFields(int64_t index, int64_t type_order, std::string_view container,
                                          const Stream& stream) {
  std::vector<jsonKV> out;
  out.push_back({"@type", stream.Kind, false});
  if (type_order > 0) out.push_back({"@typeorder", Sprintf("%d", type_order), false});
  if (!stream.JSONSkipStreamOrder) out.push_back({"StreamOrder", Sprintf("%d", index), false});
  std::vector<jsonKV> mapped = mapStreamFieldsToJSON(stream.Kind, stream.Fields);
  out.insert(out.end(), mapped.begin(), mapped.end());
  std::map<std::string, std::string> storage;
  // The tables must be applied before the two steps below, which then calculate from exact stored
  // values and not from rounded display text.
  out = applyJSONExtras(std::move(out), stream.JSON, ExtraOrderedRaw(stream.JSONRaw, container, storage));
  out = normalizeContainerComputedJSON(stream.Kind, std::move(out), container, stream.JSONPreserveDisplayAR);
  if (!stream.JSONSkipComputed) {
    // The computed members come back as a separate list and are appended afterwards, so the step
    // reads a list that does not change under it.
    std::vector<jsonKV> computed = buildJSONComputedFields(stream.Kind, out, container, stream.JSONSkipFrameRateRatio);
    out.insert(out.end(), computed.begin(), computed.end());
  }
  return sortJSONFieldsForContainer(stream.Kind, std::move(out), container);
}

// Puts General first, then the streams grouped by streamKindRank. The sort is stable and works on
// pointers, so the report keeps its own order and streams of one kind stay in theirs.
jsonMediaOut buildJSONMedia(const Report& report) {
  jsonMediaOut media;
  media.Ref = report.Ref;
  media.Tracks.push_back({buildJSONGeneralFields(report)});
  const std::string container = jsonContainerFormat(report.General);
  std::vector<const Stream*> ordered;
  for (const auto& s : report.Streams) ordered.push_back(&s);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Stream* a, const Stream* b) { return streamKindRank(a->Kind) < streamKindRank(b->Kind); });
  std::map<std::string, int64_t> totals;
  // Totals must be complete before the second loop, since the first stream of a kind needs to know
  // whether another follows.
  for (const Stream* s : ordered) ++totals[s->Kind];
  std::map<std::string, int64_t> running;
  for (size_t i = 0; i < ordered.size(); ++i) {
    const int64_t number = ++running[ordered[i]->Kind];
    // Two audio streams get 1 and 2, a lone video gets 0. The index passed below is the position
    // after sorting, across all kinds.
    const int64_t type_order = totals[ordered[i]->Kind] > 1 ? number : 0;
    media.Tracks.push_back({buildJSONStreamFields(static_cast<int64_t>(i), type_order, container, *ordered[i])});
  }
  return media;
}

// Reads an object into a list and not a map, so member order and duplicate keys survive. Blank
// text is an empty list, not an error; text that opens with something other than "{" or has a
// non-string key is an error.
Result<std::vector<orderedJSONMember>> parseOrderedJSONObject(std::string_view text) {
  std::vector<orderedJSONMember> members;
  if (strings::TrimSpace(text).empty()) return members;
  jsonTokenReader reader(text);
  auto open = reader.Token();
  if (!open) return std::unexpected(open.error());
  if (open->Kind != jsonTokenKind::Delim || open->Text != "{") {
    return std::unexpected(errors::New("dynamic JSON extra is not an object"));
  }
  while (reader.More()) {
    auto key = reader.Token();
    if (!key) return std::unexpected(key.error());
    if (key->Kind != jsonTokenKind::String) return std::unexpected(errors::New("dynamic JSON extra key is not a string"));
    // The value is kept as JSON text, so numbers and nested objects are not reformatted when
    // renderOrderedJSONObject writes them back.
    auto value = reader.RawValue();
    if (!value) return std::unexpected(value.error());
    members.push_back({std::move(key->Text), std::move(*value)});
  }
  auto close = reader.Token();
  if (!close) return std::unexpected(close.error());
  return members;
}

// Keys are written through appendJSONString, but values are copied verbatim and must already be
// valid JSON. An empty list gives "{}".
std::string renderOrderedJSONObject(const std::vector<orderedJSONMember>& members) {
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    appendJSONString(out, members[i].key);
    out += ':';
    out += members[i].value;
  }
  out += '}';
  return out;
}

// Sorts the ranked members among the slots they already occupy and leaves the others where they
// are. With the AVI order, keys ConformanceErrors, X, IsTruncated become IsTruncated, X,
// ConformanceErrors.
std::string orderJSONExtra(std::string_view text, const fieldOrderTable& order) {
  auto parsed = parseOrderedJSONObject(text);
  // Text that does not parse, or has fewer than two members, is returned exactly as it came,
  // spacing included.
  if (!parsed || parsed->size() < 2) return std::string(text);
  std::vector<orderedJSONMember>& members = *parsed;
  std::vector<size_t> positions;
  std::vector<orderedJSONMember> ranked;
  for (size_t i = 0; i < members.size(); ++i) {
    if (order.Has(members[i].key)) {
      positions.push_back(i);
      ranked.push_back(members[i]);
    }
  }
  // Find can be dereferenced without a check because the loop above admitted only keys the order
  // has.
  std::stable_sort(ranked.begin(), ranked.end(), [&](const orderedJSONMember& a, const orderedJSONMember& b) {
    return *order.Find(a.key) < *order.Find(b.key);
  });
  for (size_t k = 0; k < positions.size(); ++k) members[positions[k]] = std::move(ranked[k]);
  return renderOrderedJSONObject(members);
}

// Built on first use and kept for the life of the program, so the reference can be held freely.
const fieldOrderTable& aviJSONExtraOrder() {
  static const fieldOrderTable table = [] {
    fieldOrderTable t;
    t.Set("IsTruncated", 0);
    t.Set("ConformanceErrors", 1);
    return t;
  }();
  return table;
}

// Ranks follow the array order of kMatroskaExtraKeys; like the AVI table it is built once on first
// use.
const fieldOrderTable& matroskaJSONExtraOrder() {
  static const fieldOrderTable table = [] {
    fieldOrderTable t;
    int64_t rank = 0;
    for (auto key : kMatroskaExtraKeys) t.Set(std::string(key), rank++);
    return t;
  }();
  return table;
}

namespace {

// Works on a copy, so the stream's own table stays untouched. A table without an "extra" entry, or
// with an empty one, is returned as it is.
std::map<std::string, std::string> WithExtraOrder(const std::map<std::string, std::string>& raw,
                                                  const fieldOrderTable& order) {
  auto it = raw.find("extra");
  if (it == raw.end() || it->second.empty()) return raw;
  std::map<std::string, std::string> copy = raw;
  copy["extra"] = orderJSONExtra(it->second, order);
  return copy;
}

}  // namespace

std::map<std::string, std::string> withAVIJSONExtraOrder(const std::map<std::string, std::string>& raw) {
  return WithExtraOrder(raw, aviJSONExtraOrder());
}

std::map<std::string, std::string> withMatroskaJSONExtraOrder(const std::map<std::string, std::string>& raw) {
  return WithExtraOrder(raw, matroskaJSONExtraOrder());
}

// Lays the two tables over the mapped fields: a known key keeps its place and gets the new value,
// an unknown one is appended. Raw entries go second, so for a key already among the fields the raw
// value wins over the text one.
std::vector<jsonKV> applyJSONExtras(std::vector<jsonKV> fields, const std::map<std::string, std::string>& text,
                                    const std::map<std::string, std::string>& raw) {
  if (text.empty() && raw.empty()) return fields;
  std::unordered_map<std::string, size_t> index;
  // With duplicate keys the index ends at the last copy, and that is the copy the tables
  // overwrite.
  for (size_t i = 0; i < fields.size(); ++i) index[fields[i].Key] = i;
  for (const auto& [key, value] : text) {
    if (auto it = index.find(key); it != index.end()) {
      fields[it->second].Val = value;
    } else {
      fields.push_back({key, value, false});
    }
  }
  for (const auto& [key, value] : raw) {
    if (auto it = index.find(key); it != index.end()) {
      fields[it->second].Val = value;
      // The flag has to change with the value, or JSON text would be written as a quoted string.
      fields[it->second].Raw = true;
    } else {
      fields.push_back({key, value, true});
    }
  }
  return fields;
}

// Makes a video's display and pixel aspect ratios agree with its dimensions, by rules that differ
// between Matroska and MPEG-4 or QuickTime; other kinds and containers pass through. The tests in
// the Matroska branch run from exceptions to the general case, so their order matters.
std::vector<jsonKV> normalizeContainerComputedJSON(std::string_view kind, std::vector<jsonKV> fields,
                                                   std::string_view container, bool preserve_display_ar) {
  if (kind != "Video") return fields;
  if (strings::EqualFold(container, "Matroska")) {
    const double w = NumberOf(fields, "Width");
    const double h = NumberOf(fields, "Height");
    if (!(w > 0 && h > 0)) return fields;
    double par = NumberOf(fields, "PixelAspectRatio");
    // An absent pixel aspect ratio is taken as square for the calculation, without adding the
    // member.
    if (par <= 0) par = 1;
    const double dar = NumberOf(fields, "DisplayAspectRatio");
    const double r = w / h;
    const std::string format = ValueOf(fields, "Format");
    const bool avc_or_hevc = format == "AVC" || format == "HEVC";
    const bool afd = !Absent(fields, "ActiveFormatDescription");
    // True when the stated display ratio clearly departs from width over height: 1920x1080 is
    // 1.778, so a stated 2.400 counts and 1.778 does not. The 0.003 leaves room for three-decimal
    // rounding.
    const bool hevc_shape = format == "HEVC" && dar > 0 && std::fabs(dar - r) >= 0.003;
    if (preserve_display_ar || afd) return fields;
    // Must come before the snap to square below, which would overwrite the stated HEVC display
    // ratio. With a pixel ratio of 1.003 this test does not hold, and the snap does apply.
    if (hevc_shape && std::fabs(par - 1) < 0.0005) return fields;
    // A pixel ratio this near to square is treated as square: 1920x1080 with 1.001 is written as
    // 1.000 and 1.778.
    if (avc_or_hevc && std::fabs(par - 1) < 0.005) {
      SetMember(fields, "PixelAspectRatio", "1.000");
      SetMember(fields, "DisplayAspectRatio", Sprintf("%.3f", r));
      return fields;
    }
    // A display ratio that already matches the dimensions and pixel ratio is kept, so its last
    // digit does not change through recalculation.
    if ((dar > 0 && std::fabs(dar - r * par) < 0.001) || hevc_shape) return fields;
    // For 720x576, 1.25 times 1.067 is 1.33375, which the general formula below would print as
    // 1.334; this case writes 1.333.
    if (format == "MPEG Video" && w == 720 && h == 576 && std::fabs(par - 1.067) < 0.0005) {
      SetMember(fields, "DisplayAspectRatio", "1.333");
      return fields;
    }
    SetMember(fields, "DisplayAspectRatio", Sprintf("%.3f", r * par));
    return fields;
  }
  if (strings::EqualFold(container, "MPEG-4") || strings::EqualFold(container, "QuickTime")) {
    const double w = NumberOf(fields, "Width");
    const double h = NumberOf(fields, "Height");
    const double par = NumberOf(fields, "PixelAspectRatio");
    // NumberOf gives 0 for an absent pixel ratio, so both that and a square one leave the fields
    // alone.
    if (!(w > 0 && h > 0 && par > 0 && std::fabs(par - 1) > 0.0005)) return fields;
    const double g = w / h * par;
    SetMember(fields, "DisplayAspectRatio", Sprintf("%.3f", g));
    if (Absent(fields, "DisplayAspectRatio_Original")) {
      // The original ratio is cut and not rounded: 720x576 with 1.067 gives 1.33375, so
      // DisplayAspectRatio reads 1.334 and this one 1.333. One that is already present is kept.
      SetMember(fields, "DisplayAspectRatio_Original", Sprintf("%.3f", std::trunc(g * 1000) / 1000));
    }
  }
  return fields;
}

// Returns just the members to add and never alters fields. Each is guarded by Absent, so a value
// already known is not replaced, and numbers that are missing read as 0 and fail the positive
// tests. It has to run after normalizeContainerComputedJSON, whose ratios it reads.
std::vector<jsonKV> buildJSONComputedFields(std::string_view kind, const std::vector<jsonKV>& fields,
                                            std::string_view container, bool skip_frame_rate_ratio) {
  std::vector<jsonKV> out;
  auto add = [&](std::string_view key, std::string value) { out.push_back({std::string(key), std::move(value), false}); };
  const std::string format = ValueOf(fields, "Format");
  const double d = NumberOf(fields, "Duration");
  const double fr = NumberOf(fields, "FrameRate");
  const double sr = NumberOf(fields, "SamplingRate");
  const std::string channels = ValueOf(fields, "Channels");

  if (kind == "Video" && d > 0 && fr > 0) {
    // A count a damaged duration makes too large is left out.
    if (auto frames = roundedCount(fr * d); frames && Absent(fields, "FrameCount")) add("FrameCount", Sprintf("%d", *frames));
    // Container names are compared exactly, case included. Both halves of the ratio must be
    // absent, so a derived numerator is never paired with a stored denominator.
    const bool fraction_container =
        container == "MPEG-4" || container == "MPEG-TS" || container == "BDAV" || container == "Matroska";
    if (!skip_frame_rate_ratio && fraction_container && Absent(fields, "FrameRate_Num") &&
        Absent(fields, "FrameRate_Den")) {
      frameRateRatio ratio = rationalizeFrameRate(fr);
      if (ratio.Num > 0 && ratio.Den > 0) {
        add("FrameRate_Num", Sprintf("%d", ratio.Num));
        add("FrameRate_Den", Sprintf("%d", ratio.Den));
      }
    }
  }

  if (kind == "Audio") {
    // Positions are guessed from the channel count alone, so the cases below hold them back for
    // containers and formats where no layout was given.
    if (!channels.empty() && Absent(fields, "ChannelPositions") && Absent(fields, "Channels_Original")) {
      const bool no_layout = Absent(fields, "ChannelLayout");
      bool omitted = false;
      if (container == "Matroska" && format == "FLAC" && no_layout &&
          flacDerivedLayoutIsOmitted(ValueOf(fields, "Encoded_Library"))) {
        omitted = true;
      }
      if (container == "Matroska" && (format == "MPEG Audio" || format == "Vorbis" || format == "PCM") && no_layout) {
        omitted = true;
      }
      // Unlike the tests around it, this one applies even when a channel layout is present.
      if (container == "MPEG-PS" && format == "MPEG Audio") omitted = true;
      if ((container == "MPEG-TS" || container == "BDAV") && no_layout) omitted = true;
      // One character means a plain count from 0 to 9: "6" is looked up, while "10" or a text with
      // several counts is not.
      if (!omitted && channels.size() == 1) {
        std::string positions = channelPositionsFromCount(channels);
        if (!positions.empty()) add("ChannelPositions", std::move(positions));
      }
    }
    if (strings::EqualFold(format, "AAC")) {
      if (Absent(fields, "SamplesPerFrame")) add("SamplesPerFrame", "1024");
      // Two seconds at 44,100 Hz give 88,200 samples. The tests for positive values keep a missing
      // duration or rate from being written as a count of 0, and a product without a usable count
      // is left out.
      if (auto samples = roundedCount(d * sr); d > 0 && sr > 0 && samples && Absent(fields, "SamplingCount")) {
        add("SamplingCount", Sprintf("%d", *samples));
      }
      if (!Absent(fields, "Source_Duration") && Absent(fields, "Source_FrameCount") && sr > 0) {
        if (auto s = parseDecimalFloat(ValueOf(fields, "Source_Duration"))) {
          // Uses 1,024 samples a frame whatever SamplesPerFrame holds: 1.031 s at 48,000 Hz is
          // about 48.3 frames, written as 48.
          if (auto frames = roundedCount(*s * sr / 1024)) add("Source_FrameCount", Sprintf("%d", *frames));
        }
      }
    }
  }

  if (kind == "Video") {
    const double w = NumberOf(fields, "Width");
    const double h = NumberOf(fields, "Height");
    if (w > 0 && h > 0) {
      if (Absent(fields, "Sampled_Width")) add("Sampled_Width", trimFloat(w));
      if (Absent(fields, "Sampled_Height")) add("Sampled_Height", trimFloat(h));
      // The pixel ratio is the display ratio over the ratio of the stored dimensions: 1.333 at
      // 720x576 is 1.333 / 1.25, written as 1.066. Without a readable display ratio nothing is
      // added, and the enclosing test keeps the divisor above zero.
      if (Absent(fields, "PixelAspectRatio")) {
        auto dar = parseDecimalFloat(ValueOf(fields, "DisplayAspectRatio"));
        if (dar && *dar > 0) add("PixelAspectRatio", Sprintf("%.3f", *dar / (w / h)));
      }
    }
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
