/*
 * Adds XML rows to the stored streams that are not marked DirectCanonical and hides rows that
 * would repeat a key. ensureLegacyXMLProjection goes through the store's once and holds
 * projectionMu while it clones the public streams into a Report, builds JSON fields from that and
 * appends them to the stored streams. Within that pass only the General stream is merged, first
 * its extra objects and then its scalar rows. The merges switch visibility flags and may rewrite
 * one target row, but they erase nothing, so row indexes stay valid.
 */
#include "darodirar/analyser/report/xml_legacy_projection.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "darodirar/analyser/report/json_assembly.h"
#include "darodirar/analyser/report/report_adapter.h"

namespace pomex::darodirar::analyser {

namespace {

bool visibleIn(const fieldEntry& entry, bool xml) { return xml ? entry.Options.ShowXML : entry.Options.ShowStructured; }

void hideIn(fieldEntry& entry, bool xml) {
  if (xml) {
    entry.Options.ShowXML = false;
  } else {
    entry.Options.ShowStructured = false;
  }
}

}  // namespace

// The last visible row that is not projected wins, and every other match is hidden, earlier
// unprojected rows included. When all matches are projected there is no winner and they all stay
// visible.
storedStream& mergeStoredStructuredScalarProjection(storedStream& stream, std::string_view key, bool xml) {
  if (key.empty()) return stream;
  std::vector<size_t> matches;
  for (size_t i = 0; i < stream.Fields.size(); ++i) {
    const fieldEntry& entry = stream.Fields[i];
    if (entryKey(entry) == key && visibleIn(entry, xml) && !entry.Node) matches.push_back(i);
  }
  std::optional<size_t> winner;
  for (size_t i : matches) {
    if (!stream.Fields[i].Projected) winner = i;
  }
  if (!winner || matches.size() < 2) return stream;
  for (size_t i : matches) {
    if (i != *winner) hideIn(stream.Fields[i], xml);
  }
  return stream;
}

// Keys are gathered before any merge because merging switches the flags this scan reads. The scan
// tests ShowStructured even when xml is set, so a key with no unprojected row in the structured
// view is not merged.
void mergeStoredCanonicalScalarProjections(storedStream& stream, bool xml) {
  std::vector<std::string> keys;
  std::set<std::string, std::less<>> seen;
  for (const fieldEntry& entry : stream.Fields) {
    if (entry.Projected || !entry.Options.ShowStructured || entry.Node) continue;
    const std::string& key = entryKey(entry);
    if (seen.insert(key).second) keys.push_back(key);
  }
  for (const std::string& key : keys) mergeStoredStructuredScalarProjection(stream, key, xml);
}

storedStream& mergeStoredStructuredObjectProjection(storedStream& stream, std::string_view key, bool xml) {
  if (key.empty()) return stream;
  std::vector<size_t> matches;
  for (size_t i = 0; i < stream.Fields.size(); ++i) {
    const fieldEntry& entry = stream.Fields[i];
    if (entryKey(entry) == key && visibleIn(entry, xml) && entry.Node && entry.Node->Kind == structuredNodeObject) {
      matches.push_back(i);
    }
  }
  if (matches.size() < 2) return stream;
  // The first projected match receives the merge; without one, the first match does.
  size_t target = matches.front();
  for (size_t i : matches) {
    if (stream.Fields[i].Projected) {
      target = i;
      break;
    }
  }
  // Nodes attached to rows are never changed in place: merge into a copy.
  structuredNode merged = *stream.Fields[target].Node;
  // Positions are stored, not pointers, because push_back may move the members. try_emplace keeps
  // the first position when a key is repeated.
  std::map<std::string, size_t, std::less<>> index;
  for (size_t m = 0; m < merged.Object.size(); ++m) index.try_emplace(merged.Object[m].Key, m);
  for (size_t i : matches) {
    if (i == target) continue;
    for (const structuredMember& member : stream.Fields[i].Node->Object) {
      auto it = index.find(member.Key);
      if (it == index.end()) {
        index.emplace(member.Key, merged.Object.size());
        merged.Object.push_back(member);
        continue;
      }
      structuredNode& existing = merged.Object[it->second].Value;
      // Differing strings are joined, so "1" and "2" become "1 / 2". For equal texts or other
      // kinds the target's value stands.
      if (existing.Kind == structuredNodeString && member.Value.Kind == structuredNodeString &&
          existing.Text != member.Value.Text) {
        existing.Text = existing.Text + " / " + member.Value.Text;
      }
    }
    hideIn(stream.Fields[i], xml);
  }
  fieldEntry& row = stream.Fields[target];
  // The text must be taken before merged is moved into the shared node on the next line.
  row.Value.Text = structuredNodeText(merged);
  row.Node = std::make_shared<const structuredNode>(std::move(merged));
  return stream;
}

void ensureLegacyXMLProjection(fieldStore& store) {
  store.xmlOnce.Do([&store] {
    std::unique_lock lock(store.projectionMu);
    if (!store.legacyGeneral) return;

    Report report;
    report.Ref = store.ref;
    report.General = cloneLegacyStream(*store.legacyGeneral);
    report.Streams.reserve(store.legacyStreams.size());
    for (const Stream& stream : store.legacyStreams) report.Streams.push_back(cloneLegacyStream(stream));

    if (!store.streams.empty() && !store.streams[0].DirectCanonical) {
      appendLegacyStructuredFields(store, 0, buildJSONGeneralFields(report), true);
      mergeStoredStructuredObjectProjection(store.streams[0], "extra", true);
      mergeStoredCanonicalScalarProjections(store.streams[0], true);
    }

    const std::string container = jsonContainerFormat(report.General);

    // Two numberings meet here: k is the position after sorting by kind and goes to the field
    // builder, while p is the position in the report and locates the stored stream at p + 1, since
    // slot 0 holds General. The stable sort keeps streams of equal rank in report order. With
    // order {1, 0}, k = 0 handles report stream 1 in slot 2.
    std::vector<size_t> order(report.Streams.size());
    for (size_t p = 0; p < order.size(); ++p) order[p] = p;
    std::stable_sort(order.begin(), order.end(), [&report](size_t a, size_t b) {
      return streamKindRank(report.Streams[a].Kind) < streamKindRank(report.Streams[b].Kind);
    });
    for (size_t k = 0; k < order.size(); ++k) {
      const size_t p = order[k];
      const size_t stored = p + 1;
      if (stored >= store.streams.size() || store.streams[stored].DirectCanonical) continue;
      appendLegacyStructuredFields(
          store, stored, buildJSONStreamFields(static_cast<int64_t>(k), 0, container, report.Streams[p]), true);
    }
  });
}

}  // namespace pomex::darodirar::analyser
