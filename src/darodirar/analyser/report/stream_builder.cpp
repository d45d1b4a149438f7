/*
 * Writes one stream's rows into a shared field store and later turns that stream into a public
 * Stream. The builder keeps only the store and a stream reference, and looks the stream up again
 * in its methods. The writers either edit a matching row in place, which keeps its position, or
 * append a new one; a field's text line and its structured value normally live in separate rows. A
 * snapshot sets the stream's flags, finalises the store, projects the text, copies the seed and
 * then publishes, and that order matters.
 */
#include "darodirar/analyser/report/stream_builder.h"

#include "darodirar/analyser/report/finalize.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/structured_projection.h"
#include "darodirar/analyser/report/text_report.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kBuilderStringSuffix = "/String";

// The result points into the Fields vector, so it must not be used after a row is appended or
// erased.
fieldEntry* FirstStructuredMatch(storedStream& stream, std::string_view key) {
  for (auto& row : stream.Fields) {
    if (isStructuredMatch(row, key)) return &row;
  }
  return nullptr;
}

// Compares Name itself and demands ShowStructured, so a text-only row that happens to carry the
// same name is never taken for the field.
fieldEntry* FirstNamedStructured(storedStream& stream, std::string_view key) {
  for (auto& row : stream.Fields) {
    if (row.Name == key && row.Options.ShowStructured) return &row;
  }
  return nullptr;
}

fieldEntry* FirstTextMatch(storedStream& stream, std::string_view label) {
  for (auto& row : stream.Fields) {
    if (isTextMatch(row, label)) return &row;
  }
  return nullptr;
}

// The "Text/" prefix keeps a free line's name apart from a plain structured key: label "Note"
// becomes "Text/Note".
fieldEntry builderTextRow(std::string_view label, std::string_view value) {
  fieldEntry row;
  row.Name = "Text/" + std::string(label);
  row.Value.Text = std::string(value);
  row.TextLabel = std::string(label);
  row.Options = {true, false, false, valueText};
  row.Dynamic = true;
  return row;
}

// The row gets its own copy of the tree, so the caller may change or drop node afterwards.
// Value.Text holds the same tree as text, for example {"a":"1"}.
fieldEntry NodeRow(std::string_view key, const structuredNode& node) {
  fieldEntry row;
  row.Name = std::string(key);
  row.StructuredKey = std::string(key);
  row.Node = std::make_shared<const structuredNode>(node);
  row.Value.Text = structuredNodeText(node);
  row.Options = {false, true, true, valueNode};
  row.Dynamic = true;
  return row;
}

// Only generated rows qualify; a row with one of these keys that was not generated stays in the
// seed.
bool IsSnapshotTypeRow(const fieldEntry& row) {
  if (!row.Generated) return false;
  const std::string& key = entryKey(row);
  return key == "@type" || key == "@typeorder" || key == "StreamOrder";
}

}  // namespace

// Prepare runs in its own statement because the store is moved into the builder on the next line.
canonicalStreamBuilder newCanonicalStreamBuilder(const StreamKind& kind) {
  auto store = std::make_shared<fieldStore>();
  streamRef ref = store->Prepare(kind);
  return canonicalStreamBuilder(std::move(store), ref);
}

// Returns null for a default-constructed builder, which is why the methods test the result before
// touching rows.
storedStream* canonicalStreamBuilder::stream() const { return store ? store->At(ref) : nullptr; }

// Needs up to two rows: the structured one with the raw value and a text twin with the display
// form, such as "A_AC3" and "AC-3". An empty value writes neither, even if display is set.
void canonicalStreamBuilder::Fill(std::string_view key, std::string_view value, std::string_view label,
                                  std::string_view display) {
  storedStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (fieldEntry* row = FirstNamedStructured(*s, key)) {
    row->Value.Text = std::string(value);
    row->Options.ShowText = false;
    row->Options.ShowStructured = true;
    row->Options.ShowXML = true;
    row->TextLabel = std::string(label);
    row->StructuredKey = std::string(key);
    row->Projected = false;
    row->DeriveString = false;
  } else {
    store->Fill(ref, key, value, fillOverwrite);
    s = stream();
    if (fieldEntry* filled = FirstNamedStructured(*s, key)) {
      // The text report takes its line from the twin, so the field row's own text is switched off,
      // and so is deriving a string from it. With an empty display the field therefore has no text
      // line.
      filled->Options.ShowText = false;
      filled->Options.ShowXML = true;
      filled->TextLabel = std::string(label);
      filled->StructuredKey = std::string(key);
      filled->DeriveString = false;
    }
  }
  if (display.empty()) return;
  // Takes over the first text row with this label, even one added through Text: "Text/Scan type"
  // becomes "ScanType/String" at its old position. Appending instead would print the label twice.
  if (fieldEntry* twin = FirstTextMatch(*s, label)) {
    twin->Name = std::string(key) + std::string(kBuilderStringSuffix);
    twin->Value.Text = std::string(display);
    twin->Dynamic = false;
    twin->Projected = false;
    return;
  }
  fieldEntry row;
  row.Name = std::string(key) + std::string(kBuilderStringSuffix);
  row.Value.Text = std::string(display);
  row.Options = {true, false, false, valueText};
  row.TextLabel = std::string(label);
  store->AppendRow(*s, std::move(row));
}

// Appends without looking for the label, so repeated calls give repeated lines.
void canonicalStreamBuilder::Text(std::string_view label, std::string_view value) {
  storedStream* s = stream();
  if (s == nullptr || value.empty()) return;
  store->AppendRow(*s, builderTextRow(label, value));
}

// Only the first row with the label changes; later duplicates keep their text.
void canonicalStreamBuilder::ReplaceText(std::string_view label, std::string_view value) {
  storedStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (fieldEntry* row = FirstTextMatch(*s, label)) {
    row->Value.Text = std::string(value);
    return;
  }
  store->AppendRow(*s, builderTextRow(label, value));
}

void canonicalStreamBuilder::Structured(std::string_view key, std::string_view value) {
  if (stream() == nullptr || value.empty()) return;
  fillGeneratedStructured(*store, ref, key, value);
}

// Unlike Structured, this overwrites the first matching row instead of leaving its value alone.
void canonicalStreamBuilder::DirectStructured(std::string_view key, std::string_view value) {
  storedStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (fieldEntry* row = FirstStructuredMatch(*s, key)) {
    row->Name = std::string(key);
    row->Value.Text = std::string(value);
    // The old tree must go, or the row would hold a tree that disagrees with its new text.
    row->Node.reset();
    row->Options.ShowXML = true;
    row->StructuredKey = std::string(key);
    row->Projected = false;
    return;
  }
  fieldSpecLookup spec = structuredFieldSpec(s->Kind, key);
  fieldEntry row;
  row.Name = std::string(key);
  row.StructuredKey = std::string(key);
  row.Value.Text = std::string(value);
  row.Options = {false, true, true, spec.Spec.Options.ValueType};
  // Dynamic marks a key the stream kind has no specification for: in a Video stream Delay is not
  // dynamic, Odd_Key is.
  row.Dynamic = !spec.Found;
  store->AppendRow(*s, std::move(row));
}

void canonicalStreamBuilder::StructuredJSONOnly(std::string_view key, std::string_view value) {
  storedStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (fieldEntry* row = FirstStructuredMatch(*s, key)) {
    row->Name = std::string(key);
    row->Value.Text = std::string(value);
    row->Node.reset();
    row->Options.ShowXML = false;
    row->StructuredKey = std::string(key);
    row->Projected = false;
    return;
  }
  fillGeneratedStructured(*store, ref, key, value);
  s = stream();
  // Looked up again and tested, because the fill adds nothing when the name is already taken, for
  // example by a text row.
  if (fieldEntry* row = FirstStructuredMatch(*s, key)) row->Options.ShowXML = false;
}

void canonicalStreamBuilder::OverrideStructured(std::string_view key, std::string_view value) {
  storedStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (fieldEntry* row = FirstStructuredMatch(*s, key)) {
    // No override is stored when the field already prints this value: Duration 5005 projects to
    // 5.005, so overriding with "5.005" changes nothing. A row with a tree skips this comparison.
    if (!row->Node && projectCanonicalStructuredValue(s->Kind, *row) == value) return;
    row->StructuredOverride = std::make_shared<const structuredNode>(stringNode(std::string(value)));
    return;
  }
  fillGeneratedStructured(*store, ref, key, value);
}

// Zero means no request, so it cannot reset decimals set earlier.
void canonicalStreamBuilder::SetStructuredDecimals(std::string_view key, uint8_t decimals) {
  storedStream* s = stream();
  if (s == nullptr || decimals == 0) return;
  if (fieldEntry* row = FirstStructuredMatch(*s, key)) row->StructuredDecimals = decimals;
}

// Does not look for the key first; two calls leave two rows.
void canonicalStreamBuilder::StructuredNode(std::string_view key, const structuredNode& node) {
  storedStream* s = stream();
  if (s == nullptr) return;
  store->AppendRow(*s, NodeRow(key, node));
}

// Leaves exactly one row for the key: the first match is rewritten where it stands, later matches
// are erased, and without a match a row is appended.
void canonicalStreamBuilder::OverrideStructuredNode(std::string_view key, const structuredNode& node) {
  storedStream* s = stream();
  if (s == nullptr) return;
  bool rewritten = false;
  for (auto it = s->Fields.begin(); it != s->Fields.end();) {
    if (!isStructuredMatch(*it, key)) {
      ++it;
      continue;
    }
    if (rewritten) {
      it = s->Fields.erase(it);
      continue;
    }
    it->Name = std::string(key);
    it->Value.Text = structuredNodeText(node);
    it->Options.ShowStructured = true;
    it->Options.ShowXML = true;
    it->Options.ValueType = valueNode;
    it->StructuredKey = std::string(key);
    it->Node = std::make_shared<const structuredNode>(node);
    it->Projected = false;
    rewritten = true;
    ++it;
  }
  if (!rewritten) store->AppendRow(*s, NodeRow(key, node));
}

bool canonicalStreamBuilder::HasStructured(std::string_view key) const {
  storedStream* s = stream();
  return s != nullptr && FirstStructuredMatch(*s, key) != nullptr;
}

void canonicalStreamBuilder::ImportCanonicalSeed(const std::vector<fieldEntry>& seed) {
  if (stream() == nullptr || seed.empty()) return;
  appendCanonicalSeed(*store, static_cast<size_t>(ref), seed);
}

Stream canonicalStreamBuilder::Snapshot(bool skip_stream_order, bool skip_computed, bool dvd_order,
                                        bool hide_type_order_xml) {
  if (!store) return {};
  return canonicalStreamSnapshot(store.get(), ref, skip_stream_order, skip_computed, dvd_order, hide_type_order_xml);
}

// An unknown ref returns an empty Stream before finalising, so the store stays open for more rows.
Stream canonicalStreamSnapshot(fieldStore* store, streamRef ref, bool skip_stream_order, bool skip_computed,
                               bool dvd_order, bool hide_type_order_xml) {
  if (store == nullptr || store->At(ref) == nullptr) return {};
  {
    // The flags have to be on the stream before finalizeFieldStore runs.
    storedStream& s = *store->At(ref);
    s.SkipStreamOrder = skip_stream_order;
    s.SkipComputed = skip_computed;
    s.HideTypeOrderXML = hide_type_order_xml;
  }
  finalizeFieldStore(store);
  textProjection text = projectTextStore(store, "");
  const storedStream& s = *store->At(ref);
  Stream result;
  result.Kind = s.Kind;
  result.canonicalPolicy = {skip_stream_order, skip_computed, dvd_order, hide_type_order_xml};
  for (const auto& projected : text.Streams) {
    if (projected.Kind == s.Kind) {
      result.Fields = projected.Fields;
      break;
    }
  }
  // The seed leaves out the generated type and order rows, while the store keeps them.
  for (const auto& row : s.Fields) {
    if (!IsSnapshotTypeRow(row)) result.canonicalSeed.push_back(row);
  }
  return publishCanonicalStreamCompatibilitySnapshot(*store, std::move(result));
}

}  // namespace pomex::darodirar::analyser
