// Bencode (BEP 3) values, reader and writer. The reader can hand back chosen keys of the top-level
// dictionary as their raw bytes, so that the info dictionary of a read torrent is written back
// byte for byte and its hash stays exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace pomex::bencode {

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;

class Value;
using List = std::vector<Value>;
// Keys in ascending byte order, as the format requires when writing.
using Dict = std::map<std::string, Value>;

// Already-encoded bytes, written verbatim.
struct Raw {
  std::string bytes;
  friend bool operator==(const Raw&, const Raw&) = default;
};

class Value {
 public:
  enum class Kind { kInt, kString, kList, kDict, kRaw };

  Value() : v_(int64_t{0}) {}
  Value(int64_t i) : v_(i) {}                      // NOLINT: implicit on purpose
  Value(int i) : v_(int64_t{i}) {}                 // NOLINT
  Value(std::string s) : v_(std::move(s)) {}       // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  Value(const char* s) : v_(std::string(s)) {}     // NOLINT
  Value(List l) : v_(std::move(l)) {}              // NOLINT
  Value(Dict d) : v_(std::move(d)) {}              // NOLINT
  Value(Raw r) : v_(std::move(r)) {}               // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsInt() const { return kind() == Kind::kInt; }
  bool IsString() const { return kind() == Kind::kString; }
  bool IsList() const { return kind() == Kind::kList; }
  bool IsDict() const { return kind() == Kind::kDict; }
  bool IsRaw() const { return kind() == Kind::kRaw; }

  int64_t AsInt() const { return std::get<int64_t>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const List& AsList() const { return std::get<List>(v_); }
  List& AsList() { return std::get<List>(v_); }
  const Dict& AsDict() const { return std::get<Dict>(v_); }
  Dict& AsDict() { return std::get<Dict>(v_); }
  const Raw& AsRaw() const { return std::get<Raw>(v_); }

  // The member of a dictionary, or nullptr (also when this is no dictionary).
  const Value* Find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<int64_t, std::string, List, Dict, Raw> v_;
};

struct DecodeOptions {
  // Top-level dictionary keys whose values are returned as Raw instead of being decoded (they
  // are still checked to be well formed).
  std::vector<std::string> raw_top_level_keys;
  // Whether bytes after the first value are refused.
  bool allow_trailing = false;
};

// One value from data. Errors read "bencode: <what> at offset <n>".
Result<Value> Decode(std::string_view data, const DecodeOptions& options = {});

// The encoding of the value: dictionary keys in byte order, Raw bytes as they are.
std::string Encode(const Value& value);
void EncodeTo(std::string& out, const Value& value);

}  // namespace pomex::bencode
