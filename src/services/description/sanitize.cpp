/*
 * Rewrites HTML so that only listed tags, attributes and values remain, and decides how a
 * description gets there. Render chooses between a DarodIrar report, pasted HTML and BBCode, and
 * each way ends in sanitizeHTML. That parses the text, writes new markup from the tree with text
 * and attribute values escaped again, and repeats until the output stops changing. Nesting is
 * estimated before each parse, and text that is too deep is escaped instead of parsed.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/bbcode.h"
#include "services/bbcode/entities.h"
#include "services/description/description.h"
#include "services/description/description_internal.h"
#include "web/html_form.h"

namespace pomex::services::description {

namespace {

// A self-closing tag is written with " />", and its children, if the tree has any, are skipped.
struct tagPolicy {
  bool selfClosing = false;
};

// The map is allocated once and never freed, so it stays valid even while other static objects are
// destroyed at exit.
const std::map<std::string, tagPolicy, std::less<>>& allowedTags() {
  static const auto* tags = [] {
    auto* m = new std::map<std::string, tagPolicy, std::less<>>;
    for (const char* t : {"a",    "article", "b",     "blockquote", "cite",  "code",   "details", "div",   "dd",
                          "dl",   "dt",      "em",    "figcaption", "figure", "h1",    "h2",      "h3",    "h4",
                          "i",    "li",      "ol",    "p",          "pre",    "section", "span",  "strong", "summary",
                          "table", "tbody",  "td",    "th",         "thead",  "tr",    "u",       "ul",    "s"}) {
      (*m)[t] = tagPolicy{false};
    }
    for (const char* t : {"br", "hr", "img"}) (*m)[t] = tagPolicy{true};
    return m;
  }();
  return *tags;
}

// An element missing here, such as "b", loses all its attributes. An attribute listed here still
// has its value checked in sanitizeAttr, but one without a branch there, such as "title" or "alt",
// is kept as it is apart from trimming.
const std::map<std::string, std::set<std::string, std::less<>>, std::less<>>& allowedAttributes() {
  static const std::map<std::string, std::set<std::string, std::less<>>, std::less<>> attrs = {
      {"a", {"href", "title"}},
      {"blockquote", {"style", "align"}},
      {"details", {"class"}},
      {"div", {"style", "class", "align"}},
      {"figcaption", {"class"}},
      {"figure", {"class"}},
      {"img", {"src", "alt", "title", "class", "width"}},
      {"p", {"style", "align"}},
      {"section", {"class"}},
      {"span", {"style", "class", "align"}},
      {"summary", {"class"}},
      {"ul", {"class"}},
      {"li", {"class"}},
  };
  return attrs;
}

// Holds every class that compileComparison writes. A class added there must be added here too, or
// the sanitiser removes it from the preview.
bool isAllowedComparisonClass(std::string_view c) {
  static const std::set<std::string, std::less<>> names = {
      "comparison",          "comparison__text",        "comparison__divider",
      "comparison__details", "comparison__button",      "comparison__screenshots",
      "comparison__row",     "comparison__image-container", "comparison__image-container--hidden",
      "comparison__figure",  "comparison__figcaption",  "comparison__image",
      "comparison__image--hidden"};
  return names.contains(c);
}

// Names are compared whole; sharing the "darodirar" prefix is not enough to be kept.
bool isAllowedDarodIrarClass(std::string_view c) {
  static const std::set<std::string, std::less<>> names = {
      "darodirar-preview", "darodirar",         "darodirar__filename", "darodirar__general",
      "darodirar__video",  "darodirar__audio",  "darodirar__subtitles", "darodirar__raw"};
  return names.contains(c);
}

// Compares exactly, so callers must pass lower case, as sanitizeStyle and sanitizeAlign do.
bool isAllowedAlignment(std::string_view v) { return v == "left" || v == "right" || v == "center"; }

// White space and control characters inside a URL: browsers drop some of them while reading the
// scheme ("java\tscript:"), so no such URL passes, relative or not.
bool hasURLHazard(std::string_view url) {
  std::string_view rest = url;
  while (!rest.empty()) {
    auto r = strings::DecodeRune(rest);
    // Takes at least one byte each time, so the loop ends even if the decoder reports a size of 0.
    rest.remove_prefix(static_cast<size_t>(std::max(r.size, 1)));
    char32_t c = r.rune;
    // Besides ASCII blanks and controls this covers the range from 0x80 up to the no-break space,
    // the zero-width space, the byte order mark and the line and paragraph separators.
    if (c < 0x21 || c == 0x7f || (c >= 0x80 && c <= 0xA0) || strings::IsSpace(c) || c == 0x200B || c == 0xFEFF ||
        c == 0x2028 || c == 0x2029) {
      return true;
    }
  }
  return false;
}

// Digits, "+", "-" and "." may appear in a scheme but not begin it. "h2" could thus be a scheme,
// "2h" could not.
bool isSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

// An upper bound of the element nesting a parse of the text can build: every start tag that no
// later end tag closes. Void elements and those the parser closes by itself are not counted.
size_t estimatedNestingDepth(std::string_view s) {
  static const std::set<std::string, std::less<>> selfEnding = {
      "area", "base", "br",   "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
      "track", "wbr", "p",    "li",  "dt",    "dd", "tr",  "td",    "th",   "option", "optgroup", "rb",
      "rt",   "rp",  "tbody", "thead", "tfoot", "colgroup", "caption", "keygen", "frame", "basefont", "bgsound"};
  size_t depth = 0, deepest = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '<') continue;
    bool closing = s[i + 1] == '/';
    size_t j = i + (closing ? 2 : 1);
    size_t start = j;
    while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= '0' && s[j] <= '9'))) ++j;
    // A "<" counts only with a letter after it or after "</", so "1 < 2", "<3" and "<!--" leave
    // the depth alone.
    if (j == start || !((s[start] >= 'a' && s[start] <= 'z') || (s[start] >= 'A' && s[start] <= 'Z'))) continue;
    std::string name = strings::ToLower(s.substr(start, j - start));
    if (selfEnding.contains(name)) continue;
    if (closing) {
      // Stopping at zero keeps the unsigned count from wrapping when an end tag has no start tag
      // before it.
      if (depth > 0) --depth;
    } else {
      // Keeps the peak, not the final depth: "<div><b>x</b></div>" ends at 0 but reports 2.
      deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

using kitHTML = web::HTMLNode;
using kitHTMLDocument = web::HTMLDocument;

// A fragment parsed in a div context; none for markup nested too deep to parse safely.
kitHTMLDocument parseFragment(std::string_view html) {
  // The check comes before the parse, since the parse itself is what must not go too deep. Callers
  // treat the null result like an empty fragment and show the text escaped.
  if (estimatedNestingDepth(html) > kMaxSanitizeDepth) return nullptr;
  return web::ParseHTMLFragment(html);
}

bool fragmentEmpty(const kitHTMLDocument& f) { return !f || f->children.empty(); }

// Looks at two levels only, so an element counts when it is a top node or a direct child of one.
bool hasElementNodes(const kitHTMLDocument& f) {
  if (!f) return false;
  for (const kitHTML& n : f->children) {
    if (n.kind == kitHTML::Kind::kElement) return true;
    for (const kitHTML& k : n.children) {
      if (k.kind == kitHTML::Kind::kElement) return true;
    }
  }
  return false;
}

// Handles markup that was pasted with its angle brackets already escaped. "&lt;b&gt;x&lt;/b&gt;"
// decodes to a real element and is used; "1 &lt; 2" decodes to text alone, so null is returned and
// the caller keeps its own reading.
kitHTMLDocument tryParseUnescapedHTML(std::string_view html) {
  if (!strings::Contains(html, "&lt;") && !strings::Contains(html, "&gt;")) return nullptr;
  auto f = parseFragment(bbcode::DecodeEntities(html));
  if (fragmentEmpty(f) || !hasElementNodes(f)) return nullptr;
  return f;
}

// Writes the sanitised form of the nodes; iterative, so nesting depth costs heap, not stack.
void sanitizeNodes(std::string& out, const std::vector<kitHTML>& top) {
  // One open level of the tree: the siblings being written, the index of the next one, and the end
  // tag due after the last. The end tag is empty for levels that write no tag of their own.
  struct frame {
    const std::vector<kitHTML>* kids;
    size_t next;
    std::string close;
  };
  std::vector<frame> stack{{&top, 0, ""}};
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next >= f.kids->size()) {
      out += f.close;
      stack.pop_back();
      continue;
    }
    // The index moves on before anything is pushed, because push_back may move the stack and leave
    // f dangling. n stays valid, as it refers to the tree.
    const kitHTML& n = (*f.kids)[f.next++];
    switch (n.kind) {
      case kitHTML::Kind::kText:
        out += bbcode::EscapeHTML(n.text);
        continue;
      case kitHTML::Kind::kComment:
        continue;
      case kitHTML::Kind::kElement:
        break;
      // Other node kinds write nothing themselves, but their children are still visited.
      default:
        stack.push_back({&n.children, 0, ""});
        continue;
    }
    const std::string& name = n.tag;
    // These go together with their contents. Treated like other unlisted tags, they would leave
    // their source code behind as visible text.
    if (name == "script" || name == "style") continue;
    // Foreign (SVG, MathML) elements are never written, whatever their name.
    auto policy = allowedTags().find(name);
    // The tag is dropped but its contents stay: "<font>x</font>" becomes "x".
    if (n.foreign || policy == allowedTags().end()) {
      stack.push_back({&n.children, 0, ""});
      continue;
    }
    out += '<';
    out += name;
    for (size_t i = 0; i < n.attrs.size(); ++i) {
      // attrNamespaced runs parallel to attrs. An attribute in a namespace is skipped, even if its
      // local name is on the list.
      if (n.attrNamespaced[i]) continue;
      const auto& [attrName, attrValue] = n.attrs[i];
      if (auto v = sanitizeAttr(name, attrName, attrValue)) {
        out += ' ';
        out += attrName;
        out += "=\"";
        // The parser has decoded the value, so it must be escaped again; otherwise a quote in it
        // would end the attribute.
        out += bbcode::EscapeHTML(*v);
        out += '"';
      }
    }
    if (policy->second.selfClosing) {
      out += " />";
      continue;
    }
    out += '>';
    // The parser drops one line end right after <pre>; write one more so that a reparse keeps it.
    if (name == "pre" && !n.children.empty()) {
      const kitHTML& first = n.children.front();
      if (first.kind == kitHTML::Kind::kText && !first.text.empty() && first.text[0] == '\n') out += '\n';
    }
    // The end tag waits in the frame and is written once the children are done, which keeps the
    // output properly nested.
    stack.push_back({&n.children, 0, "</" + name + ">"});
  }
}

std::string sanitizeOnce(std::string_view html) {
  auto f = parseFragment(html);
  // Either there is nothing to parse or the nesting is too deep. If the decoded form gives no
  // elements either, the whole input is shown as text.
  if (fragmentEmpty(f)) {
    auto unescaped = tryParseUnescapedHTML(html);
    if (!unescaped) return bbcode::EscapeHTML(html);
    f = std::move(unescaped);
  }
  // Plain text may still be escaped markup, so the decoded form is tried; when it yields nothing,
  // the first parse stays in use.
  if (!hasElementNodes(f)) {
    if (auto unescaped = tryParseUnescapedHTML(html)) f = std::move(unescaped);
  }
  std::string out;
  sanitizeNodes(out, f->children);
  return out;
}

// A few passes reach the form that reparses to itself (markup the parser rearranges once an
// element around it is gone, such as a table cell's caption).
constexpr int kMaxSanitizePasses = 4;

}  // namespace

bool isAllowedTag(std::string_view name) { return allowedTags().contains(name); }

// Only the attribute is lowered; the element must already be in lower case, so ("a", "HREF") is
// found and ("A", "href") is not.
bool isAllowedAttribute(std::string_view element, std::string_view attr) {
  auto it = allowedAttributes().find(element);
  return it != allowedAttributes().end() && it->second.contains(strings::ToLower(attr));
}

std::string sanitizeHTML(std::string_view html) {
  std::string out = sanitizeOnce(html);
  // The pass above is the first, so the loop adds three at most. Two equal results end it early;
  // without them, the output of the last pass is returned.
  for (int pass = 1; pass < kMaxSanitizePasses; ++pass) {
    std::string next = sanitizeOnce(out);
    if (next == out) break;
    out = std::move(next);
  }
  return out;
}

// No value means that the attribute is left out while its element stays: an img with a refused src
// is still written as "<img />". Blank values are dropped as well.
std::optional<std::string> sanitizeAttr(std::string_view element, std::string_view attr, std::string_view value) {
  if (!isAllowedAttribute(element, attr)) return std::nullopt;
  std::string_view v = strings::TrimSpace(value);
  if (v.empty()) return std::nullopt;
  std::string name = strings::ToLower(attr);
  if (name == "href") return sanitizeURL(v, false);
  if (name == "src") return sanitizeURL(v, true);
  if (name == "style") return sanitizeStyle(v);
  if (name == "align") return sanitizeAlign(v);
  if (name == "class") return sanitizeClass(v);
  return std::string(v);
}

// Checks are made on a lower-case copy, but the URL is returned in its own spelling, since paths
// can be case-sensitive. Relative URLs pass; with a scheme, only http, https and, for images,
// "data:image/" do.
std::optional<std::string> sanitizeURL(std::string_view url, bool imageSource) {
  std::string lower = strings::ToLower(strings::TrimSpace(url));
  if (lower.empty()) return std::nullopt;
  // Tests the URL as it was passed, not the trimmed copy, so blanks at its ends are refused too.
  // sanitizeAttr trims before calling.
  if (hasURLHazard(url)) return std::nullopt;
  if (strings::HasPrefix(lower, "javascript:")) return std::nullopt;
  if (strings::HasPrefix(lower, "data:")) {
    if (imageSource && strings::HasPrefix(lower, "data:image/")) return std::string(url);
    return std::nullopt;
  }
  // A ":" before the first "/", "?" or "#" ends a scheme; text before it that is not a scheme
  // does not parse.
  size_t end = lower.find_first_of("/?#");
  size_t colon = lower.find(':');
  // "/a:b" has its colon after a slash and counts as relative. "mailto:x" has a scheme that is
  // refused below, and so does "example.com:80/x", whose scheme reads as "example.com".
  if (colon != std::string::npos && (end == std::string::npos || colon < end)) {
    if (colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
      if (!isSchemeChar(lower[i], i == 0)) return std::nullopt;
    }
    std::string scheme = lower.substr(0, colon);
    if (scheme != "http" && scheme != "https") return std::nullopt;
  }
  if (lower.find('%') != std::string::npos) {
    // A "%" must begin a two-digit escape, or the URL does not parse.
    for (size_t i = 0; i < lower.size(); ++i) {
      if (lower[i] != '%') continue;
      auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
      // Both digits must exist and be hexadecimal: "a%20b" passes, "a%2" and "a%zz" do not. The
      // test needs no upper case because lower is already lowered.
      if (i + 2 >= lower.size() || !hex(lower[i + 1]) || !hex(lower[i + 2])) return std::nullopt;
    }
  }
  return std::string(url);
}

// Builds a new list from the two known properties instead of editing the old one: "COLOR:Red;
// width:3px; text-align:Center;" becomes "color: Red; text-align: center". A piece without a
// colon, such as the empty one after a final semicolon, is skipped.
std::optional<std::string> sanitizeStyle(std::string_view value) {
  std::vector<std::string> kept;
  for (const auto& piece : strings::Split(value, ";")) {
    auto cut = strings::Cut(piece, ":");
    if (!cut.found) continue;
    std::string prop = strings::ToLower(strings::TrimSpace(cut.before));
    std::string_view v = strings::TrimSpace(cut.after);
    if (v.empty()) continue;
    if (prop == "color") {
      std::string c = sanitizeColor(v);
      if (!c.empty()) kept.push_back("color: " + c);
    } else if (prop == "text-align") {
      std::string a = strings::ToLower(v);
      if (isAllowedAlignment(a)) kept.push_back("text-align: " + a);
    }
  }
  if (kept.empty()) return std::nullopt;
  return strings::Join(kept, "; ");
}

std::optional<std::string> sanitizeAlign(std::string_view value) {
  std::string a = strings::ToLower(strings::TrimSpace(value));
  if (!isAllowedAlignment(a)) return std::nullopt;
  return a;
}

// Unknown names are dropped one by one, so "size3 foo comparison" becomes "size3 comparison". The
// size classes run from "size1" to "size7".
std::optional<std::string> sanitizeClass(std::string_view value) {
  std::vector<std::string> kept;
  for (const auto& c : strings::Fields(value)) {
    bool size = c.size() == 5 && strings::HasPrefix(c, "size") && c[4] >= '1' && c[4] <= '7';
    if (size || isAllowedComparisonClass(c) || isAllowedDarodIrarClass(c)) kept.push_back(c);
  }
  if (kept.empty()) return std::nullopt;
  return strings::Join(kept, " ");
}

// One character outside the list refuses the whole value. Quotes, ";" and ":" are not on it, so a
// colour cannot end the style attribute or add a property; renderCodeBBCode depends on that when
// it puts the value into its markup.
std::string sanitizeColor(std::string_view colour) {
  std::string_view c = strings::TrimSpace(colour);
  if (c.empty()) return "";
  for (char ch : c) {
    bool ok = ch == '#' || ch == '.' || ch == ',' || ch == '%' || ch == '(' || ch == ')' || (ch >= '0' && ch <= '9') ||
              (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!ok) return "";
  }
  return std::string(c);
}

// The ways are tried in a fixed order: the DarodIrar report, pasted HTML, then BBCode. A blank
// description gives "" before any of them runs.
std::string Render(std::string_view description) {
  std::string_view text = strings::TrimSpace(description);
  if (text.empty()) return "";
  auto [html, rendered] = renderBBCodeWithDarodIrar(text);
  if (rendered) return sanitizeHTML(html);
  // Pasted HTML is sanitised as it stands; a tag written inside BBCode is shown as text.
  static const Regexp looksLikeHTML = Regexp::MustCompile(R"((?i)<[a-z][^>]*>)");
  // Both conditions are needed. "<b>x</b>" alone is sanitised as HTML, while "[b]<i>x</i>[/b]"
  // goes on to the BBCode renderer, which escapes the inner tag. "1 < 2" does not look like HTML,
  // as no letter follows the "<".
  if (looksLikeHTML.MatchString(text) && !holdsBBCodeMarkup(text)) return sanitizeHTML(text);
  return sanitizeHTML(renderBBCode(text));
}

}  // namespace pomex::services::description
