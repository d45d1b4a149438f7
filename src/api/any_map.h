// A JSON object of arbitrary values (a decoded map of any), kept opaque so that headers need not
// include the JSON library.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace pomex::api {

// Absent (written as null) until a value is set. Copies are deep. Written with its keys sorted at
// every level and read with every number as a float64, as a decoded map of any values is.
class AnyMap {
 public:
  AnyMap();
  AnyMap(const AnyMap& other);
  AnyMap(AnyMap&& other) noexcept;
  AnyMap& operator=(const AnyMap& other);
  AnyMap& operator=(AnyMap&& other) noexcept;
  ~AnyMap();

  // Sets the map from an object (null or any other kind makes it absent).
  static AnyMap FromValue(const json::Value& object);

  bool absent() const { return value_ == nullptr; }
  // Absent or without members.
  bool empty() const;
  // The object, or nullptr when absent.
  const json::Value* get() const { return value_.get(); }

  json::Value ToJSON() const;
  // Reads an object (numbers become floats) or null (absent); other kinds fail as a map field.
  Status Decode(const json::Value& v, std::string_view field);

  friend bool operator==(const AnyMap& a, const AnyMap& b);

 private:
  std::unique_ptr<json::Value> value_;
};

}  // namespace pomex::api
