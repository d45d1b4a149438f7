// Field visitors shared by the records' ToJSON/FromJSON. Include from .cpp files only: it pulls in
// <nlohmann/json.hpp>.
//
// A record lists its fields once, in declared order, in a JSONFields(self, visit) function; the
// writer and the reader walk that same list, so the key order and the key names cannot drift
// apart between the two directions.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/any_map.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "base/time.h"

namespace pomex::api::record_json {

using Bytes = std::vector<uint8_t>;

template <class T>
struct IsMap : std::false_type {};
template <class T, class C, class A>
struct IsMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsVec : std::false_type {};
template <class T, class A>
struct IsVec<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOpt : std::false_type {};
template <class T>
struct IsOpt<std::optional<T>> : std::true_type {};

// Go's encoding of a field value: a nil (empty) slice or map is null, []byte is base64 text.
template <class T>
json::Value Encode(const T& item) {
  if constexpr (std::is_same_v<T, Bytes>) {
    if (item.empty()) return nullptr;
    return json::Value::binary(json::Value::binary_t::container_type(item.begin(), item.end()));
  } else if constexpr (std::is_same_v<T, AnyMap>) {
    return item.ToJSON();
  } else if constexpr (json::detail::HasToJSON<T>) {
    return item.ToJSON();
  } else if constexpr (IsOpt<T>::value) {
    if (!item) return nullptr;
    // A list or map that is present but empty is [] or {}, not null.
    if constexpr (IsVec<typename T::value_type>::value) {
      if (item->empty()) return json::Value::array();
    } else if constexpr (IsMap<typename T::value_type>::value) {
      if (item->empty()) return json::Value::object();
    }
    return Encode(*item);
  } else if constexpr (IsVec<T>::value) {
    if (item.empty()) return nullptr;
    json::Value array = json::Value::array();
    for (const auto& element : item) array.push_back(Encode(element));
    return array;
  } else if constexpr (IsMap<T>::value) {
    if (item.empty()) return nullptr;
    json::Value object = json::Value::object();
    for (const auto& [key, element] : item) object[key] = Encode(element);
    return object;
  } else {
    return json::Value(item);
  }
}

// Go's omitempty test for the kinds our records mark so.
template <class T>
bool IsEmptyValue(const T& item) {
  if constexpr (std::is_same_v<T, std::string>) {
    return item.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !item;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return item == T{};
  } else if constexpr (IsOpt<T>::value) {
    return !item.has_value();
  } else {
    return item.empty();
  }
}

Status DecodeTime(const json::Value& v, std::string_view field, Time& out);
Status DecodeBytes(const json::Value& v, std::string_view field, Bytes& out);

// Go's decoding of one value into a field (see json::DecodeInto), plus times and bytes.
template <class T>
Status DecodeValue(const json::Value& v, std::string_view field, T& out) {
  if constexpr (std::is_same_v<T, Time>) {
    return DecodeTime(v, field, out);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return DecodeBytes(v, field, out);
  } else if constexpr (std::is_same_v<T, AnyMap>) {
    return out.Decode(v, field);
  } else if constexpr (IsOpt<T>::value && !json::detail::HasFromJSON<T>) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if (out) inner = *out;
    POMEX_RETURN_IF_ERROR(DecodeValue(v, field, inner));
    out = std::move(inner);
    return {};
  } else if constexpr (IsVec<T>::value && !std::is_same_v<T, Bytes>) {
    if (v.is_null()) {
      out.clear();
      return {};
    }
    if (!v.is_array()) return Unexpected(json::TypeError(v, field, json::detail::GoTypeName<T>()));
    T result;
    result.reserve(v.size());
    for (const auto& element : v) {
      typename T::value_type item{};
      POMEX_RETURN_IF_ERROR(DecodeValue(element, field, item));
      result.push_back(std::move(item));
    }
    out = std::move(result);
    return {};
  } else if constexpr (IsMap<T>::value) {
    if (v.is_null()) {
      out.clear();
      return {};
    }
    if (!v.is_object()) return Unexpected(json::TypeError(v, field, json::detail::GoTypeName<T>()));
    for (const auto& [key, element] : v.items()) {
      typename T::mapped_type item{};
      POMEX_RETURN_IF_ERROR(DecodeValue(element, field, item));
      out[key] = std::move(item);
    }
    return {};
  } else {
    return json::DecodeInto(v, field, out);
  }
}

// Writes fields into an object in the order they are visited.
class Writer {
 public:
  template <class T>
  void operator()(std::string_view key, const T& field) {
    out_[std::string(key)] = Encode(field);
  }
  // A field tagged omitempty: left out when it holds its zero value.
  template <class T>
  void OmitEmpty(std::string_view key, const T& field) {
    if (!IsEmptyValue(field)) (*this)(key, field);
  }
  // A list or map written as [] or {} when empty (a slice or map that the code always makes).
  template <class T>
  void NonNil(std::string_view key, const T& field) {
    if (field.empty()) {
      out_[std::string(key)] = IsMap<T>::value ? json::Value::object() : json::Value::array();
    } else {
      (*this)(key, field);
    }
  }
  // Members of an embedded record, flattened into this object.
  template <class R>
  void Embed(const R& record) {
    const json::Value members = record.ToJSON();
    for (const auto& [key, value] : members.items()) out_[key] = value;
  }

  json::Value Take() { return std::move(out_); }

 private:
  json::Value out_ = json::Value::object();
};

// Reads fields from an object as Go's decoder does; the first failure is kept.
class Reader {
 public:
  explicit Reader(const json::Value& in) : in_(in) {}

  template <class T>
  void operator()(std::string_view key, T& field) {
    if (err_) return;
    const json::Value* member = json::Find(in_, key);
    if (member == nullptr) return;
    Status st = DecodeValue(*member, key, field);
    if (!st) err_ = st.error();
  }
  template <class T>
  void OmitEmpty(std::string_view key, T& field) {
    (*this)(key, field);
  }
  template <class T>
  void NonNil(std::string_view key, T& field) {
    (*this)(key, field);
  }
  // An embedded record reads its members from the same object.
  template <class R>
  void Embed(R& record) {
    if (err_) return;
    auto parsed = R::FromJSON(in_);
    if (!parsed) {
      err_ = parsed.error();
      return;
    }
    record = std::move(*parsed);
  }

  const Error& error() const { return err_; }

 private:
  const json::Value& in_;
  Error err_;
};

}  // namespace pomex::api::record_json

// Defines R::ToJSON and R::FromJSON from an overload declared in the .cpp before the macro:
//   template <class V> void JSONFields(R& s, V& v) { v("Key", s.Key); ... }
// The writer only reads the fields, so ToJSON may hand it the record without const.
#define POMEX_API_RECORD_JSON(R)                                                               \
  ::pomex::json::Value R::ToJSON() const {                                                      \
    ::pomex::api::record_json::Writer w;                                                        \
    JSONFields(const_cast<R&>(*this), w);                                                         \
    return w.Take();                                                                            \
  }                                                                                             \
  ::pomex::Result<R> R::FromJSON(const ::pomex::json::Value& v) {                               \
    if (::pomex::Error err = ::pomex::json::CheckObject(v, "api." #R)) return ::pomex::Unexpected(err); \
    R record;                                                                                   \
    if (v.is_null()) return record;                                                             \
    ::pomex::api::record_json::Reader r(v);                                                     \
    JSONFields(record, r);                                                                        \
    if (r.error()) return ::pomex::Unexpected(r.error());                                       \
    return record;                                                                              \
  }
