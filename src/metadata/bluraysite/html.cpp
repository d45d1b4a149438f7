#include "metadata/bluraysite/html.h"

#include <gumbo.h>

#include "base/strings.h"

namespace pomex::metadata::bluraysite::internal {

namespace {

std::string TagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return strings::ToLower(std::string_view(piece.data, piece.length));
}

void Convert(const GumboVector& from, Node* parent) {
  Node* previous = nullptr;
  for (unsigned i = 0; i < from.length; ++i) {
    const auto* g = static_cast<const GumboNode*>(from.data[i]);
    auto node = std::make_unique<Node>();
    node->parent = parent;
    switch (g->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        node->kind = Node::Kind::kElement;
        node->tag = TagName(g->v.element);
        const GumboVector& attributes = g->v.element.attributes;
        for (unsigned a = 0; a < attributes.length; ++a) {
          const auto* at = static_cast<const GumboAttribute*>(attributes.data[a]);
          node->attrs.emplace_back(at->name, at->value);
        }
        Convert(g->v.element.children, node.get());
        break;
      }
      case GUMBO_NODE_COMMENT:
        node->kind = Node::Kind::kComment;
        node->data = g->v.text.text;
        break;
      default:  // text, CDATA, white space
        node->kind = Node::Kind::kText;
        node->data = g->v.text.text;
        break;
    }
    if (previous != nullptr) previous->next = node.get();
    previous = node.get();
    parent->children.push_back(std::move(node));
  }
}

void CollectText(const Node* n, std::string& out) {
  if (n->kind == Node::Kind::kText) {
    out += n->data;
    out += ' ';
  }
  for (const auto& c : n->children) CollectText(c.get(), out);
}

void CollectBreaks(const Node* n, std::string& out) {
  if (n->kind == Node::Kind::kText) out += n->data;
  if (n->IsElement("br")) out += '\n';
  for (const auto& c : n->children) CollectBreaks(c.get(), out);
  if (n->IsElement("div") || n->IsElement("p")) out += '\n';
}

}  // namespace

Result<std::unique_ptr<Node>> ParseHTML(std::string_view page) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  if (output == nullptr || output->document == nullptr) return Unexpected(errors::New("html parser failed"));
  auto doc = std::make_unique<Node>();
  doc->kind = Node::Kind::kDocument;
  Convert(output->document->v.document.children, doc.get());
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return doc;
}

std::string attr(const Node* n, std::string_view name) {
  if (n == nullptr) return "";
  for (const auto& [k, v] : n->attrs) {
    if (strings::EqualFold(k, name)) return v;
  }
  return "";
}

bool hasClass(const Node* n, std::string_view word) {
  for (const auto& c : strings::Fields(attr(n, "class"))) {
    if (c == word) return true;
  }
  return false;
}

const Node* findFirst(const Node* n, const Test& test) {
  if (n == nullptr) return nullptr;
  if (test(n)) return n;
  for (const auto& c : n->children) {
    if (const Node* found = findFirst(c.get(), test)) return found;
  }
  return nullptr;
}

namespace {
void FindAllInto(const Node* n, const Test& test, std::vector<const Node*>& out) {
  if (test(n)) out.push_back(n);
  for (const auto& c : n->children) FindAllInto(c.get(), test, out);
}
}  // namespace

std::vector<const Node*> findAll(const Node* n, const Test& test) {
  std::vector<const Node*> out;
  if (n != nullptr) FindAllInto(n, test, out);
  return out;
}

const Node* nextNode(const Node* n) {
  if (n == nullptr) return nullptr;
  if (const Node* c = n->firstChild()) return c;
  for (const Node* cur = n; cur != nullptr; cur = cur->parent) {
    if (cur->next != nullptr) return cur->next;
  }
  return nullptr;
}

std::string textContent(const Node* n) {
  if (n == nullptr) return "";
  std::string out;
  CollectText(n, out);
  return cleanText(out);
}

std::string nodeTextWithBreaks(const Node* n) {
  if (n == nullptr) return "";
  std::string out;
  CollectBreaks(n, out);
  return out;
}

std::string cleanText(std::string_view text) {
  std::string out;
  bool inRun = false;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      out.push_back(c);
      inRun = false;
    }
  }
  return std::string(strings::TrimSpace(out));
}

}  // namespace pomex::metadata::bluraysite::internal
