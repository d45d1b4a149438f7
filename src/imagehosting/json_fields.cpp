/*
 * Reads typed fields out of a JSON object without throwing, keeping the first type mismatch for
 * the end. A caller parses the body with parseObject, makes a reader over the result, reads its
 * fields and then asks status whether those reads can be believed. Readers made for nested objects
 * share one error slot with their parent, so a single status call covers the whole tree. They
 * point into the parsed document, which must outlive them.
 */
#include "imagehosting/json_fields.h"

#include "base/format.h"

namespace pomex::imagehosting::jsonfields {
namespace {

std::string kindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // Reached for null in parsed text, which has no other kinds left.
    default: return "null";
  }
}

}  // namespace

Result<Json> parseObject(std::string_view body) {
  // With exceptions switched off, a syntax error comes back as a discarded value, which the next
  // check turns into an Error.
  Json doc = Json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded()) {
    // A body that is empty or holds just white space gets its own message, distinct from malformed
    // text.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      return Unexpected(errors::New("unexpected end of JSON input"));
    }
    return Unexpected(errors::New("invalid character in JSON input"));
  }
  if (doc.is_null()) return Json::object();
  if (!doc.is_object()) {
    return Unexpected(errors::New(Sprintf("json: cannot unmarshal %s into a value of type object", kindOf(doc))));
  }
  return doc;
}

void reader::fail(std::string_view key, const Json& got, std::string_view wantName) {
  // Later mismatches are dropped, so the message names the field that was read wrong first.
  if (*err_) return;
  std::string where = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  *err_ = errors::New(Sprintf("json: cannot unmarshal %s into field %s of type %s", kindOf(got), where, wantName));
}

// Returns null both for an absent or null field and for a mismatch; the difference is that a
// mismatch has also been recorded.
const Json* reader::field(std::string_view key, Json::value_t want, std::string_view wantName) {
  if (obj_ == nullptr || !obj_->is_object()) return nullptr;
  auto it = obj_->find(key);
  if (it == obj_->end() || it->is_null()) return nullptr;
  // The parser stores 123 as unsigned and -123 as signed, so an integer field has to accept both.
  // A float such as 1.0 is still refused.
  bool ok = it->type() == want ||
            (want == Json::value_t::number_integer && it->type() == Json::value_t::number_unsigned);
  if (!ok) {
    fail(key, *it, wantName);
    return nullptr;
  }
  return &*it;
}

std::string reader::text(std::string_view key) {
  const Json* v = field(key, Json::value_t::string, "string");
  return v ? v->get<std::string>() : "";
}

int64_t reader::integer(std::string_view key) {
  const Json* v = field(key, Json::value_t::number_integer, "int");
  if (!v) return 0;
  // A value such as 9223372036854775808 is one above INT64_MAX and would turn negative in the cast
  // below.
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    fail(key, *v, "int");
    return 0;
  }
  return v->get<int64_t>();
}

bool reader::boolean(std::string_view key) {
  const Json* v = field(key, Json::value_t::boolean, "bool");
  return v ? v->get<bool>() : false;
}

std::vector<std::string> reader::texts(std::string_view key) {
  const Json* v = field(key, Json::value_t::array, "[]string");
  std::vector<std::string> out;
  if (!v) return out;
  for (const Json& e : *v) {
    if (e.is_null()) {
      // A null element keeps its place as an empty string, so positions still match the host's
      // list.
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.get<std::string>());
    } else {
      fail(key, e, "string");
      // One bad element empties the whole list instead of returning the part read so far.
      return {};
    }
  }
  return out;
}

// With no object to read, the new reader holds a null pointer and gives zero values for its
// fields. Paths grow with each level: "url" under "image" under "data" is reported as
// data.image.url.
reader reader::object(std::string_view key) {
  const Json* v = field(key, Json::value_t::object, "object");
  std::string where = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  return reader(v, std::move(where), err_);
}

std::vector<reader> reader::objects(std::string_view key) {
  const Json* v = field(key, Json::value_t::array, "[]object");
  std::vector<reader> out;
  if (!v) return out;
  // Elements share the list's path without an index, so a mismatch does not tell which element it
  // was in.
  std::string where = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  for (const Json& e : *v) {
    if (!e.is_null() && !e.is_object()) {
      fail(key, e, "object");
      return {};
    }
    out.push_back(reader(e.is_null() ? nullptr : &e, where, err_));
  }
  return out;
}

std::map<std::string, std::string> reader::textMap(std::string_view key) {
  const Json* v = field(key, Json::value_t::object, "map[string]string");
  std::map<std::string, std::string> out;
  if (!v) return out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it->is_null()) {
      out[it.key()] = "";
    } else if (it->is_string()) {
      out[it.key()] = it->get<std::string>();
    } else {
      fail(key, *it, "string");
      return {};
    }
  }
  return out;
}

// Ask after the reads: a mismatch is noted when its field is read, not when the body is parsed.
Status reader::status() const {
  if (*err_) return Unexpected(*err_);
  return OkStatus();
}

}  // namespace pomex::imagehosting::jsonfields
