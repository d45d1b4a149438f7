/*
 * Reads JSON text into a tree of nodes and writes such trees back as compact JSON. Parsing pulls
 * tokens from one reader and recurses for each array element and member value, handing the first
 * error up unchanged. Scalars keep the text of their token, so a number is written back as it was
 * read and never passes through a floating-point type. Text that does not parse can be carried as
 * a raw node, which the writer copies out without quoting.
 */
#include "darodirar/analyser/report/structured_node.h"

#include "base/format.h"
#include "base/json.h"
#include "darodirar/analyser/report/json_tokens.h"

namespace pomex::darodirar::analyser {

// Compares text, not numeric value: the numbers 1 and 1.0 differ, and so do objects with the same
// members in another order.
bool structuredNode::operator==(const structuredNode& other) const {
  return Kind == other.Kind && Text == other.Text && Object == other.Object && Array == other.Array;
}

// Reads exactly one value and leaves the reader behind it, which lets the recursion and the check
// for a second value share one reader.
Result<structuredNode> readStructuredNode(jsonTokenReader& reader) {
  auto token = reader.Token();
  if (!token) return std::unexpected(token.error());
  structuredNode node;
  switch (token->Kind) {
    case jsonTokenKind::String:
      node.Kind = structuredNodeString;
      node.Text = std::move(token->Text);
      return node;
    case jsonTokenKind::Number:
      node.Kind = structuredNodeNumber;
      node.Text = std::move(token->Text);
      return node;
    case jsonTokenKind::Bool:
      node.Kind = structuredNodeBool;
      node.Text = std::move(token->Text);
      return node;
    case jsonTokenKind::Null:
      // Text stays empty; the writer emits the word null from the kind alone.
      node.Kind = structuredNodeNull;
      return node;
    case jsonTokenKind::Delim:
      break;
  }
  const std::string& delim = token->Text;
  if (delim == "[") {
    node.Kind = structuredNodeArray;
    while (true) {
      // Peeking shows whether the list ends without taking a token that belongs to the next
      // element. End of input (-1) and a closer of the wrong type also leave the loop here, and
      // Token() decides whether that is an error.
      int c = reader.PeekByte();
      if (c == -1 || c == ']' || c == '}') {
        auto close = reader.Token();
        if (!close) return std::unexpected(close.error());
        return node;
      }
      auto element = readStructuredNode(reader);
      if (!element) return std::unexpected(element.error());
      node.Array.push_back(std::move(*element));
    }
  }
  if (delim == "{") {
    node.Kind = structuredNodeObject;
    while (true) {
      int c = reader.PeekByte();
      if (c == -1 || c == ']' || c == '}') {
        auto close = reader.Token();
        if (!close) return std::unexpected(close.error());
        return node;
      }
      // Key and value are read in turn, so the key must be taken before the recursive call moves
      // the reader on.
      auto key = reader.Token();
      if (!key) return std::unexpected(key.error());
      if (key->Kind != jsonTokenKind::String) {
        return std::unexpected(Errorf("object key has type %s", key->TypeName()));
      }
      auto value = readStructuredNode(reader);
      if (!value) return std::unexpected(value.error());
      // Appended without looking for the key, so {"a":1,"a":2} yields two members.
      node.Object.push_back(structuredMember{std::move(key->Text), std::move(*value)});
    }
  }
  // Reached by a delimiter that opens nothing, such as a closer where a value should stand.
  return std::unexpected(Errorf("unexpected delimiter %q", delim));
}

Result<structuredNode> parseStructuredNode(std::string_view text) {
  jsonTokenReader reader(text);
  auto node = readStructuredNode(reader);
  if (!node) return std::unexpected(node.error());
  // A second read proves that the text is finished. For "1 2" it succeeds, which is the failure
  // case here.
  auto extra = readStructuredNode(reader);
  if (extra) return std::unexpected(errors::New("multiple JSON values"));
  // End of input is the one good outcome; other trailing text returns its own error instead of the
  // node.
  if (errors::Is(extra.error(), ErrJSONEOF)) return node;
  return std::unexpected(extra.error());
}

// Never fails: the caller gets either the tree or a raw node with the unchanged text.
structuredNode parseStructuredNodeOrRaw(std::string_view text) {
  auto node = parseStructuredNode(text);
  if (!node) return rawNode(std::string(text));
  return std::move(*node);
}

void appendJSONString(std::string& buffer, std::string_view text) { buffer += json::QuoteString(text, true); }

std::string encodeJSONString(std::string_view text) { return json::QuoteString(text, true); }

// Appends to the buffer without clearing it, so nested calls build one string. Keys and strings
// are encoded, the remaining scalars copied.
void writeStructuredNode(std::string& buffer, const structuredNode& node) {
  switch (node.Kind) {
    case structuredNodeString:
      appendJSONString(buffer, node.Text);
      return;
    case structuredNodeNull:
      buffer += "null";
      return;
    case structuredNodeObject: {
      buffer += '{';
      bool first = true;
      for (const auto& member : node.Object) {
        if (!first) buffer += ',';
        first = false;
        appendJSONString(buffer, member.Key);
        buffer += ':';
        writeStructuredNode(buffer, member.Value);
      }
      buffer += '}';
      return;
    }
    case structuredNodeArray: {
      buffer += '[';
      bool first = true;
      for (const auto& element : node.Array) {
        if (!first) buffer += ',';
        first = false;
        writeStructuredNode(buffer, element);
      }
      buffer += ']';
      return;
    }
    default:
      // Numbers, booleans and raw text are written as they stand.
      buffer += node.Text;
      return;
  }
}

std::string renderStructuredNode(const structuredNode& node) {
  std::string out;
  writeStructuredNode(out, node);
  return out;
}

// Differs from the rendered form for strings, which come back without quotes or escapes.
std::string structuredNodeText(const structuredNode& node) {
  switch (node.Kind) {
    case structuredNodeNull: return "";
    case structuredNodeObject:
    case structuredNodeArray: return renderStructuredNode(node);
    default: return node.Text;
  }
}

// "/a/b/" gives "b" and "C:\x\y.mkv" gives "y.mkv". A path of separators alone is stripped to
// nothing and gives empty text; one without separators comes back whole.
std::string mediaNameFromPath(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string(path);
  return std::string(path.substr(cut + 1));
}

}  // namespace pomex::darodirar::analyser
