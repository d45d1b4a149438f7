// Settings documents as generic trees (objects, lists, texts, numbers, booleans, null), shared by
// the YAML and JSON forms, and the YAML text reader and writer over them.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace pomex::config {

using Tree = json::Value;

// Reads one YAML document; plain scalars resolve to null, booleans, integers and floats as YAML
// 1.2's core schema says, quoted scalars stay texts. An empty document is null.
Result<Tree> ParseYAMLTree(std::string_view text);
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
