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
#include "web/html_form.h"

namespace pomex::metadata::bluraysite::internal {

// Pages are read with the adapter kit's HTML reader.
using Node = web::HTMLNode;

using Test = std::function<bool(const Node*)>;

Result<web::HTMLDocument> ParseHTML(std::string_view page);

std::string attr(const Node* n, std::string_view name);
bool hasClass(const Node* n, std::string_view word);
const Node* findFirst(const Node* n, const Test& test);
std::vector<const Node*> findAll(const Node* n, const Test& test);
const Node* nextNode(const Node* n);
std::string textContent(const Node* n);
std::string nodeTextWithBreaks(const Node* n);
std::string cleanText(std::string_view text);

}  // namespace pomex::metadata::bluraysite::internal
