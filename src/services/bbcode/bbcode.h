// BBCode parsing into a tree and compilation of that tree into HTML through a table of tag
// compilers.
//
// Trees and element lists are flat arenas addressed by index, and every walk is iterative, so
// that arbitrarily deep input neither overflows the stack when parsed nor when destroyed. Tags
// nested deeper than Options::maxDepth are read as text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomex::services::bbcode {

struct Node {
  bool isTag = false;
  std::string text;   // a text node's text
  std::string name;   // lower case
  std::string value;  // the value of [name=value]
  std::map<std::string, std::string> args;  // lower-case keys
  std::string rawOpen;   // "[b]" as written
  std::string rawClose;  // "[/b]" as written; empty when the tag was not closed
  bool closed = false;
  size_t contentStart = 0;  // byte offsets of the content in the parsed text
  size_t contentEnd = 0;
  std::vector<int> children;
};

struct Tree {
  std::string source;
  std::vector<Node> nodes;  // nodes[0] is the root, a tag without name
  const Node& at(int id) const { return nodes[static_cast<size_t>(id)]; }
  // The concatenated text of every text node below id.
  std::string PlainText(int id) const;
  // The source text between a tag's opening and its end.
  std::string_view RawContent(int id) const;
};

struct ParseOptions {
  size_t maxDepth = 256;
};

Tree Parse(std::string_view text, const ParseOptions& opts = {});

// One HTML element: a nameless element writes only its (escaped) value and its children.
struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string value;
  std::vector<int> children;
};

class Compiler;

// What a tag compiler returns: the element it built and where the node's children go.
struct Compiled {
  int element = -1;
  // Children compiled and appended to this element (-1: the compiler dealt with them itself).
  int childrenInto = -1;
  // When childrenInto is set and the node has no children, an empty nameless child is added.
  bool emptyChildWhenNone = true;
};

using TagCompiler = std::function<Compiled(Compiler& c, const Tree& tree, int node)>;

class Compiler {
 public:
  // The standard compilers: b, i, u, s, url, color, size, code, and the default for other tags.
  Compiler();

  std::map<std::string, TagCompiler> tags;

  // Compiles the tree into HTML.
  std::string Compile(const Tree& tree);

  // Element arena of the compilation running now.
  int NewElement(std::string name);
  Element& El(int id) { return elements_[static_cast<size_t>(id)]; }
  void Append(int parent, int child) { El(parent).children.push_back(child); }
  int TextElement(std::string text);
  // The standard compiler of tags without an entry: raw opening text, children, raw closing text.
  Compiled CompileDefault(const Tree& tree, int node);

 private:
  std::vector<Element> elements_;
  std::string write(int root) const;
};

// Replaces & ' < > " by &amp; &#39; &lt; &gt; &#34;.
std::string EscapeHTML(std::string_view s);

}  // namespace pomex::services::bbcode
