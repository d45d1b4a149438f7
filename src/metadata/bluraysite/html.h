// A document tree of the site's pages (HTML5 parsing rules) and the tree and text helpers the
// page readers share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace pomex::metadata::bluraysite::internal {

struct Node {
  enum class Kind { kDocument, kElement, kText, kComment };
  Kind kind = Kind::kDocument;
  std::string tag;  // lower case, elements only
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string data;  // text and comment nodes
  Node* parent = nullptr;
  Node* next = nullptr;  // next sibling
  std::vector<std::unique_ptr<Node>> children;

  Node* firstChild() const { return children.empty() ? nullptr : children.front().get(); }
  bool IsElement(std::string_view name) const { return kind == Kind::kElement && tag == name; }
};

using Test = std::function<bool(const Node*)>;

Result<std::unique_ptr<Node>> ParseHTML(std::string_view page);

std::string attr(const Node* n, std::string_view name);
bool hasClass(const Node* n, std::string_view word);
const Node* findFirst(const Node* n, const Test& test);
std::vector<const Node*> findAll(const Node* n, const Test& test);
const Node* nextNode(const Node* n);
std::string textContent(const Node* n);
std::string nodeTextWithBreaks(const Node* n);
std::string cleanText(std::string_view text);

}  // namespace pomex::metadata::bluraysite::internal
