#include "services/bbcode/bbcode.h"

#include <optional>

#include "base/strings.h"
#include "web/html_form.h"

namespace pomex::services::bbcode {

namespace {

bool isNameStop(char c) { return c == ' ' || c == '\t' || c == '=' || c == ']' || c == '[' || c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

struct scannedTag {
  bool closing = false;
  std::string name;
  std::string value;
  std::map<std::string, std::string> args;
  size_t end = 0;  // one past "]"
};

// Reads a value at s[j]: quoted ('…' or "…", blanks allowed) or up to the first blank or "]".
std::optional<std::string> scanValue(std::string_view s, size_t& j) {
  if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
    char q = s[j];
    size_t k = j + 1;
    while (k < s.size() && s[k] != q && s[k] != '\n') ++k;
    if (k >= s.size() || s[k] != q) return std::nullopt;
    std::string v(s.substr(j + 1, k - j - 1));
    j = k + 1;
    return v;
  }
  size_t k = j;
  while (k < s.size() && !isBlank(s[k]) && s[k] != ']' && s[k] != '[' && s[k] != '\n') ++k;
  std::string v(s.substr(j, k - j));
  j = k;
  return v;
}

std::optional<scannedTag> scanTag(std::string_view s, size_t i) {
  scannedTag t;
  size_t j = i + 1;
  if (j < s.size() && s[j] == '/') {
    t.closing = true;
    ++j;
  }
  size_t nameStart = j;
  while (j < s.size() && !isNameStop(s[j])) ++j;
  if (j == nameStart) return std::nullopt;
  t.name = strings::ToLower(s.substr(nameStart, j - nameStart));
  if (t.closing) {
    if (j < s.size() && s[j] == ']') {
      t.end = j + 1;
      return t;
    }
    return std::nullopt;
  }
  if (j < s.size() && s[j] == '=') {
    ++j;
    auto v = scanValue(s, j);
    if (!v) return std::nullopt;
    t.value = std::move(*v);
  }
  while (true) {
    while (j < s.size() && isBlank(s[j])) ++j;
    if (j >= s.size()) return std::nullopt;
    if (s[j] == ']') {
      t.end = j + 1;
      return t;
    }
    size_t keyStart = j;
    while (j < s.size() && !isNameStop(s[j])) ++j;
    if (j == keyStart) return std::nullopt;
    std::string key = strings::ToLower(s.substr(keyStart, j - keyStart));
    std::string val;
    if (j < s.size() && s[j] == '=') {
      ++j;
      auto v = scanValue(s, j);
      if (!v) return std::nullopt;
      val = std::move(*v);
    }
    t.args[key] = std::move(val);
  }
}

bool isVoid(std::string_view name) { return name == "br" || name == "img" || name == "hr"; }

// A URL written back in its serialised form; empty when it does not parse.
std::string reserializeURL(std::string_view raw) {
  std::string_view u = strings::TrimSpace(raw);
  if (u.empty()) return "";
  for (unsigned char c : u) {
    if (c < 0x20 || c == 0x7f) return "";
  }
  if (u[0] == ':') return "";
  std::string out;
  bool inQuery = false;
  for (char c : u) {
    if (c == '?' || c == '#') inQuery = true;
    if (c == ' ' && !inQuery) {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string EscapeHTML(std::string_view s) { return web::EscapeHTML(s); }

std::string Tree::PlainText(int id) const {
  std::string out;
  std::vector<int> stack{id};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    const Node& node = at(n);
    if (!node.isTag) {
      out += node.text;
      continue;
    }
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

std::string_view Tree::RawContent(int id) const {
  const Node& n = at(id);
  if (n.contentEnd < n.contentStart || n.contentEnd > source.size()) return {};
  return std::string_view(source).substr(n.contentStart, n.contentEnd - n.contentStart);
}

Tree Parse(std::string_view text, const ParseOptions& opts) {
  Tree tree;
  tree.source = std::string(text);
  std::string_view s = tree.source;
  tree.nodes.emplace_back();
  tree.nodes[0].isTag = true;
  tree.nodes[0].closed = true;
  tree.nodes[0].contentEnd = s.size();
  std::vector<int> open{0};
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    Node t;
    t.text = std::move(pending);
    pending.clear();
    tree.nodes.push_back(std::move(t));
    tree.nodes[static_cast<size_t>(open.back())].children.push_back(static_cast<int>(tree.nodes.size() - 1));
  };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '[') {
      if (auto tag = scanTag(s, i)) {
        if (tag->closing) {
          size_t k = open.size();
          while (k > 1 && tree.at(open[k - 1]).name != tag->name) --k;
          flush();
          if (k > 1) {
            for (size_t m = open.size(); m >= k; --m) {
              Node& n = tree.nodes[static_cast<size_t>(open[m - 1])];
              n.contentEnd = i;
              if (m == k) {
                n.closed = true;
                n.rawClose = std::string(s.substr(i, tag->end - i));
              }
            }
            open.resize(k - 1);
          }
          // A closing tag without an opening one vanishes.
          i = tag->end;
          continue;
        }
        if (open.size() - 1 < opts.maxDepth) {
          flush();
          Node n;
          n.isTag = true;
          n.name = std::move(tag->name);
          n.value = std::move(tag->value);
          n.args = std::move(tag->args);
          n.rawOpen = std::string(s.substr(i, tag->end - i));
          n.contentStart = tag->end;
          tree.nodes.push_back(std::move(n));
          int id = static_cast<int>(tree.nodes.size() - 1);
          tree.nodes[static_cast<size_t>(open.back())].children.push_back(id);
          open.push_back(id);
          i = tag->end;
          continue;
        }
      }
    }
    pending += s[i];
    ++i;
  }
  flush();
  for (size_t m = open.size(); m > 1; --m) tree.nodes[static_cast<size_t>(open[m - 1])].contentEnd = s.size();
  return tree;
}

Compiler::Compiler() {
  for (const char* simple : {"b", "i", "u", "s"}) {
    tags[simple] = [name = std::string(simple)](Compiler& c, const Tree&, int) {
      int el = c.NewElement(name);
      return Compiled{el, el};
    };
  }
  tags["url"] = [](Compiler& c, const Tree& tree, int node) {
    const Node& n = tree.at(node);
    std::string target = std::string(strings::TrimSpace(n.value));
    if (target.empty()) target = tree.PlainText(node);
    int el = c.NewElement("a");
    c.El(el).attrs.emplace_back("href", reserializeURL(target));
    return Compiled{el, el};
  };
  tags["color"] = [](Compiler& c, const Tree& tree, int node) {
    std::string colour;
    for (char ch : tree.at(node).value) {
      if (ch == '#' || ch == '.' || ch == ',' || ch == '%' || ch == '(' || ch == ')' ||
          (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        colour += ch;
      }
    }
    int el = c.NewElement("span");
    c.El(el).attrs.emplace_back("style", "color: " + colour + ";");
    return Compiled{el, el};
  };
  tags["size"] = [](Compiler& c, const Tree& tree, int node) {
    const std::string& v = tree.at(node).value;
    bool whole = !v.empty();
    for (char ch : v) whole = whole && ch >= '0' && ch <= '9';
    int el = c.NewElement("span");
    if (whole) c.El(el).attrs.emplace_back("class", "size" + v);
    return Compiled{el, el};
  };
  tags["code"] = [](Compiler& c, const Tree& tree, int node) {
    int el = c.NewElement("pre");
    c.El(el).value = std::string(tree.RawContent(node));
    return Compiled{el, -1};
  };
}

int Compiler::NewElement(std::string name) {
  Element e;
  e.name = std::move(name);
  elements_.push_back(std::move(e));
  return static_cast<int>(elements_.size() - 1);
}

int Compiler::TextElement(std::string text) {
  int el = NewElement("");
  El(el).value = std::move(text);
  return el;
}

Compiled Compiler::CompileDefault(const Tree& tree, int node) {
  const Node& n = tree.at(node);
  int el = NewElement("");
  Append(el, TextElement(n.rawOpen));
  int inner = NewElement("");
  Append(el, inner);
  if (!n.rawClose.empty()) Append(el, TextElement(n.rawClose));
  return Compiled{el, inner, false};
}

std::string Compiler::Compile(const Tree& tree) {
  elements_.clear();
  int root = NewElement("");
  std::vector<std::pair<int, int>> stack;  // (tree node, parent element)
  const auto& top = tree.at(0).children;
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, root);
  while (!stack.empty()) {
    auto [n, parent] = stack.back();
    stack.pop_back();
    const Node& node = tree.at(n);
    if (!node.isTag) {
      std::string_view t = node.text;
      size_t start = 0;
      while (true) {
        size_t nl = t.find('\n', start);
        std::string_view seg = t.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!seg.empty()) Append(parent, TextElement(std::string(seg)));
        if (nl == std::string_view::npos) break;
        Append(parent, NewElement("br"));
        start = nl + 1;
      }
      continue;
    }
    auto found = tags.find(node.name);
    Compiled c = found != tags.end() ? found->second(*this, tree, n) : CompileDefault(tree, n);
    if (c.element < 0) continue;
    Append(parent, c.element);
    if (c.childrenInto < 0) continue;
    if (node.children.empty()) {
      if (c.emptyChildWhenNone) Append(c.childrenInto, NewElement(""));
      continue;
    }
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.emplace_back(*it, c.childrenInto);
  }
  std::string out = write(root);
  elements_.clear();
  return out;
}

std::string Compiler::write(int root) const {
  std::string out;
  struct frame {
    int el;
    size_t next;
  };
  std::vector<frame> stack{{root, 0}};
  auto open = [&](int id) {
    const Element& e = elements_[static_cast<size_t>(id)];
    if (!e.name.empty()) {
      out += '<';
      out += e.name;
      for (const auto& [k, v] : e.attrs) {
        out += ' ';
        out += k;
        out += "=\"";
        out += EscapeHTML(v);
        out += '"';
      }
      out += '>';
    }
    out += EscapeHTML(e.value);
  };
  open(root);
  while (!stack.empty()) {
    frame& f = stack.back();
    const Element& e = elements_[static_cast<size_t>(f.el)];
    bool isVoidEl = !e.name.empty() && isVoid(e.name);
    if (!isVoidEl && f.next < e.children.size()) {
      int child = e.children[f.next++];
      open(child);
      stack.push_back({child, 0});
      continue;
    }
    if (!e.name.empty() && !isVoidEl) {
      out += "</";
      out += e.name;
      out += '>';
    }
    stack.pop_back();
  }
  return out;
}

}  // namespace pomex::services::bbcode
