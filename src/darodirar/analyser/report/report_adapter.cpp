/*
 * Converts between the public report, with its Fields, JSON and JSONRaw tables, and the fieldStore
 * that holds typed rows. reportToFieldStore builds a store with General at index 0 and the
 * report's streams after it, taking rows from canonical seeds or from the public tables.
 * attachCanonicalStore builds from seeds, publishes the projected result back into the report,
 * then records a snapshot beside the store. canonicalStoreForReport later compares the report with
 * that snapshot: a match reuses the attached store, a difference rebuilds from the changed
 * entries.
 */
#include "darodirar/analyser/report/report_adapter.h"

#include <algorithm>

#include "darodirar/analyser/report/finalize.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/analyser/report/json_assembly.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {

namespace {

bool IsSeedTypeRow(const fieldEntry& row, bool skip_stream_order) {
  // Rows not meant for structured output pass through whatever their key, so a text-only row is
  // never filtered here.
  if (!row.Options.ShowStructured) return false;
  const std::string& key = entryKey(row);
  return key == "@type" || key == "@typeorder" || (key == "StreamOrder" && skip_stream_order);
}

// Compares just the fields that captureLegacyStreamState copies. An edit that touches only
// canonicalSeed or canonicalPolicy does not count as a difference.
bool SameStreamView(const Stream& stream, const legacyStreamState& state) {
  return stream.Kind == state.Kind && stream.Fields == state.Fields && stream.JSON == state.JSON &&
         stream.JSONRaw == state.JSONRaw && stream.JSONSkipStreamOrder == state.JSONSkipStreamOrder &&
         stream.JSONSkipComputed == state.JSONSkipComputed &&
         stream.JSONSkipFrameRateRatio == state.JSONSkipFrameRateRatio &&
         stream.JSONPreserveDisplayAR == state.JSONPreserveDisplayAR;
}

// The comparison before each projection reads the public report in place.
bool SameReportView(const Report& report, const legacyReportState& state) {
  // The size check must come first, because the loop below indexes both stream lists with the same
  // i.
  if (report.Ref != state.Ref || report.Streams.size() != state.Streams.size()) return false;
  if (!SameStreamView(report.General, state.General)) return false;
  for (size_t i = 0; i < report.Streams.size(); ++i) {
    if (!SameStreamView(report.Streams[i], state.Streams[i])) return false;
  }
  return true;
}

// Keeps only entries that were added or changed since the snapshot. A key the snapshot lacks is
// compared with an empty string, so a new entry with an empty value is dropped too. With snapshot
// {A:1, B:2} and table {A:1, B:3, C:""}, only B:3 remains.
void DropUnchanged(std::map<std::string, std::string>& table, const std::map<std::string, std::string>& snapshot) {
  std::erase_if(table, [&](const auto& item) {
    auto it = snapshot.find(item.first);
    const std::string& old = it == snapshot.end() ? std::string() : it->second;
    return item.second == old;
  });
}

void PublishStreamTables(Stream& stream, const structuredStream& projected) {
  // Both tables are emptied first, so a key whose node changes between string and non-string
  // cannot linger in the table it left.
  stream.JSON.clear();
  stream.JSONRaw.clear();
  for (const auto& field : projected.Fields) {
    if (field.Value.Kind == structuredNodeString) {
      stream.JSON[field.Key] = field.Value.Text;
    } else {
      stream.JSONRaw[field.Key] = renderStructuredNode(field.Value);
    }
  }
}

}  // namespace

// Looks for the container format in the seed rows, then the JSON table, then the text fields. An
// empty value in the first two falls through to the next source, while the first text field named
// Format is returned even when empty.
std::string reportContainerFormat(const Report& report) {
  for (const auto& row : report.General.canonicalSeed) {
    if (row.Options.ShowStructured && entryKey(row) == "Format" && !row.Node) {
      if (!row.Value.Text.empty()) return row.Value.Text;
      // The first matching seed row decides: if it is empty, later seed rows are not tried and the
      // search moves to the JSON table.
      break;
    }
  }
  if (auto it = report.General.JSON.find("Format"); it != report.General.JSON.end() && !it->second.empty()) {
    return it->second;
  }
  for (const auto& field : report.General.Fields) {
    if (field.Name == "Format") return field.Value;
  }
  return "";
}

void appendCanonicalSeed(fieldStore& store, size_t index, const std::vector<fieldEntry>& seed) {
  if (index >= store.streams.size()) return;
  for (const auto& row : seed) {
    // SkipStreamOrder is read from the stored stream, so callers must set it before they append
    // the seed.
    if (IsSeedTypeRow(row, store.streams[index].SkipStreamOrder)) continue;
    store.AppendRow(store.streams[index], row);
  }
}

void appendLegacyTextFields(fieldStore& store, size_t index, const std::vector<Field>& fields) {
  if (index >= store.streams.size()) return;
  for (const auto& field : fields) {
    textFieldNameResult name = textFieldName(store.streams[index].Kind, field.Name);
    fieldEntry row;
    row.Name = std::move(name.Name);
    row.Value.Text = field.Value;
    row.Dynamic = !name.Known;
    row.Options = {true, false, false, valueText};
    // Name holds the result of the textFieldName lookup, so the label as the report spelled it is
    // kept separately here.
    row.TextLabel = field.Name;
    row.Projected = true;
    store.AppendRow(store.streams[index], std::move(row));
  }
}

void appendLegacyStructuredFields(fieldStore& store, size_t index, const std::vector<jsonKV>& fields, bool xml) {
  if (index >= store.streams.size()) return;
  for (const auto& kv : fields) {
    fieldSpecLookup spec = structuredFieldSpec(store.streams[index].Kind, kv.Key);
    fieldEntry row;
    row.Name = spec.Spec.Name;
    row.Value.Text = kv.Val;
    row.Dynamic = !spec.Found;
    // The xml argument moves the row between the second and third flags: false sets the second,
    // true sets the third. The first flag, which text rows set, stays off, so these rows do not
    // double the text ones.
    row.Options = {false, !xml, xml, spec.Spec.Options.ValueType};
    row.Path = {kv.Key};
    row.StructuredKey = kv.Key;
    row.Projected = true;
    // Raw values carry JSON rather than plain text, so they are parsed into a node, and the value
    // type from the field spec gives way to valueNode.
    if (kv.Raw) {
      row.Node = std::make_shared<const structuredNode>(parseStructuredNodeOrRaw(kv.Val));
      row.Options.ValueType = valueNode;
    }
    store.AppendRow(store.streams[index], std::move(row));
  }
}

// Copies the public content but drops the store, snapshot and seed data. Without the resets, a
// clone kept inside a new store would hold on to the store attached earlier.
Stream cloneLegacyStream(const Stream& stream) {
  Stream copy = stream;
  copy.reportStore.reset();
  copy.reportSnapshot.reset();
  copy.canonicalSeed.clear();
  copy.canonicalPolicy = {};
  return copy;
}

legacyStreamState captureLegacyStreamState(bool /*deep*/, const Stream& stream) {
  // The values are listed in the member order of legacyStreamState, so a new member there needs a
  // matching entry here and in SameStreamView.
  return {stream.Kind,
          stream.Fields,
          stream.JSON,
          stream.JSONRaw,
          stream.JSONSkipStreamOrder,
          stream.JSONSkipComputed,
          stream.JSONSkipFrameRateRatio,
          stream.JSONPreserveDisplayAR};
}

legacyReportState captureLegacyReportState(bool deep, const Report& report) {
  legacyReportState state;
  state.Ref = report.Ref;
  state.General = captureLegacyStreamState(deep, report.General);
  for (const auto& s : report.Streams) state.Streams.push_back(captureLegacyStreamState(deep, s));
  return state;
}

// Builds a store from the report. With take_seeds, each stream that has a seed uses it and the
// others fall back to the public tables; without it, every stream uses the public tables.
std::shared_ptr<fieldStore> reportToFieldStore(bool take_seeds, const Report& report) {
  // One unseeded stream is enough to require the JSON media for the whole report, because tracks
  // are later paired with streams by position.
  bool needs_legacy = !take_seeds || report.General.canonicalSeed.empty();
  for (const auto& s : report.Streams) {
    if (s.canonicalSeed.empty()) needs_legacy = true;
  }
  jsonMediaOut media;
  if (needs_legacy) media = buildJSONMedia(report);
  const std::string container = reportContainerFormat(report);

  auto store = std::make_shared<fieldStore>();
  store->ref = report.Ref;

  storedStream general;
  general.Kind = "General";
  general.TextKind = report.General.Kind;
  // Legacy rows arrive in display order, so both flags start true. The seed branch below clears
  // them and supplies an explicit StructuredOrder instead.
  general.StructuredAlreadyOrdered = true;
  general.TextAlreadyOrdered = true;
  store->streams.push_back(std::move(general));
  if (take_seeds && !report.General.canonicalSeed.empty()) {
    storedStream& g = store->streams[0];
    g.DirectCanonical = true;
    g.StructuredAlreadyOrdered = false;
    g.TextAlreadyOrdered = false;
    g.StructuredOrder = structuredFieldOrderForContainer("General", container);
    appendCanonicalSeed(*store, 0, report.General.canonicalSeed);
  } else {
    appendLegacyTextFields(*store, 0, report.General.Fields);
    if (!media.Tracks.empty()) appendLegacyStructuredFields(*store, 0, media.Tracks[0].Fields, false);
  }

  for (size_t p = 0; p < report.Streams.size(); ++p) {
    const Stream& source = report.Streams[p];
    storedStream s;
    s.Kind = source.Kind;
    s.TextKind = source.Kind;
    s.TextSequence = static_cast<int64_t>(p) + 1;
    // The reference is taken after the push, since growing the vector could invalidate one taken
    // earlier.
    const size_t index = store->streams.size();
    store->streams.push_back(std::move(s));
    storedStream& stored = store->streams[index];
    if (take_seeds && !source.canonicalSeed.empty()) {
      stored.DirectCanonical = true;
      // Set ahead of appendCanonicalSeed, which reads this flag to decide whether StreamOrder rows
      // are left out.
      stored.SkipStreamOrder = source.canonicalPolicy.SkipStreamOrder;
      stored.SkipComputed = source.canonicalPolicy.SkipComputed;
      stored.HideTypeOrderXML = source.canonicalPolicy.HideTypeOrderXML;
      if (source.canonicalPolicy.DVDOrder) {
        if (source.Kind == "Audio") stored.StructuredOrder = dvdAudioStructuredOrder();
        else if (source.Kind == "Text") stored.StructuredOrder = dvdTextStructuredOrder();
        else stored.StructuredOrder = structuredOrderForKind(source.Kind);
      } else {
        stored.StructuredOrder = structuredFieldOrderForContainer(source.Kind, container);
      }
      appendCanonicalSeed(*store, index, source.canonicalSeed);
    } else {
      stored.StructuredAlreadyOrdered = true;
      stored.TextAlreadyOrdered = true;
      // Only text rows are added here. The structured rows wait until the streams have been ranked
      // and can be matched to their media tracks.
      appendLegacyTextFields(*store, index, source.Fields);
    }
  }

  std::vector<size_t> ordered;
  for (size_t i = 1; i < store->streams.size(); ++i) ordered.push_back(i);
  // Sorts indexes rather than streams, so the store keeps report order, and stability keeps
  // streams of equal rank in that order. If Video ranks before Audio, a report listing Audio then
  // Video gets TextSequence 1, 2 but StructuredSequence 2, 1.
  std::stable_sort(ordered.begin(), ordered.end(), [&](size_t a, size_t b) {
    return streamKindRank(store->streams[a].Kind) < streamKindRank(store->streams[b].Kind);
  });
  for (size_t m = 0; m < ordered.size(); ++m) {
    storedStream& stored = store->streams[ordered[m]];
    stored.StructuredSequence = static_cast<int64_t>(m) + 1;
    // Track 0 is General, so the m-th ranked stream pairs with track m + 1. This relies on
    // buildJSONMedia listing tracks in the same rank order. When no media was built, the sequence
    // number is still set and the rest is skipped.
    if (m + 1 >= media.Tracks.size()) continue;
    const auto& track = media.Tracks[m + 1].Fields;
    for (const auto& kv : track) {
      if (kv.Key == "@typeorder" && !kv.Val.empty()) {
        // Seeded streams take their type order from the track as well, although their other rows
        // come from the seed. Text that does not parse gives 0.
        stored.TypeOrder = parseDecimalInt(kv.Val).value_or(0);
        break;
      }
    }
    if (!stored.DirectCanonical) appendLegacyStructuredFields(*store, ordered[m], track, false);
  }

  if (needs_legacy) {
    store->legacyGeneral = std::make_shared<Stream>(cloneLegacyStream(report.General));
    for (const auto& s : report.Streams) store->legacyStreams.push_back(cloneLegacyStream(s));
  }
  if (take_seeds) finalizeFieldStore(store.get());
  matchTextDurations(*store);
  dropImpossibleValues(*store);
  return store;
}

void publishCanonicalCompatibilitySnapshot(Report* report, const fieldStore* store) {
  if (report == nullptr || store == nullptr) return;
  structuredProjection projection = projectStructuredStore(*store, structuredTargetJSON);
  std::map<std::string, size_t> seen;
  for (const auto& projected : projection.Streams) {
    if (projected.Kind == "General") {
      PublishStreamTables(report->General, projected);
      continue;
    }
    // Projected streams are matched to report streams by kind and occurrence, as the two lists may
    // be ordered differently. The second projected Audio gets wanted = 1, passes the first Audio
    // at n = 0 and fills the next one.
    const size_t wanted = seen[projected.Kind]++;
    size_t n = 0;
    for (auto& stream : report->Streams) {
      if (stream.Kind != projected.Kind) continue;
      if (n++ == wanted) {
        PublishStreamTables(stream, projected);
        break;
      }
    }
  }
}

Stream publishCanonicalStreamCompatibilitySnapshot(const fieldStore& store, Stream stream) {
  Report wrapper;
  // Kind is read before the stream is moved into the wrapper, and the result also decides which
  // slot to take it back from.
  const bool general = stream.Kind == "General";
  if (general) {
    wrapper.General = std::move(stream);
  } else {
    wrapper.Streams.push_back(std::move(stream));
  }
  publishCanonicalCompatibilitySnapshot(&wrapper, &store);
  Stream out = general ? std::move(wrapper.General) : std::move(wrapper.Streams[0]);
  // A stream without a seed keeps the JSON flags it came with.
  if (!out.canonicalSeed.empty()) {
    out.JSONSkipStreamOrder = out.canonicalPolicy.SkipStreamOrder;
    out.JSONSkipComputed = out.canonicalPolicy.SkipComputed;
  }
  return out;
}

// Rebuilds the public tables of a single stream by replaying its seed through a temporary store.
// JSONSkipFrameRateRatio and JSONPreserveDisplayAR are left as they were.
void refreshCanonicalCompatibilitySnapshot(Stream* stream) {
  if (stream == nullptr) return;
  fieldStore store;
  store.Prepare(stream->Kind);
  appendCanonicalSeed(store, 0, stream->canonicalSeed);
  // This refers into the stream itself, so its values must be read before canonicalPolicy is
  // overwritten below.
  const canonicalStreamPolicy& policy = stream->canonicalPolicy;
  Stream fresh = canonicalStreamSnapshot(&store, 0, policy.SkipStreamOrder, policy.SkipComputed, policy.DVDOrder,
                                         policy.HideTypeOrderXML);
  stream->Fields = std::move(fresh.Fields);
  stream->JSON = std::move(fresh.JSON);
  stream->JSONRaw = std::move(fresh.JSONRaw);
  stream->JSONSkipStreamOrder = fresh.JSONSkipStreamOrder;
  stream->JSONSkipComputed = fresh.JSONSkipComputed;
  stream->canonicalPolicy = fresh.canonicalPolicy;
  stream->canonicalSeed = std::move(fresh.canonicalSeed);
}

// Fields are carried over whole; only the JSON and JSONRaw tables are reduced to their
// differences. Streams beyond the snapshot's count keep their full tables.
Report publicReportMutationDelta(const Report& report, const legacyReportState& snapshot) {
  Report delta;
  delta.Ref = report.Ref;
  delta.General = cloneLegacyStream(report.General);
  for (const auto& s : report.Streams) delta.Streams.push_back(cloneLegacyStream(s));
  DropUnchanged(delta.General.JSON, snapshot.General.JSON);
  DropUnchanged(delta.General.JSONRaw, snapshot.General.JSONRaw);
  for (size_t i = 0; i < delta.Streams.size() && i < snapshot.Streams.size(); ++i) {
    DropUnchanged(delta.Streams[i].JSON, snapshot.Streams[i].JSON);
    DropUnchanged(delta.Streams[i].JSONRaw, snapshot.Streams[i].JSONRaw);
  }
  return delta;
}

std::shared_ptr<fieldStore> canonicalStoreForReport(const Report& report) {
  const Stream& general = report.General;
  if (general.reportStore && general.reportSnapshot) {
    // The caller shares the attached store here rather than getting a copy, so changes made
    // through the result affect later calls too.
    if (SameReportView(report, *general.reportSnapshot)) return general.reportStore;
    return reportToFieldStore(false, publicReportMutationDelta(report, *general.reportSnapshot));
  }
  return reportToFieldStore(false, report);
}

void attachCanonicalStore(Report* report) {
  if (report == nullptr) return;
  std::shared_ptr<fieldStore> store = reportToFieldStore(true, *report);
  // Publishing and the flag copy below must both come before the capture. A snapshot taken earlier
  // would differ from the report at once, and canonicalStoreForReport would rebuild instead of
  // reusing the store.
  publishCanonicalCompatibilitySnapshot(report, store.get());
  auto copy_policy = [](Stream& s) {
    if (s.canonicalSeed.empty()) return;
    s.JSONSkipStreamOrder = s.canonicalPolicy.SkipStreamOrder;
    s.JSONSkipComputed = s.canonicalPolicy.SkipComputed;
  };
  copy_policy(report->General);
  for (auto& s : report->Streams) copy_policy(s);
  auto snapshot = std::make_shared<const legacyReportState>(captureLegacyReportState(true, *report));
  store->legacySnapshot = snapshot;
  report->General.reportStore = store;
  report->General.reportSnapshot = snapshot;
}

}  // namespace pomex::darodirar::analyser
