// Settings documents as generic trees (objects, lists, texts, numbers, booleans, null), shared by
// the YAML and JSON forms, and the YAML text reader and writer over them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/text_place.h"

namespace pomex::config {

using Tree = json::Value;

// What one settings document read from outside may build: values (objects, lists, scalars, keys)
// and the bytes of their texts, a YAML alias counted again at every use. A complete settings
// file holds about 1,300 values in a few kilobytes of text (and a file is at most 2 MiB), while a
// few hundred bytes of nested aliases stand for billions of values.
inline constexpr int64_t kMaxTreeValues = 100'000;
inline constexpr int64_t kMaxTreeTextBytes = 8 * 1024 * 1024;

// Where the values of a document read from YAML text stand, by key path: the keys that lead to
// the value joined with "." ("main_settings.tmdb_api"), the top level at the empty path. A
// refusal of a value names its place, never the value (settings hold secrets).
using TreePlaces = std::map<std::string, text::Place, std::less<>>;

// Reads one YAML document; plain scalars resolve to null, booleans, integers and floats as YAML
// 1.2's core schema says, quoted scalars stay texts. An empty document is null. A document that
// would build more than the limits above, nests deeper than yaml::kMaxNestingDepth or holds a
// second document is refused by place before any tree is built. With places, the place of every
// mapping value is noted.
Result<Tree> ParseYAMLTree(std::string_view text, TreePlaces* places = nullptr);
// Reads one JSON document (json::Parse) under the same limits.
Result<Tree> ParseJSONTree(std::string_view text);
// Writes a tree as block YAML; texts that would read back as another kind are quoted.
Result<std::string> EmitYAML(const Tree& tree);
// Whether a plain scalar with this text would read back as a text.
bool PlainScalarIsText(std::string_view text);
// The kind of a decoded value as "%T" prints it ("string", "int", "float64", "bool",
// "[]interface {}", "map[string]interface {}", "<nil>").
std::string KindOf(const Tree& v);
// A scalar's text: texts as they are, numbers and booleans in their plain form.
std::string ScalarText(const Tree& v);
// An object copy with its keys in byte order, at every depth.
Tree SortedKeys(const Tree& v);

}  // namespace pomex::config
