/*
 * Completes a store before it is written out, adding the rows that can be worked out from what it
 * already holds. finalizeFieldStore first has finalizeGeneratedReportFields write the General
 * counts and file facts, then number the other streams by kind rank and compute the video facts.
 * It then goes over the rows of each stream and gives measured values a readable twin through
 * formatCanonicalDisplay. Rows already present are respected at each step, so values set by
 * earlier code win over derived ones.
 */
#include "darodirar/analyser/report/finalize.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

namespace {

// The largest bit depth a display is made for.
constexpr uint64_t kMaxBitDepth = 255;

const fieldEntry* FirstNamed(const storedStream& stream, std::string_view name) {
  for (const auto& row : stream.Fields) {
    if (row.Name == name) return &row;
  }
  return nullptr;
}

// A missing row and a text that does not parse both give nullopt, so callers need one test for
// either.
std::optional<double> finalizeNumberOf(const storedStream& stream, std::string_view name) {
  const fieldEntry* row = FirstNamed(stream, name);
  if (row == nullptr) return std::nullopt;
  return parseDecimalFloat(row->Value.Text);
}

// The extension of a path without its dot; a separator met first means there is none.
std::string PathExtension(std::string_view ref) {
  // The index is one past the character looked at, so at a dot substr(i) starts just after it. For
  // "a.tar.gz" that is "gz".
  for (size_t i = ref.size(); i > 0; --i) {
    const char c = ref[i - 1];
    if (c == '/' || c == '\\') return "";
    if (c == '.') return std::string(ref.substr(i));
  }
  return "";
}

}  // namespace

// An empty result means there is nothing to show, and the caller then adds no row. Durations come
// in as milliseconds and are divided by 1000 for formatDuration.
std::string formatCanonicalDisplay(fieldMeasure measure, std::string_view value) {
  switch (measure) {
    case measureDuration: {
      auto v = parseDecimalFloat(value);
      return v ? formatDuration(*v / 1000) : "";
    }
    case measureBytes: {
      auto v = parseDecimalInt(value);
      return v ? formatBytes(*v) : "";
    }
    case measureBitRate: {
      auto v = parseDecimalFloat(value);
      return v ? formatBitrate(*v) : "";
    }
    case measureSampleRate: {
      auto v = parseDecimalFloat(value);
      return v ? formatSampleRate(*v) : "";
    }
    case measureChannels: {
      auto v = parseDecimalUint(value);
      return v ? formatChannels(*v) : "";
    }
    case measurePixels: {
      auto v = parseDecimalUint(value);
      if (!v || *v == 0) return "";
      return formatThousands(static_cast<int64_t>(*v)) + " pixels";
    }
    case measureBits: {
      auto v = parseDecimalUint(value);
      if (!v || *v == 0 || *v > kMaxBitDepth) return "";
      return Sprintf("%d bits", *v);
    }
    default:
      return "";
  }
}

void fillGeneratedStructured(fieldStore& store, streamRef ref, std::string_view key, std::string_view value) {
  storedStream* stream = store.At(ref);
  if (stream == nullptr) return;
  // Presence is judged by name alone, so even an empty row blocks the generated one.
  if (FirstNamed(*stream, key) != nullptr) return;
  fieldSpecLookup lookup = structuredFieldSpec(stream->Kind, key);
  fieldEntry row;
  row.Name = std::string(key);
  row.StructuredKey = std::string(key);
  row.Value.Text = std::string(value);
  // Generated rows are kept out of the text report and shown in structured and XML output; only
  // the value type comes from the schema.
  row.Options = {false, true, true, lookup.Spec.Options.ValueType};
  row.Generated = true;
  row.Dynamic = !lookup.Found;
  store.AppendRow(*stream, std::move(row));
}

void finalizeComputedStreamFacts(fieldStore& store, streamRef ref) {
  const storedStream* stream = store.At(ref);
  if (stream == nullptr || stream->Kind != "Video" || stream->SkipComputed) return;
  if (FirstNamed(*stream, "FrameCount") == nullptr) {
    auto duration = finalizeNumberOf(*stream, "Duration");
    auto rate = finalizeNumberOf(*stream, "FrameRate");
    // Duration is in milliseconds: 10000 / 1000 * 23.976 is 239.76, which rounds to 240. A missing
    // or non-positive input gives no count.
    const std::optional<int64_t> frames =
        duration && rate && *duration > 0 && *rate > 0 ? roundedCount(*duration / 1000 * *rate) : std::nullopt;
    if (frames) fillGeneratedStructured(store, ref, "FrameCount", Sprintf("%d", *frames));
  }
  stream = store.At(ref);
  if (FirstNamed(*stream, "Width") == nullptr || FirstNamed(*stream, "Height") == nullptr) return;
  auto width = finalizeNumberOf(*stream, "Width");
  auto height = finalizeNumberOf(*stream, "Height");
  // Written as a negated comparison, the test would also turn away NaN. It guards the division by
  // height and by the ratio below.
  if (!width || !height || !(*width > 0) || !(*height > 0)) return;
  fillGeneratedStructured(store, ref, "Sampled_Width", trimFloat(*width));
  fillGeneratedStructured(store, ref, "Sampled_Height", trimFloat(*height));
  stream = store.At(ref);
  if (FirstNamed(*stream, "PixelAspectRatio") != nullptr) return;
  auto dar = finalizeNumberOf(*stream, "DisplayAspectRatio");
  if (dar && *dar > 0) {
    // The pixel ratio is the display ratio over the stored one: for 720 x 576 at 1.778, 1.778 /
    // 1.25 gives "1.422".
    fillGeneratedStructured(store, ref, "PixelAspectRatio", Sprintf("%.3f", *dar / (*width / *height)));
  }
}

void finalizeGeneratedReportFields(fieldStore& store) {
  std::optional<size_t> general;
  std::map<std::string, int64_t> counts;
  for (size_t i = 0; i < store.streams.size(); ++i) {
    // Only the first General stream receives the report facts. Later ones fall through to the
    // counts, where their kind is not among those written.
    if (!general && store.streams[i].Kind == "General") {
      general = i;
      continue;
    }
    ++counts[store.streams[i].Kind];
  }
  if (general) {
    const auto g = static_cast<streamRef>(*general);
    fillGeneratedStructured(store, g, "@type", "General");
    for (const char* kind : {"Video", "Audio", "Text", "Image", "Menu"}) {
      if (counts[kind] > 0) fillGeneratedStructured(store, g, std::string(kind) + "Count", Sprintf("%d", counts[kind]));
    }
    if (!store.ref.empty()) {
      const std::string ext = PathExtension(store.ref);
      if (!ext.empty()) fillGeneratedStructured(store, g, "FileExtension", ext);
      const int64_t size = fileSizeBytes(store.ref);
      // Fill takes the schema's spec for the size, which lets the later pass in finalizeFieldStore
      // add its display twin. An existing non-empty size is kept, and a size of zero or less is
      // not written.
      if (size > 0) store.Fill(g, "FileSize", Sprintf("%d", size), fillIfEmpty);
      fileTimesResult times = fileTimes(store.ref);
      if (times.OK) {
        if (!times.CreatedUTC.empty()) fillGeneratedStructured(store, g, "File_Created_Date", times.CreatedUTC);
        if (!times.CreatedLocal.empty()) fillGeneratedStructured(store, g, "File_Created_Date_Local", times.CreatedLocal);
        fillGeneratedStructured(store, g, "File_Modified_Date", times.ModifiedUTC);
        fillGeneratedStructured(store, g, "File_Modified_Date_Local", times.ModifiedLocal);
      }
    }
  }
  std::vector<size_t> others;
  for (size_t i = 0; i < store.streams.size(); ++i) {
    if (store.streams[i].Kind != "General") others.push_back(i);
  }
  // A stable sort keeps streams of equal rank in stored order, so the type numbers below follow
  // that order too. Only the indices are sorted; the streams stay put and existing refs remain
  // valid.
  std::stable_sort(others.begin(), others.end(), [&](size_t a, size_t b) {
    return streamKindRank(store.streams[a].Kind) < streamKindRank(store.streams[b].Kind);
  });
  // Streams per kind over the whole store, and each stream's number among its kind.
  std::map<std::string, int64_t> totals;
  for (const auto& s : store.streams) ++totals[s.Kind];
  std::map<std::string, int64_t> running;
  for (size_t k = 0; k < others.size(); ++k) {
    const auto ref = static_cast<streamRef>(others[k]);
    storedStream& stream = store.streams[others[k]];
    const std::string kind = stream.Kind;
    // Sequence numbers start at 1 here while StreamOrder below starts at 0. Stored as Audio,
    // Video, Audio, the Video stream gets sequence 1 and order 0.
    stream.StructuredSequence = static_cast<int64_t>(k) + 1;
    stream.TypeOrder = 0;
    fillGeneratedStructured(store, ref, "@type", kind);
    const int64_t number = ++running[kind];
    // A stream that is the only one of its kind keeps TypeOrder 0 and gets no "@typeorder" row.
    if (totals[kind] > 1) {
      store.streams[others[k]].TypeOrder = number;
      fillGeneratedStructured(store, ref, "@typeorder", Sprintf("%d", number));
      if (store.streams[others[k]].HideTypeOrderXML) {
        for (auto& row : store.streams[others[k]].Fields) {
          if (entryKey(row) == "@typeorder") row.Options.ShowXML = false;
        }
      }
    }
    if (!store.streams[others[k]].SkipStreamOrder) {
      fillGeneratedStructured(store, ref, "StreamOrder", Sprintf("%d", static_cast<int64_t>(k)));
    }
    // The video facts are computed here, ahead of the display pass, from the rows the stream holds
    // by now.
    finalizeComputedStreamFacts(store, ref);
  }
}

void finalizeFieldStore(fieldStore* store) {
  if (store == nullptr || store->finalized) return;
  // The flag is set once and makes later calls return early, so the store's rows must be filled
  // before the first call.
  store->finalized = true;
  finalizeGeneratedReportFields(*store);
  for (size_t i = 0; i < store->streams.size(); ++i) {
    // The row count is fixed before the loop so that the twins appended below are not visited
    // themselves. Rows are reached by index, since an append may move the whole vector.
    const size_t original = store->streams[i].Fields.size();
    for (size_t r = 0; r < original; ++r) {
      storedStream& stream = store->streams[i];
      const fieldEntry& row = stream.Fields[r];
      if (!row.DeriveString) continue;
      fieldSpecLookup lookup = lookupFieldSpec(stream.Kind, row.Name);
      if (!lookup.Found || lookup.Spec.StringSibling.empty()) continue;
      const std::string& sibling = lookup.Spec.StringSibling;
      // A display text supplied earlier is kept: "Stereo" stays even where the channel count would
      // give another text.
      if (FirstNamed(stream, sibling) != nullptr) continue;
      std::string display = formatCanonicalDisplay(lookup.Spec.Measure, row.Value.Text);
      if (display.empty()) continue;
      fieldSpecLookup twin = lookupFieldSpec(stream.Kind, sibling);
      fieldEntry entry;
      entry.Name = sibling;
      entry.Value.Text = std::move(display);
      entry.Options = twin.Spec.Options;
      entry.TextLabel = twin.Spec.TextLabel;
      // The append may leave the row reference dangling, so everything needed from it has been
      // used by this point.
      store->AppendRow(stream, std::move(entry));
    }
  }
}

}  // namespace pomex::darodirar::analyser
