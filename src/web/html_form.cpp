/*
 * Turns HTML into a tree of HTMLNode with gumbo and answers questions about that tree. parse runs
 * gumbo, copies its nodes through copyChildren and copyNode, then frees the gumbo output, so
 * nothing in the result points into gumbo's memory or the input text. The readers rest on FindHTML
 * and FirstHTML, which walk the tree in document order with a stack of their own, and on HTMLAttr
 * for a single node; HiddenFields filters what FormInputs collects. Node pointers handed out lead
 * into the tree, so the caller must hold the HTMLDocument while using them.
 */
#include "web/html_form.h"

#include <gumbo.h>

#include "base/strings.h"

namespace pomex::web {

namespace {

// gumbo has one enum value for all tags it does not know, so such a name is cut from the source
// text: piece shrinks from the whole tag, say <My-Box id=1>, to My-Box, and comes back as my-box.
// The piece points into the parsed input, which must therefore outlive the copy.
std::string gumboTagName(const GumboElement& el) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  return strings::ToLower(std::string_view(piece.data, piece.length));
}

const GumboVector* gumboChildren(const GumboNode* n) {
  switch (n->type) {
    case GUMBO_NODE_DOCUMENT:
      return &n->v.document.children;
    case GUMBO_NODE_ELEMENT:
    // A template node keeps its data in v.element as well, so its content is walked like that of
    // any element.
    case GUMBO_NODE_TEMPLATE:
      return &n->v.element.children;
    default:
      return nullptr;
  }
}

void copyNode(const GumboNode* in, HTMLNode& out) {
  switch (in->type) {
    case GUMBO_NODE_DOCUMENT:
      out.kind = HTMLNode::Kind::kDocument;
      return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& el = in->v.element;
      out.kind = HTMLNode::Kind::kElement;
      out.tag = gumboTagName(el);
      out.foreign = el.tag_namespace != GUMBO_NAMESPACE_HTML;
      for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        out.attrs.emplace_back(a->name, a->value);
        // Pushed in step with attrs, so one index names the same attribute in both lists.
        out.attrNamespaced.push_back(a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE);
      }
      return;
    }
    case GUMBO_NODE_COMMENT:
      out.kind = HTMLNode::Kind::kComment;
      out.text = in->v.text.text;
      return;
    default:  // text, CDATA, white space
      out.kind = HTMLNode::Kind::kText;
      out.text = in->v.text.text;
      return;
  }
}

// Copies the children of from into to, and theirs in turn, without recursion: deeply nested
// markup costs heap, not stack. A node's child list is sized once, so the parent and sibling
// pointers set here stay valid.
void copyChildren(const GumboVector* from, HTMLNode& to) {
  std::vector<std::pair<const GumboVector*, HTMLNode*>> work{{from, &to}};
  while (!work.empty()) {
    // Entries may be taken in any order, since each fills a child list of its own.
    auto [kids, node] = work.back();
    work.pop_back();
    node->children.resize(kids->length);
    for (unsigned i = 0; i < kids->length; ++i) {
      const auto* g = static_cast<const GumboNode*>(kids->data[i]);
      HTMLNode& child = node->children[i];
      copyNode(g, child);
      child.parent = node;
      // The last child keeps the default nullptr, which ends a walk along next.
      if (i + 1 < kids->length) child.next = &node->children[i + 1];
      if (const GumboVector* grand = gumboChildren(g); grand != nullptr && grand->length > 0)
        work.emplace_back(grand, &child);
    }
  }
}

HTMLDocument parse(std::string_view html, bool fragment) {
  auto root = std::make_shared<HTMLNode>();
  GumboOptions opts = kGumboDefaultOptions;
  if (fragment) {
    opts.fragment_context = GUMBO_TAG_DIV;
    opts.fragment_namespace = GUMBO_NAMESPACE_HTML;
  }
  GumboOutput* output = gumbo_parse_with_options(&opts, html.data(), html.size());
  // A failed parse still gives a document, an empty root, so callers need not test for null.
  if (output == nullptr) return root;
  if (fragment) {
    // For a fragment gumbo puts the nodes under a root element of its own; copying only its
    // children leaves that wrapper out.
    if (output->root != nullptr) copyChildren(&output->root->v.element.children, *root);
  } else if (output->document != nullptr) {
    copyChildren(&output->document->v.document.children, *root);
  }
  // Must come after the copy, which reads the gumbo tree, and take the same opts, which hold the
  // deallocator.
  gumbo_destroy_output(&opts, output);
  return root;
}

std::string lowerTrimmed(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

}  // namespace

HTMLDocument ParseHTML(std::string_view html) { return parse(html, false); }
HTMLDocument ParseHTMLFragment(std::string_view html) { return parse(html, true); }

// The root itself is tested too, and a null root gives an empty list.
std::vector<const HTMLNode*> FindHTML(const HTMLNode* root, const HTMLTest& test) {
  std::vector<const HTMLNode*> out;
  if (root == nullptr) return out;
  std::vector<const HTMLNode*> work{root};
  while (!work.empty()) {
    const HTMLNode* n = work.back();
    work.pop_back();
    if (test(*n)) out.push_back(n);
    // Pushed in reverse because the stack hands back the last entry first: for children a, b the
    // push order is b, a, so a and everything below it come out before b.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
  }
  return out;
}

// The same walk as FindHTML, but it ends at the first hit and leaves the rest of the tree
// untested.
const HTMLNode* FirstHTML(const HTMLNode* root, const HTMLTest& test) {
  if (root == nullptr) return nullptr;
  std::vector<const HTMLNode*> work{root};
  while (!work.empty()) {
    const HTMLNode* n = work.back();
    work.pop_back();
    if (test(*n)) return n;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
  }
  return nullptr;
}

std::optional<std::string> HTMLAttr(const HTMLNode* node, std::string_view name) {
  if (node == nullptr) return std::nullopt;
  for (const auto& [k, v] : node->attrs) {
    if (strings::EqualFold(k, name)) return v;
  }
  return std::nullopt;
}

std::string HTMLText(const HTMLNode* node) {
  std::string out;
  for (const HTMLNode* n : FindHTML(node, [](const HTMLNode& x) { return x.kind == HTMLNode::Kind::kText; })) {
    out += n->text;
  }
  return out;
}

std::vector<FormInput> FormInputs(const HTMLNode* root) {
  std::vector<FormInput> out;
  for (const HTMLNode* n : FindHTML(root, [](const HTMLNode& x) { return x.IsElement("input"); })) {
    // An input lacking one of these attributes is still listed, with that field empty;
    // HiddenFields does the filtering.
    FormInput in;
    // A repeated attribute: the later one counts, as a tokeniser reading the tag in order sees it.
    for (const auto& [k, v] : n->attrs) {
      std::string key = strings::ToLower(k);
      if (key == "name") in.name = std::string(strings::TrimSpace(v));
      if (key == "value") in.value = v;
      if (key == "type") in.type = lowerTrimmed(v);
    }
    out.push_back(std::move(in));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> HiddenFields(const HTMLNode* root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (FormInput& in : FormInputs(root)) {
    // Skipped before the search for an earlier field, so a later empty value does not clear one
    // already found.
    if (in.type != "hidden" || in.name.empty() || in.value.empty()) continue;
    bool replaced = false;
    for (auto& f : out) {
      // Overwriting in place keeps the first position: a=1, b=2, a=3 gives a=3, b=2.
      if (f.first == in.name) {
        f.second = std::move(in.value);
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(std::move(in.name), std::move(in.value));
  }
  return out;
}

std::optional<std::string> TokenByName(const HTMLNode* root, std::string_view name) {
  const HTMLNode* hit = FirstHTML(root, [name](const HTMLNode& x) {
    if (!x.IsElement("input") && !x.IsElement("meta")) return false;
    auto n = HTMLAttr(&x, "name");
    // The name must match exactly, case included. An element without the value or content
    // attribute is passed over and the search goes on, while an empty value counts as a hit.
    // Whichever of input and meta comes first in the document wins.
    return n && *n == name && HTMLAttr(&x, x.tag == "meta" ? "content" : "value");
  });
  if (hit == nullptr) return std::nullopt;
  return HTMLAttr(hit, hit->tag == "meta" ? "content" : "value");
}

std::vector<std::string> Links(const HTMLNode* root) {
  std::vector<std::string> out;
  for (const HTMLNode* n : FindHTML(root, [](const HTMLNode& x) { return x.IsElement("a"); })) {
    for (const auto& [k, v] : n->attrs) {
      if (!strings::EqualFold(k, "href")) continue;
      std::string_view href = strings::TrimSpace(v);
      if (!href.empty()) out.emplace_back(href);
    }
  }
  return out;
}

std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One pass over the input, so the ampersands written here are not escaped again; text that
  // already holds &lt; becomes &amp;lt;.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace pomex::web
