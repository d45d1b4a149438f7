/*
 * Projects a field store into ordered lists of keys and values for the JSON and XML forms. A
 * report is first resolved to its store, XML then has its extra rows added, and only after that is
 * the store read under a shared lock. Within the lock, streams are sorted by their structured
 * sequence, rows are filtered by the target's flag and sorted, and each value is chosen from the
 * entry's override, node or text. The result holds copies, so it outlives the lock and the store.
 */
#include "darodirar/analyser/report/structured_projection.h"

#include <algorithm>
#include <mutex>

#include "base/strings.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/report_adapter.h"

namespace pomex::darodirar::analyser {

namespace {

// Stands in when an entry's own count is 0, so an entry can't ask for zero decimals.
constexpr int kDefaultDurationDecimals = 3;

// The order has a meaning only when known is true; unlisted keys carry 0 here and must not be
// compared by it.
struct KeyOrder {
  bool known = false;
  int64_t order = 0;
};

KeyOrder OrderOfKey(const storedStream& stream, const std::string& key) {
  // A stream with its own order table uses that alone: a key missing from it counts as unknown,
  // even if the kind's field specs list it.
  if (stream.StructuredOrder) {
    auto position = stream.StructuredOrder->Find(key);
    return {position.has_value(), position.value_or(0)};
  }
  fieldSpecLookup lookup = structuredFieldSpec(stream.Kind, key);
  return {lookup.Found, lookup.Spec.Order};
}

}  // namespace

std::string projectCanonicalStructuredValue(std::string_view kind, const fieldEntry& entry) {
  fieldSpecLookup lookup = lookupFieldSpec(kind, entry.Name);
  const std::string& value = entry.Value.Text;
  // Names without a spec pass through unchanged, mode words included.
  if (!lookup.Found) return value;
  if (lookup.Spec.Measure == measureDuration) {
    // Durations are held in milliseconds: "5005" becomes 5.005 with three decimals. Text that is
    // not a number falls through and is returned as it stands.
    if (auto ms = parseDecimalFloat(value)) {
      const int decimals = entry.StructuredDecimals != 0 ? entry.StructuredDecimals : kDefaultDurationDecimals;
      return formatFixed(*ms / 1000, decimals);
    }
  }
  // Lower case serves the comparison only; a mode word without a code is returned in its own
  // spelling.
  const std::string lower = strings::ToLower(value);
  if (entry.Name == "FrameRate_Mode") {
    if (lower == "constant") return "CFR";
    if (lower == "variable") return "VFR";
  } else if (entry.Name == "BitRate_Mode" || entry.Name == "OverallBitRate_Mode") {
    if (lower == "constant") return "CBR";
    if (lower == "variable") return "VBR";
  }
  return value;
}

structuredProjection projectStructuredStore(const fieldStore& store, structuredTarget target) {
  // The pointers gathered below point into the store, so the lock must be held until the last
  // value is copied.
  std::shared_lock lock(store.projectionMu);
  structuredProjection out;
  out.Ref = store.ref;
  std::vector<const storedStream*> ordered;
  ordered.reserve(store.streams.size());
  for (const auto& s : store.streams) ordered.push_back(&s);
  // A stable sort keeps streams with equal sequences in store order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const storedStream* a, const storedStream* b) {
    return a->StructuredSequence < b->StructuredSequence;
  });
  for (const storedStream* stream : ordered) {
    struct Selected {
      const fieldEntry* entry;
      KeyOrder order;
    };
    std::vector<Selected> selected;
    for (const auto& entry : stream->Fields) {
      const bool shown = target == structuredTargetXML ? entry.Options.ShowXML : entry.Options.ShowStructured;
      if (shown) selected.push_back({&entry, {}});
    }
    // A stream marked as ordered keeps its rows as stored; the others need their keys looked up
    // before sorting.
    if (!stream->StructuredAlreadyOrdered) {
      for (auto& s : selected) s.order = OrderOfKey(*stream, entryKey(*s.entry));
      // Known keys come first by order, unknown ones after them by sequence. Orders 20, unknown,
      // 10 end up as 10, 20, unknown. Two known keys with the same order also fall back to
      // sequence.
      std::stable_sort(selected.begin(), selected.end(), [](const Selected& a, const Selected& b) {
        if (a.order.known && b.order.known && a.order.order != b.order.order) return a.order.order < b.order.order;
        if (a.order.known == b.order.known) return a.entry->Sequence < b.entry->Sequence;
        return a.order.known;
      });
    }
    structuredStream result;
    result.Kind = stream->Kind;
    result.TypeOrder = stream->TypeOrder;
    for (const auto& s : selected) {
      const fieldEntry& entry = *s.entry;
      structuredField field;
      field.Key = entryKey(entry);
      field.Value = stringNode(entry.Value.Text);
      // A node takes precedence over the text. Without one, text not marked as projected is
      // converted now; text already projected must not be, or a duration would be divided by 1000
      // twice.
      if (entry.Node) {
        field.Value = *entry.Node;
      } else if (!entry.Projected) {
        field.Value.Text = projectCanonicalStructuredValue(stream->Kind, entry);
      }
      // Applied last among the sources, so it replaces a node as well as converted text.
      if (entry.StructuredOverride) field.Value = *entry.StructuredOverride;
      // The last file of a set names the user's folders as much as the first one does.
      if (target == structuredTargetJSON && (field.Key == "CompleteName" || field.Key == "CompleteName_Last") &&
          field.Value.Kind == structuredNodeString) {
        // "/x/y.mkv" becomes "y.mkv" in JSON, while XML keeps the full path. Coming after the
        // override, this shortens an overriding path too.
        field.Value.Text = mediaNameFromPath(field.Value.Text);
      }
      result.Fields.push_back(std::move(field));
    }
    out.Streams.push_back(std::move(result));
  }
  return out;
}

structuredProjection projectStructuredReportFor(structuredTarget target, const Report& report) {
  std::shared_ptr<fieldStore> store = canonicalStoreForReport(report);
  if (!store) return {report.Ref, {}};
  // Must run before the projection: it takes the writer lock of the same store, which would block
  // against the reader lock held there.
  if (target == structuredTargetXML) ensureLegacyXMLProjection(*store);
  return projectStructuredStore(*store, target);
}

}  // namespace pomex::darodirar::analyser
