/*
 * Turns a BBCode description into HTML that has not been sanitised yet; Render passes the result
 * on to sanitizeHTML. The order of steps matters: image tags are rewritten first so that their URL
 * is an argument, finished code blocks are then swapped for tokens so the parser does not read
 * their contents as tags, and the tokens become pre/code markup only after the tree is compiled.
 * Tag handlers create elements inside the compiler, refer to them by integer index, and attach
 * them with Append.
 */
#include <algorithm>
#include <functional>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/bbcode.h"
#include "services/description/description_internal.h"

namespace pomex::services::description {

namespace {

using bbcode::Compiled;
using bbcode::Compiler;
using bbcode::Tree;

// The lazy group ends at the first "[/code]", so code blocks do not nest. A "[code]" that is never
// closed does not match and is left to the parser.
const Regexp& codeBlockPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[code\]([\s\S]*?)\[/code\])");
  return re;
}
// The class lets white space through, but sanitizeColor refuses a blank inside the value, so
// "rgb(1, 2, 3)" matches here and then loses its span while keeping its text.
const Regexp& codeColorPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[color=([#a-z0-9(),.%\s]+)\]([\s\S]*?)\[/color\])");
  return re;
}
// Group 1 is all that stands between "img" and "]", leading "=" or blank included; parseImageWidth
// relies on that to tell "=300" from " width=300".
const Regexp& imageTagPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[img([^\]]*)\]([\s\S]*?)\[/img\])");
  return re;
}
const Regexp& widthArgPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\bwidth\s*=\s*(\d+))");
  return re;
}
const Regexp& comparisonImagePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)https?://[^\s\]]+\.(?:png|jpe?g|gif|webp))");
  return re;
}

// Every match replaced by fn(groups); a group that did not take part is empty.
std::string replaceSubmatches(const Regexp& re, std::string_view src,
                              const std::function<std::string(const std::vector<std::string_view>&)>& fn) {
  // The result is built apart from src, which is why callers may assign it back to the very string
  // they passed in. The views handed to fn point into src and must be copied into its return
  // value.
  std::string out;
  size_t last = 0;
  for (const auto& m : re.FindAllStringSubmatchIndex(src, -1)) {
    std::vector<std::string_view> groups;
    // The index list holds a start and an end for each group, so it is walked in pairs. Pair 0 is
    // the whole match, which makes groups[0] the full matched text.
    for (size_t g = 0; g + 1 < m.size(); g += 2) {
      groups.push_back(m[g] < 0 ? std::string_view() : src.substr(static_cast<size_t>(m[g]), static_cast<size_t>(m[g + 1] - m[g])));
    }
    out.append(src.substr(last, static_cast<size_t>(m[0]) - last));
    out += fn(groups);
    last = static_cast<size_t>(m[1]);
  }
  out.append(src.substr(last));
  return out;
}

std::string argOf(const bbcode::Node& n, const std::string& key) {
  auto it = n.args.find(key);
  return it == n.args.end() ? std::string() : it->second;
}

// Accepts plain digits with a value above zero: "300" passes, "0", "-5" and "300x200" do not. The
// limit of 18 digits keeps n within int64_t, so the multiplication cannot overflow.
std::optional<int64_t> positiveWhole(std::string_view v) {
  v = strings::TrimSpace(v);
  if (v.empty() || v.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n <= 0) return std::nullopt;
  return n;
}

// Prefers the url argument that normalizeBBCode has put in place and falls back to the text
// between the tags. The URL is copied unchecked; sanitizeURL decides later whether src survives.
Compiled compileImg(Compiler& c, const Tree& tree, int node) {
  const bbcode::Node& n = tree.at(node);
  std::string url(strings::TrimSpace(argOf(n, "url")));
  if (url.empty()) url = std::string(strings::TrimSpace(tree.PlainText(node)));
  // A blank image becomes an element without a name, so "[img] [/img]" leaves just its blank in
  // the output instead of an img with no source.
  if (url.empty()) {
    int el = c.NewElement("");
    return Compiled{el, el};
  }
  int el = c.NewElement("img");
  c.El(el).attrs.emplace_back("src", url);
  std::string width = normalizeImageWidth(n.value, argOf(n, "width"));
  if (!width.empty()) c.El(el).attrs.emplace_back("width", width);
  return Compiled{el, el};
}

// The summary is appended before the handler returns, so it comes ahead of the spoiler's contents.
// An empty title falls back to "Spoiler".
Compiled compileSpoiler(Compiler& c, const Tree& tree, int node) {
  int el = c.NewElement("details");
  int summary = c.NewElement("summary");
  const std::string& v = tree.at(node).value;
  c.El(summary).value = v.empty() ? "Spoiler" : v;
  c.Append(el, summary);
  return Compiled{el, el};
}

// A name argument wins over the tag's value: "[quote name=Bob]" cites "Bob said:", "[quote=Ann]"
// cites "Ann said:", and a bare tag cites "Quote".
Compiled compileQuote(Compiler& c, const Tree& tree, int node) {
  const bbcode::Node& n = tree.at(node);
  int el = c.NewElement("blockquote");
  int cite = c.NewElement("cite");
  std::string name = argOf(n, "name");
  c.El(cite).value = !name.empty() ? name + " said:" : !n.value.empty() ? n.value + " said:" : "Quote";
  c.Append(el, cite);
  c.Append(el, c.NewElement("br"));
  return Compiled{el, el, false};
}

// Only "1", "a" and "i", in either case, make a numbered list. The style itself is not carried
// over: "[list=A]" and "[list=1]" both give a plain ol, and "[list=2]" gives a ul.
Compiled compileList(Compiler& c, const Tree& tree, int node) {
  std::string v(strings::TrimSpace(strings::ToLower(tree.at(node).value)));
  int el = c.NewElement(v == "1" || v == "a" || v == "i" ? "ol" : "ul");
  return Compiled{el, el};
}

Compiled compileListItem(Compiler& c, const Tree&, int) {
  int el = c.NewElement("li");
  return Compiled{el, el};
}

// Serves "left", "right", "center" and "align" alike. The tag's own name is tried first, so
// "[center]" needs no value, while "align" is no side and lets the value or argument decide.
Compiled compileAlign(Compiler& c, const Tree& tree, int node) {
  const bbcode::Node& n = tree.at(node);
  int el = c.NewElement("div");
  c.El(el).attrs.emplace_back("style", "text-align: " + resolveAlignment(n.name, n.value, argOf(n, "align")) + ";");
  return Compiled{el, el};
}

// The new element is not attached to anything; the caller must Append it to a parent.
int classed(Compiler& c, std::string name, std::string cls) {
  int el = c.NewElement(std::move(name));
  c.El(el).attrs.emplace_back("class", std::move(cls));
  return el;
}

// Lays the images out as a grid with one column per source, hidden behind a "Show" button. Image
// order decides the column: with sources A and B, images 1 and 2 form the first row and image 3
// starts the second.
Compiled compileComparison(Compiler& c, const Tree& tree, int node) {
  std::vector<std::string> sources = parseComparisonSources(tree.at(node).value);
  std::vector<std::string> images = parseComparisonImages(tree.PlainText(node));
  // Must be at least 1, since the row loop below advances by it and would never end on 0.
  size_t perRow = sources.empty() ? 1 : sources.size();
  int root = classed(c, "div", "comparison");
  int text = classed(c, "div", "comparison__text");
  c.Append(root, text);
  if (sources.empty()) {
    c.Append(text, c.TextElement("Comparison:"));
  } else {
    // Sources A and B are written as "A vs B:", with the divider between neighbours and the colon
    // after the last.
    for (size_t i = 0; i < sources.size(); ++i) {
      c.Append(text, c.TextElement(sources[i]));
      if (i + 1 < sources.size()) {
        c.Append(text, c.TextElement(" "));
        int divider = classed(c, "span", "comparison__divider");
        c.El(divider).value = "vs";
        c.Append(text, divider);
        c.Append(text, c.TextElement(" "));
      } else {
        c.Append(text, c.TextElement(":"));
      }
    }
  }
  int details = classed(c, "details", "comparison__details");
  c.Append(root, details);
  int summary = classed(c, "summary", "comparison__button");
  c.El(summary).value = "Show";
  c.Append(details, summary);
  int shots = classed(c, "ul", "comparison__screenshots");
  c.Append(details, shots);
  for (size_t start = 0, row = 0; start < images.size(); start += perRow, ++row) {
    int rowItem = c.NewElement("li");
    c.Append(shots, rowItem);
    int rowList = classed(c, "ul", "comparison__row");
    c.Append(rowItem, rowList);
    // The second condition ends a short last row: with three images and two columns, the row
    // starting at 2 holds one image.
    for (size_t col = 0; col < perRow && start + col < images.size(); ++col) {
      int container = classed(c, "li", "comparison__image-container");
      c.Append(rowList, container);
      int figure = classed(c, "figure", "comparison__figure");
      c.Append(container, figure);
      // Captions stand in the first row only. The check against sources also covers a comparison
      // without sources, which still has one column.
      if (row == 0 && col < sources.size()) {
        int caption = classed(c, "figcaption", "comparison__figcaption");
        c.El(caption).value = sources[col];
        c.Append(figure, caption);
      }
      int img = classed(c, "img", "comparison__image");
      c.El(img).attrs.emplace_back("src", images[start + col]);
      c.Append(figure, img);
    }
  }
  // No element is named to take the tag's contents, so the raw URLs are not printed again below
  // the grid.
  return Compiled{root, -1};
}

// Nesting deeper than this reads as text; it keeps the preview's markup shallow enough for the
// sanitiser's parser.
constexpr size_t kMaxBBCodeDepth = 256;

}  // namespace

// Takes the text between "img" and "]". After "=" the rest is returned unchecked, so "300x200"
// comes back whole and is refused later by normalizeImageWidth; the width argument yields its
// leading digits only.
std::optional<std::string> parseImageWidth(std::string_view attrs) {
  attrs = strings::TrimSpace(attrs);
  if (attrs.empty()) return std::nullopt;
  if (attrs[0] == '=') return std::string(strings::TrimSpace(attrs.substr(1)));
  auto m = widthArgPattern().FindStringSubmatch(attrs);
  if (m.empty()) return std::nullopt;
  return std::string(strings::TrimSpace(m[1]));
}

// Brings the spellings of an image tag to one shape: "[img width=300]U[/img]" becomes "[img=300
// url=U][/img]".
std::string normalizeBBCode(std::string_view text) {
  std::string s = strings::ReplaceAll(text, "\r\n", "\n");
  s = replaceSubmatches(imageTagPattern(), s, [](const std::vector<std::string_view>& g) {
    std::string url(strings::TrimSpace(g[2]));
    // A tag with blank contents is returned as it was, which also makes a second run over already
    // normalised text change nothing.
    if (url.empty()) return std::string(g[0]);
    auto width = parseImageWidth(g[1]);
    if (width) return "[img=" + *width + " url=" + url + "][/img]";
    return "[img url=" + url + "][/img]";
  });
  return std::string(strings::TrimSpace(s));
}

// Counts up until the prefix does not occur in the text, so words that merely look like a token
// are not mistaken for one.
std::string nextCodeBlockPlaceholderPrefix(std::string_view text) {
  for (int64_t n = 0;; ++n) {
    std::string prefix = "POMEX_CODE_BLOCK_PLACEHOLDER_" + std::to_string(n) + "_";
    if (!strings::Contains(text, prefix)) return prefix;
  }
}

// Each token carries its block's index, read before the block is pushed: the first is prefix +
// "0_END" and its contents are blocks[0].
std::pair<std::string, std::vector<codeBlockPlaceholder>> extractCodeBlocks(std::string_view text) {
  std::string prefix = nextCodeBlockPlaceholderPrefix(text);
  std::vector<codeBlockPlaceholder> blocks;
  std::string out = replaceSubmatches(codeBlockPattern(), text, [&](const std::vector<std::string_view>& g) {
    std::string token = prefix + std::to_string(blocks.size()) + "_END";
    blocks.push_back({token, std::string(g[1])});
    return token;
  });
  return {std::move(out), std::move(blocks)};
}

std::string replaceCodeBlockPlaceholders(std::string_view html, const std::vector<codeBlockPlaceholder>& blocks) {
  if (blocks.empty()) return std::string(html);
  // The tokens share one prefix and end in "_END", so one scan finds each of them.
  std::string_view prefix = blocks[0].token;
  // The first token always has index 0, so cutting "0_END" off its end leaves the shared prefix.
  prefix = prefix.substr(0, prefix.size() - std::string_view("0_END").size());
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t at = html.find(prefix, pos);
    if (at == std::string_view::npos) break;
    size_t digits = at + prefix.size();
    size_t k = digits;
    while (k < html.size() && html[k] >= '0' && html[k] <= '9') ++k;
    bool matched = false;
    if (k > digits && html.substr(k, 4) == "_END") {
      size_t idx = 0;
      for (size_t d = digits; d < k; ++d) idx = idx * 10 + static_cast<size_t>(html[d] - '0');
      // The index is only a candidate until the whole token is compared: "01_END" gives 1 but
      // differs from the token of block 1, so it stays text. Reading all the digits keeps block 10
      // apart from block 1.
      if (idx < blocks.size() && html.substr(at, k + 4 - at) == blocks[idx].token) {
        out.append(html.substr(pos, at - pos));
        out += "<pre><code>" + renderCodeBBCode(blocks[idx].value) + "</code></pre>";
        pos = k + 4;
        matched = true;
      }
    }
    // Copies the text through the prefix and goes on after it, so the scan always advances.
    if (!matched) {
      out.append(html.substr(pos, digits - pos));
      pos = digits;
    }
  }
  out.append(html.substr(pos));
  return out;
}

// Escaping comes first, so the only raw markup in the result is what the replacements below add.
// Square brackets pass through escaping and can still be matched.
std::string renderCodeBBCode(std::string_view content) {
  std::string s = bbcode::EscapeHTML(content);
  s = replaceSubmatches(codeColorPattern(), s, [](const std::vector<std::string_view>& g) {
    std::string colour = sanitizeColor(g[1]);
    if (colour.empty()) return std::string(g[2]);
    return "<span style=\"color: " + colour + "\">" + std::string(g[2]) + "</span>";
  });
  // Each tag gets one pass over the result of the one before, so different tags may nest, while a
  // tag inside itself is matched once: "[b][b]x[/b][/b]" gives "<b>[b]x</b>[/b]".
  for (const char* tag : {"b", "i", "u", "s"}) {
    std::string t = QuoteMeta(tag);
    Regexp re = Regexp::MustCompile("(?is)\\[" + t + "\\]([\\s\\S]*?)\\[/" + t + "\\]");
    s = replaceSubmatches(re, s, [tag](const std::vector<std::string_view>& g) {
      return std::string("<") + tag + ">" + std::string(g[1]) + "</" + tag + ">";
    });
  }
  return s;
}

// The first candidate that names a side wins, in the order tag name, value, argument; with none
// the text goes left.
std::string resolveAlignment(std::string_view name, std::string_view value, std::string_view alignArg) {
  for (std::string_view cand : {name, value, alignArg}) {
    std::string v = strings::ToLower(strings::TrimSpace(cand));
    if (v == "left" || v == "right" || v == "center") return v;
  }
  return "left";
}

// Empty pieces are dropped, so "A,,B" gives two sources. The count matters, as it sets the number
// of columns.
std::vector<std::string> parseComparisonSources(std::string_view value) {
  std::vector<std::string> out;
  for (const auto& piece : strings::Split(strings::TrimSpace(value), ",")) {
    std::string p(strings::TrimSpace(piece));
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> parseComparisonImages(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& m : comparisonImagePattern().FindAllString(text, -1)) {
    std::string u(strings::TrimSpace(m));
    if (!u.empty()) out.push_back(std::move(u));
  }
  return out;
}

// The value is tried before the argument, and a bad one is skipped: "300x200" with "50" gives
// "50". An empty result means that no width is written.
std::string normalizeImageWidth(std::string_view value, std::string_view widthArg) {
  for (std::string_view cand : {value, widthArg}) {
    if (auto n = positiveWhole(cand)) return std::to_string(*n);
  }
  return "";
}

namespace {

// Adds the description's own tags to those a new Compiler already knows. holdsBBCodeMarkup reads
// the same map, so a tag added here also affects whether Render treats a text as BBCode or as
// HTML.
Compiler descriptionCompiler() {
  Compiler compiler;
  compiler.tags["img"] = compileImg;
  compiler.tags["spoiler"] = compileSpoiler;
  compiler.tags["quote"] = compileQuote;
  compiler.tags["list"] = compileList;
  compiler.tags["*"] = compileListItem;
  compiler.tags["li"] = compileListItem;
  for (const char* a : {"left", "right", "center", "align"}) compiler.tags[a] = compileAlign;
  compiler.tags["comparison"] = compileComparison;
  return compiler;
}

}  // namespace

std::string renderBBCode(std::string_view bbcodeText) {
  Compiler compiler = descriptionCompiler();
  std::string text = normalizeBBCode(bbcodeText);
  auto [withTokens, blocks] = extractCodeBlocks(text);
  Tree tree = bbcode::Parse(withTokens, {.maxDepth = kMaxBBCodeDepth});
  return replaceCodeBlockPlaceholders(compiler.Compile(tree), blocks);
}

// Lets Render tell BBCode from pasted HTML. Only a closed tag that the compiler knows counts, so
// "[foo]x[/foo]" or a lone "[b]" does not.
bool holdsBBCodeMarkup(std::string_view text) {
  auto [withTokens, blocks] = extractCodeBlocks(normalizeBBCode(text));
  // The blocks have been cut out of the text and would not show up in the tree, so they are
  // checked first.
  if (!blocks.empty()) return true;
  const Compiler compiler = descriptionCompiler();
  const Tree tree = bbcode::Parse(withTokens, {.maxDepth = kMaxBBCodeDepth});
  return std::any_of(tree.nodes.begin(), tree.nodes.end(),
                     [&](const bbcode::Node& n) { return n.isTag && n.closed && compiler.tags.contains(n.name); });
}

}  // namespace pomex::services::description
