// The one HTML5 reader of the program (over gumbo): a parsed page as a tree of plain nodes with
// the walks its readers share, and the form scraping the logins need (the inputs of a form, a
// token by name, the links of a page).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomex::web {

// One node of a parsed page. Tags are lower case; attribute names as the parser gives them
// (lower case for HTML elements).
struct HTMLNode {
  enum class Kind { kDocument, kElement, kText, kComment };
  Kind kind = Kind::kDocument;
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attrs;
  // Attributes in a namespace of their own (xlink:href and the like), in the order of attrs.
  std::vector<bool> attrNamespaced;
  // An SVG or MathML element (not in the HTML namespace).
  bool foreign = false;
  std::string text;  // text and comment nodes
  std::vector<HTMLNode> children;
  const HTMLNode* parent = nullptr;
  const HTMLNode* next = nullptr;  // the next sibling

  bool IsElement(std::string_view name) const { return kind == Kind::kElement && tag == name; }
};
// A parsed page; shared and never changed, so that node pointers stay valid while it lives.
using HTMLDocument = std::shared_ptr<const HTMLNode>;

// Replaces & ' < > " by &amp; &#39; &lt; &gt; &#34;, as pages write text.
std::string EscapeHTML(std::string_view s);

// A whole page (the parser never rejects input).
HTMLDocument ParseHTML(std::string_view html);
// A fragment parsed as the content of a <div>: the root's children are the fragment's nodes.
HTMLDocument ParseHTMLFragment(std::string_view html);

using HTMLTest = std::function<bool(const HTMLNode&)>;
// Every node passing test, in document order (depth first); the walk uses no recursion.
std::vector<const HTMLNode*> FindHTML(const HTMLNode* root, const HTMLTest& test);
// The first such node in document order, or nullptr.
const HTMLNode* FirstHTML(const HTMLNode* root, const HTMLTest& test);
// The value of the first attribute named name (without regard to case), as written; nullopt
// when there is none.
std::optional<std::string> HTMLAttr(const HTMLNode* node, std::string_view name);
// The text of every descendant text node, joined as it stands.
std::string HTMLText(const HTMLNode* node);

struct FormInput {
  std::string name;  // trimmed
  std::string value;
  std::string type;  // trimmed, lower case
};
// The <input> elements under root (a form, or the whole page), in order.
std::vector<FormInput> FormInputs(const HTMLNode* root);
// The hidden inputs with a name and a non-empty value, a later one replacing an earlier one of
// the same name, in order of first appearance.
std::vector<std::pair<std::string, std::string>> HiddenFields(const HTMLNode* root);
// The value of the first <input> named name, or the content of the first <meta name=...>; nullopt
// when the page has neither.
std::optional<std::string> TokenByName(const HTMLNode* root, std::string_view name);
// The href of every <a>, trimmed, in order (blank ones left out).
std::vector<std::string> Links(const HTMLNode* root);

}  // namespace pomex::web
