/*
 * Keeps a JSON object behind a pointer, changing numbers on the way in and key order on the way
 * out. Decode passes incoming members through Floats, and ToJSON passes the held object through
 * Sorted. FromValue does neither, so integers given to it stay integers. A null pointer means
 * absent, which ToJSON writes as null, while an object without members is written as {}.
 */
#include "api/any_map.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace pomex::api {
namespace {

// Object keys sorted bytewise at every level.
json::Value Sorted(const json::Value& v) {
  if (v.is_object()) {
    std::vector<std::string> keys;
    keys.reserve(v.size());
    for (const auto& [key, _] : v.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    json::Value out = json::Value::object();
    for (const auto& key : keys) out[key] = Sorted(v.at(key));
    return out;
  }
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& element : v) out.push_back(Sorted(element));
    return out;
  }
  return v;
}

json::Value Floats(const json::Value& v) {
  if (v.is_object()) {
    json::Value out = json::Value::object();
    for (const auto& [key, element] : v.items()) out[key] = Floats(element);
    return out;
  }
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& element : v) out.push_back(Floats(element));
    return out;
  }
  if (v.is_number_integer()) {
    // The unsigned case is read apart because a value above the int64 range would otherwise turn
    // negative. Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    return v.is_number_unsigned() ? json::Value(static_cast<double>(v.get<uint64_t>()))
                                  : json::Value(static_cast<double>(v.get<int64_t>()));
  }
  return v;
}

}  // namespace

AnyMap::AnyMap() = default;
AnyMap::AnyMap(const AnyMap& other)
    : value_(other.value_ ? std::make_unique<json::Value>(*other.value_) : nullptr) {}
AnyMap::AnyMap(AnyMap&& other) noexcept = default;
AnyMap& AnyMap::operator=(const AnyMap& other) {
  if (this != &other) value_ = other.value_ ? std::make_unique<json::Value>(*other.value_) : nullptr;
  return *this;
}
AnyMap& AnyMap::operator=(AnyMap&& other) noexcept = default;
AnyMap::~AnyMap() = default;

AnyMap AnyMap::FromValue(const json::Value& object) {
  AnyMap m;
  if (object.is_object()) m.value_ = std::make_unique<json::Value>(object);
  return m;
}

bool AnyMap::empty() const { return value_ == nullptr || value_->empty(); }

json::Value AnyMap::ToJSON() const {
  if (!value_) return nullptr;
  return Sorted(*value_);
}

Status AnyMap::Decode(const json::Value& v, std::string_view field) {
  if (v.is_null()) {
    value_.reset();
    return {};
  }
  // Refused before value_ is touched, so a failed decode keeps the earlier map.
  if (!v.is_object()) return Unexpected(json::TypeError(v, field, "map[string]interface {}"));
  // Members merge into a map that is already there, as they do in Go.
  json::Value merged = value_ ? *value_ : json::Value::object();
  // The merge is one level deep: {"a":{"x":1}} followed by {"a":{"y":2}} leaves {"a":{"y":2}}.
  for (const auto& [key, element] : v.items()) merged[key] = Floats(element);
  value_ = std::make_unique<json::Value>(std::move(merged));
  return {};
}

bool operator==(const AnyMap& a, const AnyMap& b) {
  // With at least one side null, the pointers match only if both are, so absent differs from an
  // empty object.
  if (!a.value_ || !b.value_) return a.value_ == b.value_;
  return *a.value_ == *b.value_;
}

}  // namespace pomex::api
