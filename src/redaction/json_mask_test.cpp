/*
 * Checks the streaming JSON masker against a plain tree-based one: each text goes through both,
 * and the results must match byte for byte, or both must refuse it. The tree side parses, rebuilds
 * with sorted keys and masked values, then serializes; the streaming side is the function under
 * test. Both use the same uppercasing masker and a null key set, so a difference comes from
 * reading or writing the JSON. The comparison runs over fixed edge cases and seeded random texts,
 * while very deep nesting is checked against literal expected output.
 */
#include "redaction/json_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"

namespace pomex::redaction::internal {
namespace {

// Changes only ASCII letters, so the bytes of multi-byte characters pass through intact and a
// masked value is easy to tell from an unmasked one: "x" becomes "X".
std::string Upper(std::string&& text, const KeySet*) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return std::move(text);
}

// The same masking over a tree: parsed as the JSON reader parses it, keys sorted, sensitive
// values replaced and strings through the masker.
json::Value ReferenceOf(const json::Value& v) {
  if (v.is_object()) {
    std::vector<std::pair<std::string, const json::Value*>> members;
    for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), &it.value());
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json::Value out = json::Value::object();
    for (const auto& [key, member] : members) {
      // The key is tested before any recursion, so a sensitive member loses its whole value
      // whatever its type: {"token":{"a":2}} becomes {"token":"[REDACTED]"}.
      out[key] = isSensitiveKey(key, nullptr) ? json::Value(std::string(kRedacted)) : ReferenceOf(*member);
    }
    return out;
  }
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& e : v) out.push_back(ReferenceOf(e));
    return out;
  }
  if (v.is_string()) return Upper(std::string(v.get<std::string>()), nullptr);
  return v;
}

std::optional<std::string> Reference(std::string_view text) {
  // Numbers must be read as floats here because the streaming writer formats integers longer than
  // 15 characters through float64; exact integers would give different text.
  auto parsed = json::Parse(text, json::ParseOptions{.float_numbers = true});
  if (!parsed) return std::nullopt;
  auto written = json::MarshalChecked(ReferenceOf(*parsed));
  if (!written) return std::nullopt;
  return *written;
}

std::optional<std::string> Streamed(std::string_view text) {
  // Starting from non-empty output shows that the call appends rather than overwrites, and that a
  // refusal adds nothing.
  std::string out = "prefix:";
  if (!AppendRedactedJSON(out, text, nullptr, &Upper)) {
    EXPECT_EQ(out, "prefix:") << "a refused text leaves the output as it was";
    return std::nullopt;
  }
  // Drops the 7 characters of "prefix:".
  return out.substr(7);
}

TEST(AppendRedactedJSONTest, WritesWhatTheTreeWrites) {
  const std::string cases[] = {
      R"({"zeta": 1, "Password": "p4ss", "alpha": "a"})",
      R"({"b":1,"a":2,"b":3})",
      R"({"a":1,"a":{"x":1},"a":[2]})",
      R"({"k10":1,"k2":2,"k1":3,"k":4})",
      R"({"\u0062":1,"a":2,"\u00e9":3,"é":4,"z":5})",
      R"({"a\"b":1,"a":2,"a\\":3,"a\/":4})",
      R"({"\ud83d\ude00":1,"\ud83d":2,"\ude00x":3,"😀":4})",
      "{\"\xff\":1,\"a\":2,\"\xef\xbf\xbd\":3}",
      R"({"outer":{"z":{"token":"t","b":[1,{"y":2,"x":3}]},"a":0},"n":2})",
      R"({"auth":{"a":"}]\"","b":[1,2,{"c":"{"}]},"k2":[3]})",
      R"({"cookies":"x" , "n" : [ 1 , 2 ] })",
      R"([1.50, 1e2, -0, 0, -0.0, 12345678901234567890, 1e-7, 1.5e300, 123456789012345, 1234567890123456, 2E+3])",
      R"([1e400])",
      R"([-1e-400])",
      R"(["<a&b>", "\u2028", "\u0000\u001f", "tab\there", "\ud800"])",
      "  {\"a\":1}  \n",
      R"("top")",
      R"(12)",
      R"(true)",
      R"(null)",
      R"({})",
      R"([])",
      R"([{}, [], {"a":[]}, [[{}]]])",
      R"({"a":1,})",
      R"([1,])",
      R"({"a" 1})",
      R"({"a":01})",
      R"([-])",
      R"([1.])",
      R"([.5])",
      R"(["a\x"])",
      R"(["\u12g4"])",
      "[\"a\nb\"]",
      R"({"a":1} x)",
      R"({"a":tru})",
      R"([nul])",
      R"({"a":[1})",
      "",
      "   ",
  };
  // Two refusals compare equal as nullopt, so the malformed texts need no separate expectation.
  for (const std::string& c : cases) EXPECT_EQ(Streamed(c), Reference(c)) << c.substr(0, 200);
}

// As deep as the JSON reader goes and one deeper (a tree that deep is no reference: its
// recursion would run out of stack).
TEST(AppendRedactedJSONTest, NestingUpToTheReadersLimit) {
  // The 9998 arrays, the object and the object under "token" make 10000 open containers; the next
  // text has 10001, since the empty object counts too.
  const std::string deep = std::string(9998, '[') + R"({"b":1,"token":{"a":2}})" + std::string(9998, ']');
  EXPECT_EQ(Streamed(deep), std::string(9998, '[') + R"({"b":1,"token":"[REDACTED]"})" + std::string(9998, ']'));
  const std::string deeper = std::string(10000, '[') + "{}" + std::string(10000, ']');
  EXPECT_EQ(Streamed(deeper), std::nullopt);
  EXPECT_TRUE(json::Parse(deep));
  EXPECT_FALSE(json::Parse(deeper));
}

// Random texts over JSON's tokens, valid and not: the two readings agree on every one.
TEST(AppendRedactedJSONTest, AgreesWithTheTreeOnRandomTexts) {
  std::mt19937 rng(98);
  const std::vector<std::string> keys = {R"("a")", R"("b")", R"("token")", R"("A")", R"("\u0061")", R"("k10")",
                                         R"("k2")", R"("é")", R"("a\"")", R"("")", R"("user_name")"};
  const std::vector<std::string> scalars = {"0", "-1", "1.5e3", "1e999", R"("x")", R"("y\n")", "true", "null",
                                            R"("")", "12345678901234567", R"("\ud800")"};
  std::uniform_int_distribution<int> pick(0, 99);
  // Values below depth 4 are always scalars, which bounds the recursion.
  std::function<void(std::string&, int)> value = [&](std::string& out, int depth) {
    const int r = pick(rng);
    if (depth > 4 || r < 40) {
      out += scalars[static_cast<size_t>(pick(rng)) % scalars.size()];
    } else if (r < 70) {
      out += '{';
      const int n = pick(rng) % 5;
      for (int i = 0; i < n; ++i) {
        if (i > 0) out += pick(rng) < 3 ? " " : ",";
        out += keys[static_cast<size_t>(pick(rng)) % keys.size()];
        out += pick(rng) < 10 ? " : " : ":";
        value(out, depth + 1);
      }
      out += pick(rng) < 2 ? "]" : "}";
    } else {
      out += '[';
      const int n = pick(rng) % 5;
      for (int i = 0; i < n; ++i) {
        // A dropped comma does not always break the text: "-1" followed by "0" reads as the number
        // -10.
        if (i > 0) out += pick(rng) < 3 ? "" : ", ";
        value(out, depth + 1);
      }
      out += pick(rng) < 2 ? "}" : "]";
    }
  };
  int valid = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    value(text, 0);
    const auto want = Reference(text);
    if (want) ++valid;
    ASSERT_EQ(Streamed(text), want) << text;
  }
  // These bounds keep the agreement from being vacuous: over a tenth of the 3000 texts must be
  // accepted and over a tenth refused.
  EXPECT_GT(valid, 300);
  EXPECT_LT(valid, 2700);
}

}  // namespace
}  // namespace pomex::redaction::internal
