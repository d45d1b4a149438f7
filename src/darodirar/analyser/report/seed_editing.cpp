/*
 * Reads and edits a stream's canonicalSeed, the rows from which its public fields and JSON tables
 * can be rebuilt. A fact may sit in two rows, one found by structured key and one by text label,
 * so some edits take both. Writers change a matching row or append a new one, ignore a null
 * stream, and leave the public view alone until refreshCanonicalCompatibilitySnapshot is run.
 * Storing a new raw value in an existing row clears Projected; only
 * overrideCanonicalSeedStructured sets it.
 */
#include "darodirar/analyser/report/seed_editing.h"

#include "darodirar/analyser/report/decimal_digits.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {

namespace {

using Seed = std::vector<fieldEntry>;

// The pointer leads into the vector, so it is valid only until a row is added or removed.
fieldEntry* FirstStructured(Seed& seed, std::string_view key) {
  for (auto& row : seed) {
    if (isStructuredMatch(row, key)) return &row;
  }
  return nullptr;
}

// Passes over rows with the right key that hold plain text or another kind of node, and goes on to
// look for a later object row.
fieldEntry* FirstObjectEntry(Seed& seed, std::string_view key) {
  for (auto& row : seed) {
    if (isStructuredMatch(row, key) && row.Node && row.Node->Kind == structuredNodeObject) return &row;
  }
  return nullptr;
}

// A structured-pattern row for key in a stream of kind.
fieldEntry StructuredRow(const Stream& stream, std::string_view key, std::string_view value, bool xml) {
  // A key without a spec still gets a row; it is marked Dynamic and keeps its spelling in
  // StructuredKey.
  fieldSpecLookup spec = structuredFieldSpec(stream.Kind, key);
  fieldEntry row;
  row.Name = spec.Spec.Name;
  row.StructuredKey = std::string(key);
  row.Value.Text = std::string(value);
  row.Options = {false, true, xml, spec.Spec.Options.ValueType};
  row.Dynamic = !spec.Found;
  // The current size is the index the row will have once appended, so the caller should push it
  // before changing the seed again.
  row.Sequence = static_cast<uint32_t>(stream.canonicalSeed.size());
  return row;
}

// With spec_type false the row is plain text whatever the label's spec says; with true it takes
// the value type from the spec.
fieldEntry TextRow(const Stream& stream, std::string_view label, std::string_view value, bool spec_type) {
  textFieldNameResult name = textFieldName(stream.Kind, label);
  fieldEntry row;
  row.Name = name.Name;
  row.Value.Text = std::string(value);
  row.Options = {true, false, false, spec_type ? name.Spec.Options.ValueType : valueText};
  row.TextLabel = std::string(label);
  row.Dynamic = !name.Known;
  row.Sequence = static_cast<uint32_t>(stream.canonicalSeed.size());
  return row;
}

// The text must be taken before the node is moved from. Nodes are shared and const, so callers
// copy one, edit the copy and install it here; other holders of the old node keep their content.
void SetObject(fieldEntry& row, structuredNode node) {
  row.Value.Text = structuredNodeText(node);
  row.Node = std::make_shared<const structuredNode>(std::move(node));
  row.Projected = false;
}

}  // namespace

// Returns the value as stored, without projection. Rows that hold a node are skipped, and nullopt
// means no row matched, which differs from an empty value.
std::optional<std::string> canonicalSeedValue(const Stream& stream, std::string_view key) {
  for (const auto& row : stream.canonicalSeed) {
    if (isStructuredMatch(row, key) && !row.Node) return row.Value.Text;
  }
  return std::nullopt;
}

std::optional<std::string> canonicalSeedTextValue(const Stream& stream, std::string_view label) {
  for (const auto& row : stream.canonicalSeed) {
    if (isTextMatch(row, label)) return row.Value.Text;
  }
  return std::nullopt;
}

std::optional<std::string> projectedCanonicalSeedValue(const Stream& stream, std::string_view key) {
  for (const auto& row : stream.canonicalSeed) {
    // Same search as canonicalSeedValue, but the row goes through the projection for this kind of
    // stream, which may change the stored text.
    if (isStructuredMatch(row, key) && !row.Node) return projectCanonicalStructuredValue(stream.Kind, row);
  }
  return std::nullopt;
}

std::optional<std::string> canonicalSeedJSONOnlyValue(const Stream& stream, std::string_view key) {
  for (const auto& row : stream.canonicalSeed) {
    // Accepts only rows shown in JSON but hidden from XML, so a normal row with the same key is
    // not returned.
    if (row.Options.ShowStructured && !row.Options.ShowXML && entryKey(row) == key) {
      return projectCanonicalStructuredValue(stream.Kind, row);
    }
  }
  return std::nullopt;
}

void replaceCanonicalSeedFill(Stream* stream, std::string_view key, std::string_view value, std::string_view label,
                              std::string_view display) {
  // An empty value means no edit, not removal; clearCanonicalSeedField is there for that.
  if (stream == nullptr || value.empty()) return;
  bool structured = false;
  bool text = false;
  // There is no early exit, so duplicate rows for the key or label all receive the new value.
  for (auto& row : stream->canonicalSeed) {
    if (isStructuredMatch(row, key)) {
      structured = true;
      row.Name = std::string(key);
      row.Value.Text = std::string(value);
      // The old node and override must go along with the old text, or they would outlive the value
      // they belonged to.
      row.Node.reset();
      row.StructuredOverride.reset();
      row.Projected = false;
      // A display value also opens a JSON-only row to XML; without one the flag stays as it was.
      if (!display.empty()) row.Options.ShowXML = true;
    }
    if (!display.empty() && isTextMatch(row, label)) {
      text = true;
      row.Value.Text = std::string(display);
      row.Projected = false;
    }
  }
  // Each new row is numbered before it is pushed: with five rows present, the structured row gets
  // sequence 5 and the text row 6.
  if (!structured) stream->canonicalSeed.push_back(StructuredRow(*stream, key, value, true));
  if (!display.empty() && !text) stream->canonicalSeed.push_back(TextRow(*stream, label, display, false));
}

void replaceCanonicalSeedProjection(Stream* stream, std::string_view key, std::string_view value,
                                    std::string_view projection, std::string_view label, std::string_view display) {
  replaceCanonicalSeedFill(stream, key, value, label, display);
  const auto decimals = static_cast<uint8_t>(decimalFractionDigits(projection));
  if (decimals == 0 || stream == nullptr) return;
  // Looked up after the fill, which may have just appended this row. An empty value skips the
  // fill, but an existing row still receives the decimals.
  if (fieldEntry* row = FirstStructured(stream->canonicalSeed, key)) row->StructuredDecimals = decimals;
}

void replaceCanonicalSeedText(Stream* stream, std::string_view label, std::string_view value) {
  // A stream without a seed is left without one, whereas replaceCanonicalSeedFill would start it.
  // Only the first row with the label is changed.
  if (stream == nullptr || stream->canonicalSeed.empty() || value.empty()) return;
  for (auto& row : stream->canonicalSeed) {
    if (isTextMatch(row, label)) {
      row.Value.Text = std::string(value);
      row.Projected = false;
      return;
    }
  }
  stream->canonicalSeed.push_back(TextRow(*stream, label, value, true));
}

void replaceCanonicalSeedJSONOnly(Stream* stream, std::string_view key, std::string_view value) {
  if (stream == nullptr || value.empty()) return;
  if (fieldEntry* row = FirstStructured(stream->canonicalSeed, key)) {
    row->Name = std::string(key);
    row->Value.Text = std::string(value);
    row->Node.reset();
    // An existing row is hidden from XML as well, so both paths end with a row that only JSON
    // shows.
    row->Options.ShowXML = false;
    row->Projected = false;
    return;
  }
  stream->canonicalSeed.push_back(StructuredRow(*stream, key, value, false));
}

void overrideCanonicalSeedStructured(Stream* stream, std::string_view key, std::string_view value) {
  if (stream == nullptr || stream->canonicalSeed.empty() || value.empty()) return;
  if (fieldEntry* row = FirstStructured(stream->canonicalSeed, key)) {
    row->Value.Text = std::string(value);
    row->Node.reset();
    // Marks the value as already in its output form, the opposite of what the other replacing
    // functions do.
    row->Projected = true;
    return;
  }
  fieldEntry row = StructuredRow(*stream, key, value, true);
  row.Projected = true;
  stream->canonicalSeed.push_back(std::move(row));
}

void insertCanonicalSeedTextBefore(Stream* stream, std::string_view label, std::string_view value,
                                   const std::vector<std::string>& labels) {
  if (stream == nullptr || stream->canonicalSeed.empty() || label.empty() || value.empty()) return;
  Seed& seed = stream->canonicalSeed;
  textFieldNameResult name = textFieldName(stream->Kind, label);
  fieldEntry entry;
  entry.Name = name.Name;
  entry.Value.Text = std::string(value);
  entry.Options = name.Spec.Options;
  entry.TextLabel = std::string(label);
  entry.Dynamic = !name.Known;
  // An existing row is moved out and reused, which keeps its name and options. The loop must stop
  // after the erase because the iterator is no longer valid.
  for (auto it = seed.begin(); it != seed.end(); ++it) {
    if (isTextMatch(*it, label)) {
      entry = std::move(*it);
      entry.Value.Text = std::string(value);
      entry.Projected = false;
      seed.erase(it);
      break;
    }
  }
  // The size is read after the erase and doubles as "not found", so an unmatched label list puts
  // the row at the end.
  size_t position = seed.size();
  for (size_t i = 0; i < seed.size() && position == seed.size(); ++i) {
    if (!seed[i].Options.ShowText) continue;
    // The earliest row that matches any of the labels wins, whatever the order of the list. With
    // rows A, B, C, D, moving D before B gives A, D, B, C.
    for (const auto& l : labels) {
      if (seed[i].TextLabel == l) {
        position = i;
        break;
      }
    }
  }
  entry.Sequence = static_cast<uint32_t>(position);
  seed.insert(seed.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
  // Rows from the insertion point on are renumbered to their index; in that example D, B and C get
  // 1, 2 and 3, and A keeps its number.
  for (size_t i = position + 1; i < seed.size(); ++i) seed[i].Sequence = static_cast<uint32_t>(i);
}

void clearCanonicalSeedField(Stream* stream, std::string_view key, std::string_view label) {
  if (stream == nullptr || stream->canonicalSeed.empty()) return;
  // Removes every match, not just the first. An empty label limits the removal to the structured
  // key.
  std::erase_if(stream->canonicalSeed, [&](const fieldEntry& row) {
    return isStructuredMatch(row, key) || (!label.empty() && isTextMatch(row, label));
  });
}

void appendCanonicalSeedObjectMembers(Stream* stream, std::string_view key,
                                      const std::vector<structuredMember>& members) {
  if (stream == nullptr || members.empty()) return;
  if (fieldEntry* row = FirstObjectEntry(stream->canonicalSeed, key)) {
    structuredNode node = *row->Node;
    // Members are added without a check for equal keys, so a repeated key appears twice.
    node.Object.insert(node.Object.end(), members.begin(), members.end());
    SetObject(*row, std::move(node));
    return;
  }
  // With no object row yet, one is created even in an empty seed, which the prepend and insert
  // variants refuse to do.
  structuredNode node;
  node.Kind = structuredNodeObject;
  node.Object = members;
  fieldEntry row;
  row.Name = std::string(key);
  row.StructuredKey = std::string(key);
  row.Options = {false, true, true, valueNode};
  row.Dynamic = true;
  row.Sequence = static_cast<uint32_t>(stream->canonicalSeed.size());
  SetObject(row, std::move(node));
  stream->canonicalSeed.push_back(std::move(row));
}

void prependCanonicalSeedObjectMembers(Stream* stream, std::string_view key,
                                       const std::vector<structuredMember>& members) {
  if (stream == nullptr || members.empty() || stream->canonicalSeed.empty()) return;
  if (fieldEntry* row = FirstObjectEntry(stream->canonicalSeed, key)) {
    structuredNode node = *row->Node;
    node.Object.insert(node.Object.begin(), members.begin(), members.end());
    SetObject(*row, std::move(node));
    return;
  }
  // With no object to put the members in front of, appending creates one with the same content.
  appendCanonicalSeedObjectMembers(stream, key, members);
}

void insertCanonicalSeedObjectMembersBefore(Stream* stream, std::string_view key, std::string_view member_key,
                                            const std::vector<structuredMember>& members) {
  if (stream == nullptr || members.empty() || stream->canonicalSeed.empty()) return;
  if (fieldEntry* row = FirstObjectEntry(stream->canonicalSeed, key)) {
    structuredNode node = *row->Node;
    // The end is the default when member_key is absent. For members a, b, c and member_key "b",
    // the new ones land between a and b.
    size_t position = node.Object.size();
    for (size_t i = 0; i < node.Object.size(); ++i) {
      if (node.Object[i].Key == member_key) {
        position = i;
        break;
      }
    }
    node.Object.insert(node.Object.begin() + static_cast<std::ptrdiff_t>(position), members.begin(), members.end());
    SetObject(*row, std::move(node));
    return;
  }
  appendCanonicalSeedObjectMembers(stream, key, members);
}

void replaceCanonicalSeedObjectValues(Stream* stream, std::string_view key,
                                      const std::map<std::string, std::string>& values) {
  if (stream == nullptr || values.empty() || stream->canonicalSeed.empty()) return;
  fieldEntry* row = FirstObjectEntry(stream->canonicalSeed, key);
  if (row == nullptr) return;
  structuredNode node = *row->Node;
  for (auto& member : node.Object) {
    // Only members already present change; keys found only in values are not added. The new value
    // is a string node, whatever kind the old one was.
    if (auto it = values.find(member.Key); it != values.end()) member.Value = stringNode(it->second);
  }
  SetObject(*row, std::move(node));
}

void removeCanonicalSeedObjectMember(Stream* stream, std::string_view key, std::string_view member_key) {
  if (stream == nullptr || member_key.empty()) return;
  Seed& seed = stream->canonicalSeed;
  for (auto it = seed.begin(); it != seed.end(); ++it) {
    if (!(isStructuredMatch(*it, key) && it->Node && it->Node->Kind == structuredNodeObject)) continue;
    structuredNode node = *it->Node;
    std::erase_if(node.Object, [&](const structuredMember& m) { return m.Key == member_key; });
    // Removing the last member drops the whole row, so no empty object is left to be written. The
    // erase invalidates the iterator, and the return below ends the loop before it is used again.
    if (node.Object.empty()) {
      seed.erase(it);
    } else {
      SetObject(*it, std::move(node));
    }
    return;
  }
}

}  // namespace pomex::darodirar::analyser
