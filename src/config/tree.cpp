/*
 * Turns YAML and JSON text into one tree type and writes trees back as YAML. YAML text is checked
 * against the limits first, then loaded by yaml-cpp and walked node by node, while plain scalars
 * get their type from ResolvePlain. The writer asks the same function which strings need quotes,
 * so a string comes back as a string. One budget per document bounds the values and text a walk
 * may take, and yaml-cpp's exceptions are turned into errors at the two public functions that call
 * it.
 */
#include "config/tree.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "base/format.h"
#include "base/strings.h"
#include "base/text_place.h"
#include "base/yaml_check.h"

namespace pomex::config {
namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

// What one document has built so far. YAML aliases reuse a node wherever they are named, so the
// walk counts every visit: a small file cannot stand for more than the limits allow.
class treeBudget {
 public:
  Status Take(size_t text_bytes) {
    // The count rises before the test, so a document of exactly kMaxTreeValues values passes and
    // the next one is refused.
    if (++values_ > kMaxTreeValues) {
      return Unexpected(Errorf("document expands to more than %d values", kMaxTreeValues));
    }
    text_bytes_ += static_cast<int64_t>(text_bytes);
    if (text_bytes_ > kMaxTreeTextBytes) {
      return Unexpected(Errorf("document expands to more than %d bytes of text", kMaxTreeTextBytes));
    }
    return {};
  }

 private:
  int64_t values_ = 0;
  int64_t text_bytes_ = 0;
};

// Charges a parsed JSON tree as the YAML walk charges its nodes: a key counts as a value of its
// own. The object {"a":"bc"} costs three values and three bytes of text.
Status TakeAll(const Tree& v, treeBudget& budget) {
  if (v.is_object()) {
    POMEX_RETURN_IF_ERROR(budget.Take(0));
    for (const auto& [k, e] : v.items()) {
      POMEX_RETURN_IF_ERROR(budget.Take(k.size()));
      POMEX_RETURN_IF_ERROR(TakeAll(e, budget));
    }
    return {};
  }
  if (v.is_array()) {
    POMEX_RETURN_IF_ERROR(budget.Take(0));
    for (const auto& e : v) POMEX_RETURN_IF_ERROR(TakeAll(e, budget));
    return {};
  }
  return budget.Take(v.is_string() ? v.get_ref<const std::string&>().size() : 0);
}

const RE2& IntPattern() {
  static const RE2 re("[-+]?[0-9]+");
  return re;
}
const RE2& FloatPattern() {
  // Integers match this pattern too, so the integer test has to come first in ResolvePlain.
  static const RE2 re(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
  return re;
}

bool IsNullText(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// Gives an unquoted scalar its type. The tests run from narrow to wide and text is what remains.
// Leading zeros don't mean octal: "010" is 10, while "0o10" is 8 and "0x1F" is 31.
Tree ResolvePlain(const std::string& s) {
  if (IsNullText(s)) return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  if (RE2::FullMatch(s, IntPattern())) {
    // strtoll reports overflow through errno and doesn't reset it on success, so it is cleared
    // first. 9223372036854775808, one past the int64_t maximum, falls through to a double.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0') return static_cast<int64_t>(v);
    return std::strtod(s.c_str(), nullptr);
  }
  // The length test asks for something after the prefix. When the digits don't fit the base, as in
  // "0xZZ", the scalar goes on to the later tests and ends as text.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
    const int base = s[1] == 'x' ? 16 : 8;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str() + 2, &end, base);
    if (errno == 0 && end && *end == '\0') return static_cast<int64_t>(v);
  }
  if (RE2::FullMatch(s, FloatPattern())) return std::strtod(s.c_str(), nullptr);
  // Only these spellings are special, so "inf" without the dot stays text.
  static const std::map<std::string, double, std::less<>> specials = {
      {".inf", INFINITY}, {".Inf", INFINITY}, {".INF", INFINITY}, {"+.inf", INFINITY}, {"+.Inf", INFINITY},
      {"+.INF", INFINITY}, {"-.inf", -INFINITY}, {"-.Inf", -INFINITY}, {"-.INF", -INFINITY},
      {".nan", NAN}, {".NaN", NAN}, {".NAN", NAN}};
  if (auto it = specials.find(s); it != specials.end()) return it->second;
  return s;
}

std::optional<text::Place> placeOf(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null() || mark.line < 0 || mark.column < 0) return std::nullopt;
  return text::Place{static_cast<size_t>(mark.line) + 1, static_cast<size_t>(mark.column) + 1};
}

// A refusal of the tree reader, at the node's place when the reader kept one.
Error refusalAt(const YAML::Node& node, std::string what) {
  // The place is added only when the node has a usable mark; otherwise the message goes out
  // without one.
  if (auto at = placeOf(node)) return yaml::ErrorAt(*at, std::move(what));
  return Errorf("yaml: %s", what);
}

std::string childPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// The walk of one checked document into a tree, noting where each mapping value stands.
class treeWalk {
 public:
  explicit treeWalk(TreePlaces* places) : places_(places) {}

  Result<Tree> Convert(const YAML::Node& node, int depth, const std::string& path) {
    // The check bounds nesting (aliases expanded) before this walk; the bound stays here should
    // the two readers ever see a document differently.
    if (depth > yaml::kMaxNestingDepth) return Unexpected(refusalAt(node, "exceeded max depth"));
    // Each visit is charged before its value is built, so an alias named many times pays each time
    // and the walk stops at the limit.
    if (auto st = budget_.Take(node.IsScalar() ? node.Scalar().size() : 0); !st) {
      return Unexpected(refusalAt(node, st.error().Message()));
    }
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return Tree(nullptr);
      case YAML::NodeType::Scalar: {
        const std::string& tag = node.Tag();
        // yaml-cpp tags a quoted scalar "!", so "123" in quotes stays text; an explicit string tag
        // has the same effect. Other scalars go by their spelling.
        if (tag == "!" || tag == kStrTag || tag == "!!str") return Tree(node.Scalar());
        return ResolvePlain(node.Scalar());
      }
      case YAML::NodeType::Sequence: {
        Tree out = Tree::array();
        for (const auto& child : node) {
          // Items get the sequence's own path, without an index. Two mappings in the list x that
          // both hold a key a share the path "x.a".
          POMEX_ASSIGN_OR_RETURN(Tree v, Convert(child, depth + 1, path));
          out.push_back(std::move(v));
        }
        return out;
      }
      case YAML::NodeType::Map: {
        Tree out = Tree::object();
        for (const auto& kv : node) {
          if (!kv.first.IsScalar() && !kv.first.IsNull()) return Unexpected(refusalAt(kv.first, "mapping key is not a scalar"));
          std::string key = kv.first.IsNull() ? "" : kv.first.Scalar();
          if (auto st = budget_.Take(key.size()); !st) return Unexpected(refusalAt(kv.first, st.error().Message()));
          // Keys are compared as text, so 1 and "1" in one mapping clash. Refusing the second
          // keeps it from silently replacing the first.
          if (out.contains(key)) return Unexpected(refusalAt(kv.first, Sprintf("mapping key %q already defined", key)));
          const std::string at = childPath(path, key);
          // Noted before the value is converted, so the place is known even when the conversion
          // then fails.
          Note(at, kv.second, kv.first);
          POMEX_ASSIGN_OR_RETURN(Tree v, Convert(kv.second, depth + 1, at));
          out[key] = std::move(v);
        }
        return out;
      }
    }
    return Tree(nullptr);
  }

  // The value's own place; a key given no value stands where its key does.
  void Note(const std::string& path, const YAML::Node& value, const YAML::Node& key) {
    // The first place under a path stays, which settles what list items with equal paths report.
    if (places_ == nullptr || places_->contains(path)) return;
    if (auto at = placeOf(value)) {
      places_->emplace(path, *at);
    } else if (auto key_at = placeOf(key)) {
      places_->emplace(path, *key_at);
    }
  }

 private:
  treeBudget budget_;
  TreePlaces* places_;
};

void Emit(YAML::Emitter& out, const Tree& v) {
  if (v.is_null()) {
    out << YAML::Null;
  } else if (v.is_boolean()) {
    out << YAML::TrueFalseBool << v.get<bool>();
  } else if (v.is_number_integer()) {
    // is_number_integer is true for unsigned numbers as well; testing for them here keeps values
    // above the int64_t maximum from turning negative.
    if (v.is_number_unsigned()) {
      out << v.get<uint64_t>();
    } else {
      out << v.get<int64_t>();
    }
  } else if (v.is_number_float()) {
    double f = v.get<double>();
    // The dotted spellings are those ResolvePlain reads back as numbers.
    if (std::isnan(f)) {
      out << ".nan";
    } else if (std::isinf(f)) {
      out << (f > 0 ? ".inf" : "-.inf");
    } else {
      out << FormatFloat(f, 'g', -1, 64);
    }
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    // Quotes are needed where the plain text would read as another type, such as "true", "12" or
    // the empty string, and where spaces at the edges would be lost.
    if (!PlainScalarIsText(s) || strings::TrimSpace(s) != s) {
      out << YAML::DoubleQuoted << s;
    } else {
      out << s;
    }
  } else if (v.is_array()) {
    // An empty sequence has no items to show in block style, so it is written in flow style as
    // brackets; empty mappings below are treated likewise.
    if (v.empty()) out << YAML::Flow;
    out << YAML::BeginSeq;
    for (const auto& e : v) Emit(out, e);
    out << YAML::EndSeq;
  } else if (v.is_object()) {
    if (v.empty()) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const auto& [k, e] : v.items()) {
      out << YAML::Key;
      if (PlainScalarIsText(k) && !k.empty()) {
        out << k;
      } else {
        out << YAML::DoubleQuoted << k;
      }
      out << YAML::Value;
      Emit(out, e);
    }
    out << YAML::EndMap;
  }
}

}  // namespace

// Relies on the reader's own typing, so a new plain form added to ResolvePlain is quoted by the
// writer without further change.
bool PlainScalarIsText(std::string_view text) {
  if (text.empty()) return false;
  return ResolvePlain(std::string(text)).is_string();
}

Result<Tree> ParseYAMLTree(std::string_view text, TreePlaces* places) {
  // The check runs first: it refuses, within the limits and by place, what would cost the tree
  // reader (nesting, alias expansion) before that reader sees the text.
  POMEX_ASSIGN_OR_RETURN(const std::string checked,
                         yaml::CheckedText(text, yaml::Limits{.max_depth = yaml::kMaxNestingDepth,
                                                              .max_values = kMaxTreeValues,
                                                              .max_text_bytes = kMaxTreeTextBytes}));
  // yaml-cpp reports errors by throwing, both while loading and when a node is read, so the walk
  // stays inside the block.
  try {
    YAML::Node node = YAML::Load(checked);
    // Places from an earlier document are dropped only after this one loads; on a load error the
    // caller's map still holds the old ones.
    if (places != nullptr) places->clear();
    treeWalk walk(places);
    if (places != nullptr) {
      // The empty path stands for the document's root, which childPath relies on to leave out a
      // leading dot.
      if (auto at = placeOf(node)) places->emplace("", *at);
    }
    return walk.Convert(node, 0, "");
  } catch (const std::exception& e) {
    return Unexpected(Errorf("yaml: %s", e.what()));
  }
}

Result<Tree> ParseJSONTree(std::string_view text) {
  Result<Tree> parsed = json::Parse(text);
  if (!parsed) {
    // A settings document is told by its place, as a YAML one is.
    if (errors::As<json::SyntaxError>(parsed.error())) {
      return Unexpected(Errorf("json: %w", json::PlacedSyntaxError(text, parsed.error())));
    }
    return Unexpected(parsed.error());
  }
  Tree tree = std::move(*parsed);
  treeBudget budget;
  // The budget is applied to the finished tree here: JSON has no aliases, so the tree can't grow
  // far beyond its text.
  if (auto st = TakeAll(tree, budget); !st) return Unexpected(Errorf("json: %w", st.error()));
  return tree;
}

Result<std::string> EmitYAML(const Tree& tree) {
  try {
    YAML::Emitter out;
    out.SetIndent(2);
    Emit(out, tree);
    // The emitter records a bad state instead of throwing for it, so the state is tested before
    // the text is used.
    if (!out.good()) return Unexpected(Errorf("yaml: %s", out.GetLastError()));
    std::string text = out.c_str();
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    return text;
  } catch (const std::exception& e) {
    return Unexpected(Errorf("yaml: %s", e.what()));
  }
}

// Names the kinds as Go prints them, for messages that use Go's wording. Unsigned numbers are
// "int" too.
std::string KindOf(const Tree& v) {
  if (v.is_null()) return "<nil>";
  if (v.is_boolean()) return "bool";
  if (v.is_number_integer()) return "int";
  if (v.is_number_float()) return "float64";
  if (v.is_string()) return "string";
  if (v.is_array()) return "[]interface {}";
  return "map[string]interface {}";
}

std::string ScalarText(const Tree& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // Unsigned comes before the general integer test, which would also match and misread large
  // values.
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) return FormatFloat(v.get<double>(), 'g', -1, 64);
  // Null, arrays and objects have no scalar text; parseDefaultTrackersValue relies on the empty
  // result to drop them.
  return "";
}

// Sorts object keys in byte order at every depth, while arrays keep their order because it carries
// meaning.
Tree SortedKeys(const Tree& v) {
  if (v.is_array()) {
    Tree out = Tree::array();
    for (const auto& e : v) out.push_back(SortedKeys(e));
    return out;
  }
  if (!v.is_object()) return v;
  // The map holds pointers into v, which outlives it, so subtrees aren't copied just to be sorted.
  std::map<std::string, const Tree*> sorted;
  for (const auto& [k, e] : v.items()) sorted[k] = &e;
  Tree out = Tree::object();
  for (const auto& [k, e] : sorted) out[k] = SortedKeys(*e);
  return out;
}

}  // namespace pomex::config
