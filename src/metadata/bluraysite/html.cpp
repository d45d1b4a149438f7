/*
 * Wraps the shared HTML reader in the tree and text helpers that the page readers build on. attr,
 * textContent and nodeTextWithBreaks turn a null node into an empty string, so the result of a
 * search that found nothing can be passed straight on. textContent gives one cleaned line, while
 * nodeTextWithBreaks keeps line breaks and spacing for its caller to split.
 */
#include "metadata/bluraysite/html.h"

#include "base/strings.h"

namespace pomex::metadata::bluraysite::internal {

namespace {

void CollectText(const Node* n, std::string& out) {
  if (n->kind == Node::Kind::kText) {
    // The added space keeps the words of neighbouring nodes apart; cleanText later collapses any
    // surplus.
    out += n->text;
    out += ' ';
  }
  for (const Node& c : n->children) CollectText(&c, out);
}

void CollectBreaks(const Node* n, std::string& out) {
  if (n->kind == Node::Kind::kText) out += n->text;
  if (n->IsElement("br")) out += '\n';
  for (const Node& c : n->children) CollectBreaks(&c, out);
  if (n->IsElement("div") || n->IsElement("p")) out += '\n';
}

}  // namespace

Result<web::HTMLDocument> ParseHTML(std::string_view page) { return web::ParseHTML(page); }

std::string attr(const Node* n, std::string_view name) {
  if (n == nullptr) return "";
  return web::HTMLAttr(n, name).value_or("");
}

bool hasClass(const Node* n, std::string_view word) {
  for (const auto& c : strings::Fields(attr(n, "class"))) {
    if (c == word) return true;
  }
  return false;
}

const Node* findFirst(const Node* n, const Test& test) {
  return web::FirstHTML(n, [&test](const Node& x) { return test(&x); });
}

std::vector<const Node*> findAll(const Node* n, const Test& test) {
  return web::FindHTML(n, [&test](const Node& x) { return test(&x); });
}

// Steps in document order: first child, then next sibling, then the next sibling of the nearest
// ancestor that has one. It climbs out of the starting node's subtree, so a caller that wants one
// section must end the walk itself.
const Node* nextNode(const Node* n) {
  if (n == nullptr) return nullptr;
  if (!n->children.empty()) return &n->children.front();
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
