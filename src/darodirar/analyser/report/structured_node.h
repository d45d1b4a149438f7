// Tree values of the structured (JSON and XML) report forms: numbers keep their literal text,
// object members keep their order and their duplicates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::darodirar::analyser {

using structuredNodeKind = uint8_t;
inline constexpr structuredNodeKind structuredNodeString = 0;
inline constexpr structuredNodeKind structuredNodeNumber = 1;
inline constexpr structuredNodeKind structuredNodeBool = 2;
inline constexpr structuredNodeKind structuredNodeNull = 3;
inline constexpr structuredNodeKind structuredNodeObject = 4;
inline constexpr structuredNodeKind structuredNodeArray = 5;
inline constexpr structuredNodeKind structuredNodeRaw = 6;

struct structuredMember;

// The zero node is a string node with empty text.
struct structuredNode {
  structuredNodeKind Kind = structuredNodeString;
  std::string Text;
  std::vector<structuredMember> Object;
  std::vector<structuredNode> Array;

  bool operator==(const structuredNode&) const;
};

struct structuredMember {
  std::string Key;
  structuredNode Value;

  bool operator==(const structuredMember&) const = default;
};

inline structuredNode stringNode(std::string text) { return structuredNode{structuredNodeString, std::move(text), {}, {}}; }
inline structuredNode rawNode(std::string text) { return structuredNode{structuredNodeRaw, std::move(text), {}, {}}; }

// One JSON value; on failure the zero node and the reader's error ("multiple JSON values" when
// a second value follows).
Result<structuredNode> parseStructuredNode(std::string_view text);
// parseStructuredNode, or a raw node holding the text when it does not parse.
structuredNode parseStructuredNodeOrRaw(std::string_view text);

class jsonTokenReader;
Result<structuredNode> readStructuredNode(jsonTokenReader& reader);

// Compact JSON, no blank anywhere.
void writeStructuredNode(std::string& buffer, const structuredNode& node);
std::string renderStructuredNode(const structuredNode& node);
// The text of a scalar, compact JSON of an object or array, empty for null.
std::string structuredNodeText(const structuredNode& node);

// The one JSON string encoding of every report form: quotes, backslash, control bytes, <, >, &,
// U+2028/U+2029 escaped; bytes of invalid UTF-8 as \ufffd.
std::string encodeJSONString(std::string_view text);
void appendJSONString(std::string& buffer, std::string_view text);

// The last element of a path, trailing separators dropped; '/' and '\' both separate.
std::string mediaNameFromPath(std::string_view path);

}  // namespace pomex::darodirar::analyser
