// The "trackers" section: its two forms, the per-tracker key schema taken from the embedded
// defaults, and the keys an entry carries that the record does not know.
#include <mutex>

#include "base/format.h"
#include "base/strings.h"
#include "config/internal.h"
#include "redaction/redaction.h"

namespace pomex::config {
namespace {

using fields::Form;

// The names of the record's fields in each written form, with the way from the YAML name to the
// JSON one.
struct NameTables {
  KeySet yaml, json;
  std::map<std::string, std::string> yaml_to_json;
};

// Built once from the field table, so a field added there is known to the reader, the writer and
// the unknown-key check together.
const NameTables& Names() {
  static const NameTables tables = [] {
    NameTables t;
    for (const auto& f : fields::Tracker()) {
      t.yaml.insert(std::string(f.yaml));
      t.json.insert(std::string(f.name));
      t.yaml_to_json[std::string(f.yaml)] = std::string(f.name);
    }
    return t;
  }();
  return tables;
}

// Which keys each tracker's entry shows in the embedded example. If the example can't be parsed or
// has no trackers mapping, the schema is empty, every tracker counts as unknown and entries are
// written unfiltered.
const std::map<std::string, KeySet>& Schema() {
  static const std::map<std::string, KeySet> schema = [] {
    std::map<std::string, KeySet> out;
    auto tree = ParseYAMLTree(EmbeddedExampleYAML());
    if (!tree || !tree->is_object() || !tree->contains("trackers") || !(*tree)["trackers"].is_object()) return out;
    for (const auto& [id, entry] : (*tree)["trackers"].items()) {
      // These two settings can stand among the entries, so they are kept from being taken for
      // trackers.
      if (asciiEqualFold(id, "default_trackers") || asciiEqualFold(id, "preferred_tracker")) continue;
      if (!entry.is_object()) continue;
      KeySet keys;
      for (const auto& [k, _] : entry.items()) keys.insert(k);
      out[id] = std::move(keys);
    }
    return out;
  }();
  return schema;
}

bool IsZeroValue(const Tree& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  // This branch also takes unsigned numbers; the conversion to int64_t keeps a nonzero 64-bit
  // value nonzero.
  if (v.is_number_integer()) return v.get<int64_t>() == 0;
  if (v.is_number_float()) return v.get<double>() == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  // What is left here is an array or object, which counts as zero when it has no elements.
  return v.empty();
}

// An entry's written form. A known tracker writes its schema keys and, so that nothing the user
// set is lost on a save, every other field that holds a value.
Tree EntryToTree(const std::string& id, const TrackerConfig& entry, Form form) {
  // The record becomes a full map, which is cut to the tracker's schema, topped up with set fields
  // and joined by the unknown keys. For a schema holding only "url", an empty url stays if the
  // full map has it, a filled api_key is added back and an empty api_key is left out.
  Tree all = trackerConfigToMap(entry, form);
  std::optional<KeySet> allowed = form == Form::kYAML ? trackerAllowedYAMLKeys(id) : trackerAllowedJSONKeys(id);
  Tree out = filterMapByAllowedKeys(all, allowed);
  // Without a schema the filter has already passed the whole map, so there is nothing to add back.
  if (allowed && !allowed->empty()) {
    for (const auto& [k, v] : all.items()) {
      if (!out.contains(k) && !IsZeroValue(v)) out[k] = v;
    }
  }
  // Sorting comes last because the added fields and unknown keys are appended after the schema's
  // own.
  return SortedKeys(entry.Unknown ? mergeUnknownKeys(std::move(out), *entry.Unknown) : std::move(out));
}

// A decoding message can quote the user's settings, so it goes through redaction before it becomes
// part of an error.
std::string RedactedJSONMessage(const Error& err) { return redaction::RedactValue(err.Message()); }

}  // namespace

const KeySet& trackerYAMLNames() { return Names().yaml; }
const KeySet& trackerJSONNames() { return Names().json; }
const std::map<std::string, std::string>& trackerYAMLToJSON() { return Names().yaml_to_json; }

// The id is matched exactly here, unlike the case-folding name lookups: an entry spelled in
// another case gets nullopt and is written whole. A known tracker may also carry the two keys
// inserted below, whether or not the example shows them.
std::optional<KeySet> trackerAllowedYAMLKeys(std::string_view id) {
  const auto& schema = Schema();
  auto it = schema.find(std::string(id));
  if (it == schema.end()) return std::nullopt;
  KeySet keys = it->second;
  keys.insert("favicon_url");
  keys.insert("image_host");
  return keys;
}

std::optional<KeySet> trackerAllowedJSONKeys(std::string_view id) {
  auto yaml = trackerAllowedYAMLKeys(id);
  // Absent stays absent, so an unknown tracker is unfiltered in JSON as it is in YAML.
  if (!yaml || yaml->empty()) return std::nullopt;
  KeySet out;
  for (const auto& k : *yaml) {
    auto it = Names().yaml_to_json.find(k);
    // A schema key that no record field answers to has no JSON name and is dropped from the set.
    if (it != Names().yaml_to_json.end()) out.insert(it->second);
  }
  return out;
}

Tree trackerConfigToMap(const TrackerConfig& entry, Form form) {
  return fields::WriteRecord(entry, fields::Tracker(), form);
}

Result<TrackerConfig> decodeTrackerConfig(const Tree& map, Form form, const fields::Where& at) {
  TrackerConfig entry;
  if (auto st = fields::ReadRecord(map, fields::Tracker(), form, entry, at); !st) {
    return Unexpected(form == Form::kYAML ? Errorf("config: unmarshal tracker config from yaml: %w", st.error())
                                          : Errorf("config: unmarshal tracker config from json: %w", st.error()));
  }
  // Unknown stays unset when there is nothing to keep, which is what EntryToTree tests before
  // merging. The tree is held as const, so holders that share it can't alter each other's keys.
  if (Tree unknown = extractTrackerUnknown(map); !unknown.is_null()) {
    entry.Unknown = std::make_shared<const Tree>(std::move(unknown));
  }
  return entry;
}

// Both name sets are checked whatever form was read, so a JSON name in a YAML entry isn't carried
// along as unknown. Null means that no unknown key was found, or that the input was no object.
Tree extractTrackerUnknown(const Tree& map) {
  if (!map.is_object()) return nullptr;
  Tree out = Tree::object();
  for (const auto& [k, v] : map.items()) {
    if (Names().yaml.contains(k) || Names().json.contains(k)) continue;
    out[k] = v;
  }
  if (out.empty()) return nullptr;
  return out;
}

Tree filterMapByAllowedKeys(const Tree& map, const std::optional<KeySet>& allowed) {
  if (!map.is_object() || map.empty()) return Tree::object();
  // No set and an empty set both mean no filter, not that nothing is allowed.
  if (!allowed || allowed->empty()) return map;
  Tree out = Tree::object();
  for (const auto& [k, v] : map.items()) {
    if (allowed->contains(k)) out[k] = v;
  }
  return out;
}

Tree mergeUnknownKeys(Tree map, const Tree& unknown) {
  if (!unknown.is_object()) return map;
  if (!map.is_object()) map = Tree::object();
  for (const auto& [k, v] : unknown.items()) {
    // The known field wins over an unknown key of the same name, so old leftovers can't overwrite
    // a current setting.
    if (!map.contains(k)) map[k] = v;
  }
  return map;
}

std::vector<std::string> parseDefaultTrackersValue(const Tree& value) {
  std::vector<std::string> out;
  if (value.is_array()) {
    for (const auto& e : value) {
      // ScalarText gives an empty string for null and nested values, which are then dropped. The
      // list [" AB ", 7, null] gives "AB" and "7".
      std::string s(strings::TrimSpace(e.is_string() ? e.get<std::string>() : ScalarText(e)));
      if (!s.empty()) out.push_back(std::move(s));
    }
  } else if (value.is_string()) {
    out = splitCSV(value.get<std::string>());
  }
  return out;
}

Result<Tree> TrackersToTree(const TrackersConfig& t, Form form) {
  Tree list = Tree::array();
  for (const auto& id : t.DefaultTrackers) list.push_back(id);
  const std::string preferred(strings::TrimSpace(t.PreferredTracker));
  // JSON nests the entries under "Trackers", while YAML writes them beside the two list settings;
  // both readers below accept either layout.
  if (form == Form::kJSON) {
    Tree out = Tree::object();
    out["DefaultTrackers"] = std::move(list);
    out["PreferredTracker"] = preferred;
    Tree entries = Tree::object();
    for (const auto& [id, entry] : t.Trackers) entries[id] = EntryToTree(id, entry, form);
    out["Trackers"] = std::move(entries);
    return out;
  }
  // The map puts ids and the two settings in one byte order, so an id starting with a capital
  // comes before "default_trackers".
  std::map<std::string, Tree> sorted;
  sorted["default_trackers"] = std::move(list);
  sorted["preferred_tracker"] = preferred;
  for (const auto& [id, entry] : t.Trackers) sorted[id] = EntryToTree(id, entry, form);
  Tree out = Tree::object();
  for (auto& [k, v] : sorted) out[k] = std::move(v);
  return out;
}

// Reads the flat and the nested layout. A null section counts as empty and clears the target,
// while another kind of value is refused before the target is touched. A bad entry ends the read
// with earlier ones already stored, so the target isn't usable after an error.
Status TrackersFromYAML(const Tree& node, TrackersConfig* t, const fields::Where& at) {
  if (t == nullptr) return Unexpected(errors::New("trackers: nil target"));
  if (!node.is_null() && !node.is_object()) {
    return Unexpected(Errorf("config: decode trackers yaml: %w", fields::YAMLTypeError(node, "map[string]interface {}", at)));
  }
  const Tree root = node.is_null() ? Tree::object() : node;
  t->DefaultTrackers = parseDefaultTrackersValue(root.contains("default_trackers") ? root["default_trackers"] : Tree());
  t->PreferredTracker.clear();
  if (root.contains("preferred_tracker")) {
    const Tree& p = root["preferred_tracker"];
    std::string text(strings::TrimSpace(p.is_null() ? "" : ScalarText(p)));
    // A null written out as text by a formatter reads as no preference.
    if (asciiEqualFold(text, "<nil>")) text.clear();
    t->PreferredTracker = text;
  }
  t->Trackers.clear();
  // Flat entries go in first and nested ones over them, so the nested entry replaces its namesake
  // as a whole; their fields aren't combined.
  Tree merged = Tree::object();
  for (const auto& [k, v] : root.items()) merged[k] = v;
  if (root.contains("trackers") && root["trackers"].is_object()) {
    for (const auto& [k, v] : root["trackers"].items()) merged[k] = v;
  }
  for (const auto& [k, v] : merged.items()) {
    // The section's own keys are in the merged map too and are skipped in any ASCII case, although
    // the reads above take the exact spelling.
    if (asciiEqualFold(k, "default_trackers") || asciiEqualFold(k, "preferred_tracker") || asciiEqualFold(k, "trackers")) {
      continue;
    }
    // A null or scalar under a tracker's name creates no entry; the JSON reader differs for null.
    if (!v.is_object()) continue;
    // An entry of the inner table replaces one of the same name beside it.
    const bool inner = root.contains("trackers") && root["trackers"].is_object() && root["trackers"].contains(k);
    // The path has to name the layout the entry came from, so that an error points at the text
    // that was actually read.
    POMEX_ASSIGN_OR_RETURN(t->Trackers[k], decodeTrackerConfig(v, Form::kYAML, (inner ? at.At("trackers") : at).At(k)));
  }
  return {};
}

// Unlike the YAML reader, null leaves the target as it was. With an object the target is cleared
// first, and a later error leaves it partly filled.
Status TrackersFromJSON(const Tree& node, TrackersConfig* t) {
  if (t == nullptr) return Unexpected(errors::New("trackers: nil target"));
  if (!node.is_object()) {
    if (node.is_null()) {
      // Go leaves a map target untouched for null.
      return {};
    }
    Error err = Errorf("json: cannot unmarshal %s into Go value of type map[string]json.RawMessage", json::KindName(node));
    return Unexpected(Errorf("config: unmarshal trackers config root: %s", RedactedJSONMessage(err)));
  }
  t->DefaultTrackers.clear();
  t->PreferredTracker.clear();
  t->Trackers.clear();
  // Both spellings are read in turn, so the lowercase one wins when both decode; a value that
  // doesn't decode leaves the earlier result standing.
  for (const char* key : {"DefaultTrackers", "default_trackers"}) {
    const Tree* v = json::FindExact(node, key);
    if (v == nullptr) continue;
    std::vector<std::string> list;
    if (v->is_array() && json::DecodeInto(*v, key, list)) t->DefaultTrackers = std::move(list);
  }
  for (const char* key : {"PreferredTracker", "preferred_tracker"}) {
    const Tree* v = json::FindExact(node, key);
    if (v != nullptr && v->is_string()) t->PreferredTracker = std::string(strings::TrimSpace(v->get<std::string>()));
  }
  Tree entries = Tree::object();
  // Once "Trackers" is present, other root keys aren't read as entries, even if it is null. Only
  // without it are the remaining root keys taken as trackers.
  if (const Tree* m = json::FindExact(node, "Trackers")) {
    if (m->is_object()) {
      entries = *m;
    } else if (!m->is_null()) {
      Error err = Errorf("json: cannot unmarshal %s into Go value of type map[string]json.RawMessage", json::KindName(*m));
      return Unexpected(Errorf("config: unmarshal trackers map: %s", RedactedJSONMessage(err)));
    }
  } else {
    for (const auto& [k, v] : node.items()) {
      if (k == "DefaultTrackers" || k == "default_trackers" || k == "PreferredTracker" || k == "preferred_tracker") continue;
      entries[k] = v;
    }
  }
  for (const auto& [k, v] : entries.items()) {
    // An explicit null makes an entry with default fields, whereas other values that aren't
    // objects are ignored.
    if (v.is_null()) {
      t->Trackers[k] = TrackerConfig{};
      continue;
    }
    if (!v.is_object()) continue;
    POMEX_ASSIGN_OR_RETURN(t->Trackers[k], decodeTrackerConfig(v, Form::kJSON));
  }
  return {};
}

}  // namespace pomex::config
