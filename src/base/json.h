// JSON values, written and read the way Go's encoding/json writes and reads them.
//
// Values are nlohmann::ordered_json, which keeps members in insertion order: a record inserts
// its keys in declared order, so Marshal writes them in that order, as Go writes a struct.
// Use std::map (sorted) and insert in its order where Go would marshal a map.
//
// Records follow one style. The header declares, the .cpp (which includes <nlohmann/json.hpp>)
// defines:
//
//   struct Tracker {
//     std::string name;
//     std::optional<int64_t> id;
//     std::vector<std::string> tags;
//     json::Value ToJSON() const;
//     static Result<Tracker> FromJSON(const json::Value& v);
//   };
//
//   json::Value Tracker::ToJSON() const {
//     json::Value v = json::Value::object();
//     v["name"] = name;
//     v["id"] = json::OptionalToJSON(id);     // null when absent
//     v["tags"] = json::ListToJSON(tags);     // [] (NilListToJSON gives null when empty)
//     return v;
//   }
//
//   Result<Tracker> Tracker::FromJSON(const json::Value& v) {
//     if (Error err = json::CheckObject(v, "Tracker")) return std::unexpected(err);
//     Tracker t;
//     POMEX_RETURN_IF_ERROR(json::ReadInto(v, "name", t.name));
//     POMEX_RETURN_IF_ERROR(json::ReadInto(v, "id", t.id));
//     POMEX_RETURN_IF_ERROR(json::ReadInto(v, "tags", t.tags));
//     return t;
//   }
//
// ReadInto follows Go's decoder: keys match case-insensitively, a missing key or a null leaves
// the field as it is (an optional becomes empty on null), a null list is empty, and a value of
// the wrong kind is an error "json: cannot unmarshal string into Go struct field tags of type
// []string". Nested records and lists of records work through their own FromJSON.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace pomex::json {

using Value = nlohmann::ordered_json;

// Go refuses to nest deeper than this when reading.
inline constexpr int kMaxNestingDepth = 10000;

// ---- Writing ----

struct MarshalOptions {
  // Go's default escapes <, > and & (SetEscapeHTML(true)).
  bool escape_html = true;
};

// Compact JSON as Go's json.Marshal writes it. NaN and infinities, which Go refuses, are
// written as null here; use MarshalChecked to get Go's error instead.
std::string Marshal(const Value& value, MarshalOptions options = {});
// As json.MarshalIndent: every element on its own line starting with prefix and one indent per
// level, "key": value, empty containers as [] and {}; no final line break.
std::string MarshalIndent(const Value& value, std::string_view prefix, std::string_view indent,
                          MarshalOptions options = {});
// Marshal, failing like Go with "json: unsupported value: NaN" (or +Inf, -Inf).
Result<std::string> MarshalChecked(const Value& value, MarshalOptions options = {});

// A string encoded as a JSON string literal, quotes included (Go's escaping, see Marshal).
std::string QuoteString(std::string_view text, bool escape_html = true);
// A float64 as Go's encoder writes it: 'f' format for 1e-6 <= |f| < 1e21, else 'e' format with
// a short exponent ("1e-7", "1.5e+300"). Integral values have no ".0".
std::string FormatNumber(double value);
// The float64 a well-formed JSON number reads as, as Go's decoder reads it: one too small for a
// double is zero of its sign; one too large has none.
std::optional<double> NumberValue(std::string_view number);

// ---- Reading ----

struct ParseOptions {
  // Read every number as a float64, as Go does when decoding into an interface{}. Otherwise
  // integers that fit int64 (or uint64) are kept as integers.
  bool float_numbers = false;
};

// Go's SyntaxError: the message is Go's text ("invalid character 'x' looking for beginning of
// value", "unexpected end of JSON input"); offset is the byte offset where reading stopped.
class SyntaxError : public ErrorNode {
 public:
  SyntaxError(std::string message, size_t offset) : message_(std::move(message)), offset_(offset) {}
  std::string Message() const override { return message_; }
  size_t offset() const { return offset_; }

 private:
  std::string message_;
  size_t offset_;
};

// Parses one JSON text (blank space around it allowed). Strings are decoded like Go: invalid
// UTF-8 and lone surrogate escapes become U+FFFD.
Result<Value> Parse(std::string_view text, ParseOptions options = {});

// A SyntaxError of Parse over text told by its place alone: "line 1, column 7: unexpected
// character looking for beginning of value". Go's text quotes the character reading stopped at,
// and a reply or a settings file may hold a secret there. Any other error comes back as it is.
Error PlacedSyntaxError(std::string_view text, const Error& err);

// Go's key folding for field matching (ASCII upper case; other letters upper(lower(r))).
std::string FoldKey(std::string_view key);

// The member Go's decoder would store in a field named key: the last member whose key folds to
// the same text (Go assigns each matching member in turn, so the last one wins). nullptr when
// obj is not an object or no member matches.
const Value* Find(const Value& obj, std::string_view key);
// The member with exactly this key, or nullptr.
const Value* FindExact(const Value& obj, std::string_view key);
// Whether Find finds a member (even one that is null).
bool Has(const Value& obj, std::string_view key);
bool IsNull(const Value& value);

// Lenient getters: the zero value when the key is missing, null, or of another kind.
std::string GetString(const Value& obj, std::string_view key);
int64_t GetInt(const Value& obj, std::string_view key);
bool GetBool(const Value& obj, std::string_view key);
double GetFloat(const Value& obj, std::string_view key);
std::vector<std::string> GetStringList(const Value& obj, std::string_view key);

// Strict readers: the zero value when missing or null, an error when the kind is wrong (Go's
// "json: cannot unmarshal number into Go struct field name of type string").
Result<std::string> ReadString(const Value& obj, std::string_view key);
Result<int64_t> ReadInt(const Value& obj, std::string_view key);
Result<bool> ReadBool(const Value& obj, std::string_view key);
Result<double> ReadFloat(const Value& obj, std::string_view key);
Result<std::vector<std::string>> ReadStringList(const Value& obj, std::string_view key);

// Conversions of one value (not a member), as Go decodes it into a variable of that type. A
// null leaves out unchanged. field names the destination in the error text.
Status Decode(const Value& v, std::string_view field, std::string& out);
Status Decode(const Value& v, std::string_view field, int64_t& out);
Status Decode(const Value& v, std::string_view field, int& out);
Status Decode(const Value& v, std::string_view field, bool& out);
Status Decode(const Value& v, std::string_view field, double& out);

// The Go kind word of a value for error texts: "string", "number", "bool", "array", "object",
// "null".
std::string KindName(const Value& v);
// "json: cannot unmarshal <kind> into Go struct field <field> of type <type>".
Error TypeError(const Value& v, std::string_view field, std::string_view go_type);
// A record read from a value that is not an object: "json: cannot unmarshal array into Go value
// of type <go_type>"; nil for objects and null.
Error CheckObject(const Value& v, std::string_view go_type);

namespace detail {
template <class T>
concept HasFromJSON = requires(const Value& v) {
  { T::FromJSON(v) };
};
template <class T>
concept HasToJSON = requires(const T& t) {
  { t.ToJSON() };
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

// Go's spelling of the destination type, for error texts.
template <class T>
std::string GoTypeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, int>) {
    return "int";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else if constexpr (IsVector<T>::value) {
    return "[]" + GoTypeName<typename T::value_type>();
  } else if constexpr (IsOptional<T>::value) {
    return "*" + GoTypeName<typename T::value_type>();
  } else if constexpr (IsStringMap<T>::value) {
    return "map[string]" + GoTypeName<typename T::mapped_type>();
  } else {
    return "struct";
  }
}
}  // namespace detail

// Decodes v into out following Go's rules for the destination type (records by FromJSON,
// lists element by element with null as empty, optionals set unless null, maps by key).
// The templates need the complete Value type: call them from .cpp files that include
// <nlohmann/json.hpp>.
template <class T, class V = Value>
Status DecodeInto(const V& v, std::string_view field, T& out) {
  if constexpr (detail::IsOptional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if (out) inner = *out;
    POMEX_RETURN_IF_ERROR(DecodeInto(v, field, inner));
    out = std::move(inner);
    return {};
  } else if constexpr (detail::IsVector<T>::value) {
    if (v.is_null()) {
      out.clear();
      return {};
    }
    if (!v.is_array()) return std::unexpected(TypeError(v, field, detail::GoTypeName<T>()));
    T result;
    result.reserve(v.size());
    for (const auto& element : v) {
      typename T::value_type item{};
      POMEX_RETURN_IF_ERROR(DecodeInto(element, field, item));
      result.push_back(std::move(item));
    }
    out = std::move(result);
    return {};
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (v.is_null()) {
      out.clear();
      return {};
    }
    if (!v.is_object()) return std::unexpected(TypeError(v, field, detail::GoTypeName<T>()));
    for (const auto& [key, element] : v.items()) {
      typename T::mapped_type item{};
      POMEX_RETURN_IF_ERROR(DecodeInto(element, field, item));
      out[key] = std::move(item);
    }
    return {};
  } else if constexpr (detail::HasFromJSON<T>) {
    if (v.is_null()) return {};
    auto parsed = T::FromJSON(v);
    if (!parsed) return std::unexpected(parsed.error());
    out = std::move(*parsed);
    return {};
  } else if constexpr (std::is_same_v<T, V>) {
    out = v;
    return {};
  } else {
    return Decode(v, field, out);
  }
}

// Reads the member key of obj into out (see DecodeInto); a missing member leaves out as is.
template <class T>
Status ReadInto(const Value& obj, std::string_view key, T& out) {
  const Value* member = Find(obj, key);
  if (member == nullptr) return {};
  return DecodeInto(*member, key, out);
}

// The value of a field for ToJSON: records by ToJSON, others as nlohmann converts them.
template <class T, class V = Value>
V ToValue(const T& item) {
  if constexpr (detail::HasToJSON<T>) {
    return item.ToJSON();
  } else if constexpr (detail::IsOptional<T>::value) {
    return item ? ToValue<typename T::value_type, V>(*item) : V(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    V array = V::array();
    for (const auto& element : item) array.push_back(ToValue<typename T::value_type, V>(element));
    return array;
  } else if constexpr (detail::IsStringMap<T>::value) {
    V object = V::object();
    for (const auto& [key, element] : item) object[key] = ToValue<typename T::mapped_type, V>(element);
    return object;
  } else {
    return V(item);
  }
}

// null when absent.
template <class T, class V = Value>
V OptionalToJSON(const std::optional<T>& item) {
  return ToValue<std::optional<T>, V>(item);
}
// Always an array ([] when empty): a Go slice that was made, not nil.
template <class T, class V = Value>
V ListToJSON(const std::vector<T>& items) {
  return ToValue<std::vector<T>, V>(items);
}
// null when empty: a Go slice left nil.
template <class T, class V = Value>
V NilListToJSON(const std::vector<T>& items) {
  if (items.empty()) return V(nullptr);
  return ToValue<std::vector<T>, V>(items);
}

}  // namespace pomex::json
