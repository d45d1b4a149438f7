// Strict reads of the fields an uploader names in a host's JSON answer: absent or null reads as
// the zero value; a named field of another type makes the whole answer undecodable, as a typed
// decoder would have it.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::imagehosting::jsonfields {

using Json = nlohmann::json;

// The answer as an object; JSON null reads as an empty object.
Result<Json> parseObject(std::string_view body);

// A reader over one object that remembers the first type mismatch.
class reader {
 public:
  explicit reader(const Json* object, std::string path = "") : obj_(object), path_(std::move(path)) {}

  std::string text(std::string_view key);
  int64_t integer(std::string_view key);
  bool boolean(std::string_view key);
  std::vector<std::string> texts(std::string_view key);
  // An absent or null object reads as an empty one.
  reader object(std::string_view key);
  // Each element must be an object (null elements read as empty ones).
  std::vector<reader> objects(std::string_view key);
  std::map<std::string, std::string> textMap(std::string_view key);

  // The first mismatch of this reader or of any reader made from it.
  Status status() const;

 private:
  reader(const Json* object, std::string path, std::shared_ptr<Error> err)
      : obj_(object), path_(std::move(path)), err_(std::move(err)) {}
  const Json* field(std::string_view key, Json::value_t want, std::string_view wantName);
  void fail(std::string_view key, const Json& got, std::string_view wantName);

  const Json* obj_;
  std::string path_;
  std::shared_ptr<Error> err_ = std::make_shared<Error>();
};

}  // namespace pomex::imagehosting::jsonfields
