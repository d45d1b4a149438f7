/*
 * Reads bencoded bytes into a Value tree by recursive descent and writes such a tree back. Decode
 * runs a Decoder over the input: the first byte of each value selects its form, and one shared
 * offset moves forward as the nested calls consume bytes. The first failure ends the whole read
 * and carries the offset reached. Encoding recurses in the same way, appending everything to one
 * output string.
 */
#include "bencode/bencode.h"

#include <algorithm>
#include <charconv>

#include "base/format.h"

namespace pomex::bencode {

const Value* Value::Find(std::string_view key) const {
  if (!IsDict()) return nullptr;
  const Dict& d = AsDict();
  // The pointer handed out refers into this value's own map, so it must not outlive that entry.
  auto it = d.find(std::string(key));
  return it == d.end() ? nullptr : &it->second;
}

namespace {

// Holds a view of the input and a reference to the options, so both must outlive it. It serves one
// read, since pos_ is not reset.
class Decoder {
 public:
  Decoder(std::string_view data, const DecodeOptions& options) : data_(data), options_(options) {}

  Result<Value> Top() {
    POMEX_ASSIGN_OR_RETURN(Value v, Parse(0));
    // Unless allow_trailing is set, the value must end at the last byte: "i1ei2e" stops at offset
    // 3 of 6 and is refused.
    if (!options_.allow_trailing && pos_ != data_.size()) return Fail("trailing data");
    return v;
  }

 private:
  std::unexpected<Error> Fail(std::string_view what) const {
    return Unexpected(Errorf("bencode: %s at offset %d", what, static_cast<int64_t>(pos_)));
  }

  Result<int64_t> ParseIntBody(char end) {
    // Digits up to `end`, with an optional minus; no leading zeros, no "-0".
    size_t start = pos_;
    bool negative = false;
    if (pos_ < data_.size() && data_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    // Marks the first digit after any minus, so the zero check below passes "0" but refuses "01"
    // and "-0".
    size_t digits = pos_;
    while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') ++pos_;
    if (pos_ == digits) return Fail("invalid integer");
    if (pos_ >= data_.size() || data_[pos_] != end) return Fail("invalid integer");
    if (data_[digits] == '0' && (pos_ - digits > 1 || negative)) return Fail("invalid integer");
    int64_t value = 0;
    // Parsing starts at the minus, so the lowest int64_t is accepted too; overflow comes back in
    // ec.
    auto [ptr, ec] = std::from_chars(data_.data() + start, data_.data() + pos_, value);
    if (ec != std::errc() || ptr != data_.data() + pos_) return Fail("integer out of range");
    ++pos_;  // the end marker
    return value;
  }

  Result<std::string> ParseString() {
    POMEX_ASSIGN_OR_RETURN(int64_t len, ParseIntBody(':'));
    if (len < 0) return Fail("negative string length");
    // Comparing with the bytes left, instead of adding len to pos_, cannot wrap for a huge length.
    if (static_cast<uint64_t>(len) > data_.size() - pos_) return Fail("string longer than the data");
    std::string s(data_.substr(pos_, static_cast<size_t>(len)));
    pos_ += static_cast<size_t>(len);
    return s;
  }

  // The top value has depth 0 and each list or dictionary adds one; depth 512 is still read and
  // 513 refused. Each branch leaves pos_ just past its value, which the callers rely on.
  Result<Value> Parse(int depth) {
    if (depth > kMaxDepth) return Fail("nesting too deep");
    if (pos_ >= data_.size()) return Fail("unexpected end of data");
    char c = data_[pos_];
    if (c == 'i') {
      ++pos_;
      POMEX_ASSIGN_OR_RETURN(int64_t i, ParseIntBody('e'));
      return Value(i);
    }
    if (c >= '0' && c <= '9') {
      POMEX_ASSIGN_OR_RETURN(std::string s, ParseString());
      return Value(std::move(s));
    }
    if (c == 'l') {
      ++pos_;
      List list;
      while (true) {
        if (pos_ >= data_.size()) return Fail("unexpected end of data");
        if (data_[pos_] == 'e') break;
        POMEX_ASSIGN_OR_RETURN(Value v, Parse(depth + 1));
        list.push_back(std::move(v));
      }
      ++pos_;
      return Value(std::move(list));
    }
    if (c == 'd') {
      ++pos_;
      Dict dict;
      while (true) {
        if (pos_ >= data_.size()) return Fail("unexpected end of data");
        if (data_[pos_] == 'e') break;
        if (data_[pos_] < '0' || data_[pos_] > '9') return Fail("dictionary key is not a string");
        POMEX_ASSIGN_OR_RETURN(std::string key, ParseString());
        // Kept before Parse moves pos_, so that the raw slice is exact: in "d4:infod1:ai1eee" the
        // value spans offsets 7 up to 15.
        size_t value_start = pos_;
        POMEX_ASSIGN_OR_RETURN(Value v, Parse(depth + 1));
        // Parsing first both checks the value and finds its end. The depth test leaves a nested
        // key of the same name decoded normally.
        if (depth == 0 && std::find(options_.raw_top_level_keys.begin(), options_.raw_top_level_keys.end(), key) !=
                              options_.raw_top_level_keys.end()) {
          v = Value(Raw{std::string(data_.substr(value_start, pos_ - value_start))});
        }
        // A repeated key keeps its last value. Input order is not checked, so unsorted keys come
        // out sorted when encoded again, except inside Raw bytes.
        dict.insert_or_assign(std::move(key), std::move(v));
      }
      ++pos_;
      return Value(std::move(dict));
    }
    return Fail(Sprintf("unexpected byte %q", std::string(1, c)));
  }

  std::string_view data_;
  const DecodeOptions& options_;
  size_t pos_ = 0;
};

}  // namespace

Result<Value> Decode(std::string_view data, const DecodeOptions& options) {
  Decoder d(data, options);
  return d.Top();
}

void EncodeTo(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kInt:
      out += 'i';
      out += std::to_string(value.AsInt());
      out += 'e';
      return;
    case Value::Kind::kString:
      // The length counts bytes, not characters, and embedded zero bytes are included.
      out += std::to_string(value.AsString().size());
      out += ':';
      out += value.AsString();
      return;
    case Value::Kind::kList:
      out += 'l';
      for (const Value& v : value.AsList()) EncodeTo(out, v);
      out += 'e';
      return;
    case Value::Kind::kDict:
      out += 'd';
      for (const auto& [k, v] : value.AsDict()) {
        out += std::to_string(k.size());
        out += ':';
        out += k;
        EncodeTo(out, v);
      }
      out += 'e';
      return;
    case Value::Kind::kRaw:
      // Nothing is checked here: the bytes must form exactly one encoded value, or the surrounding
      // output is malformed.
      out += value.AsRaw().bytes;
      return;
  }
}

std::string Encode(const Value& value) {
  std::string out;
  EncodeTo(out, value);
  return out;
}

}  // namespace pomex::bencode
