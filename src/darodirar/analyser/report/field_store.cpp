/*
 * Keeps a report as a list of streams, each a list of named rows, and does the writing and lookup
 * on them. Prepare adds a stream and returns its index, which callers pass back to reach it
 * through At; an index outside the list gives no change or an empty result. Fill edits the first
 * row of a name or else builds one from the schema, and AppendRow numbers that row from a counter
 * shared by the whole store.
 */
#include "darodirar/analyser/report/field_store.h"

namespace pomex::darodirar::analyser {

storedStream* fieldStore::At(streamRef ref) {
  // The sign is tested before the cast, as a negative ref would become a huge size_t. The pointer
  // returned leads into the vector, so a later Prepare may invalidate it.
  if (ref < 0 || static_cast<size_t>(ref) >= streams.size()) return nullptr;
  return &streams[static_cast<size_t>(ref)];
}

const storedStream* fieldStore::At(streamRef ref) const {
  if (ref < 0 || static_cast<size_t>(ref) >= streams.size()) return nullptr;
  return &streams[static_cast<size_t>(ref)];
}

void fieldStore::AppendRow(storedStream& stream, fieldEntry entry) {
  entry.Sequence = TakeSequence();
  stream.Fields.push_back(std::move(entry));
}

streamRef fieldStore::Prepare(const StreamKind& kind) {
  storedStream stream;
  stream.Kind = kind;
  stream.TextKind = kind;
  const auto position = static_cast<int64_t>(streams.size());
  stream.TextSequence = position;
  stream.StructuredSequence = position;
  streams.push_back(std::move(stream));
  return position;
}

void fieldStore::Fill(streamRef ref, std::string_view name, std::string_view value, fillMode mode) {
  storedStream* stream = At(ref);
  if (stream == nullptr) return;
  // Only the first match is edited, and the function returns even for an unknown mode, so an
  // existing name never gains a second row here.
  for (auto& row : stream->Fields) {
    if (row.Name != name) continue;
    std::string& current = row.Value.Text;
    switch (mode) {
      case fillOverwrite:
        current = std::string(value);
        break;
      case fillIfEmpty:
        if (current.empty() && !value.empty()) current = std::string(value);
        break;
      case fillAppend:
        if (current.empty()) {
          current = std::string(value);
        } else if (!value.empty()) {
          current += " / ";
          current += value;
        }
        break;
      default:
        break;
    }
    return;
  }
  fieldSpecLookup lookup = lookupFieldSpec(stream->Kind, name);
  fieldSpec spec = std::move(lookup.Spec);
  // A name the schema lacks serves as its own label and key and is shown in every output as text.
  if (!lookup.Found) {
    spec.Name = std::string(name);
    spec.StructuredKey = std::string(name);
    spec.TextLabel = std::string(name);
    spec.Options = {true, true, true, valueText};
  }
  fieldEntry row;
  row.Name = std::string(name);
  row.Value.Text = std::string(value);
  row.Dynamic = !lookup.Found;
  row.Options = spec.Options;
  row.TextLabel = spec.TextLabel;
  row.StructuredKey = spec.StructuredKey;
  row.DeriveString = !spec.StringSibling.empty();
  AppendRow(*stream, std::move(row));
}

std::optional<std::string> fieldStore::Get(streamRef ref, std::string_view name) const {
  const storedStream* stream = At(ref);
  if (stream == nullptr) return std::nullopt;
  for (const auto& row : stream->Fields) {
    if (row.Name == name) return row.Value.Text;
  }
  return std::nullopt;
}

void fieldStore::Clear(streamRef ref, std::string_view name) {
  storedStream* stream = At(ref);
  if (stream == nullptr) return;
  std::erase_if(stream->Fields, [&](const fieldEntry& row) { return row.Name == name; });
}

void fieldStore::OverrideStructured(streamRef ref, std::string_view key, std::string_view value, bool parse) {
  storedStream* stream = At(ref);
  if (stream == nullptr) return;
  // The search runs backwards, so of several rows with this key the last one shown in structured
  // output takes the override.
  for (auto it = stream->Fields.rbegin(); it != stream->Fields.rend(); ++it) {
    if (entryKey(*it) != key || !it->Options.ShowStructured) continue;
    structuredNode node = parse ? parseStructuredNodeOrRaw(value) : stringNode(std::string(value));
    it->StructuredOverride = std::make_shared<const structuredNode>(std::move(node));
    return;
  }
}

}  // namespace pomex::darodirar::analyser
