#include "config/tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/format.h"
#include "base/yaml_check.h"

namespace pomex::config {
namespace {

// levels lists of ten, each naming the one before it ten times: 10^levels values once expanded,
// in a few hundred bytes.
std::string NestedAliases(int levels) {
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < levels; ++i) {
    text += Sprintf("l%d: &l%d [", i, i);
    for (int k = 0; k < 10; ++k) text += Sprintf("%s*l%d", k == 0 ? "" : ", ", i - 1);
    text += "]\n";
  }
  return text;
}

// One text of size bytes, named count times.
std::string AliasedText(size_t size, int count) {
  std::string text = "t: &t " + std::string(size, 'y') + "\nuses:\n";
  for (int i = 0; i < count; ++i) text += "  - *t\n";
  return text;
}

TEST(TreeLimitsTest, DocumentsThatExpandPastTheLimitsAreRefused) {
  const std::string values = Sprintf("document expands to more than %d values", kMaxTreeValues);
  const std::string text = Sprintf("document expands to more than %d bytes of text", kMaxTreeTextBytes);
  struct Case {
    const char* name;
    std::string yaml;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      // Refused at the alias that takes the count past the limit: the eighth of line 5.
      {"a billion values in nine levels", NestedAliases(9), "yaml: line 5, column 45: " + values},
      {"a thousand in three", NestedAliases(3), ""},
      {"a text named past the text limit", AliasedText(512 << 10, 16), "yaml: line 17, column 5: " + text},
      {"a text named within it", AliasedText(512 << 10, 14), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = ParseYAMLTree(c.yaml);
    if (c.error.empty()) {
      ASSERT_TRUE(tree) << tree.error().Message();
    } else {
      ASSERT_FALSE(tree);
      EXPECT_EQ(tree.error().Message(), c.error);
    }
  }
  // What is read holds every use of an alias.
  auto three = ParseYAMLTree(NestedAliases(3));
  ASSERT_TRUE(three);
  ASSERT_EQ(three->at("l2").size(), 10u);
  ASSERT_EQ(three->at("l2").at(9).size(), 10u);
  EXPECT_EQ(three->at("l2").at(9).at(9), Tree::array({"x", "x", "x", "x", "x", "x", "x", "x", "x", "x"}));
}

// The check refuses what would cost the tree reader before that reader sees it; what only the
// tree reader can tell (keys that read alike, keys that are no text) is told by place too.
TEST(TreeLimitsTest, HostileDocumentsAreRefusedByPlace) {
  const std::string deeper = Sprintf("nesting deeper than %d levels", yaml::kMaxNestingDepth);
  struct Case {
    const char* name;
    std::string yaml;
    std::string error;
  };
  const Case cases[] = {
      // The top mapping is the first level: the 64th list is one too many.
      {"100,000 flow sequences", "a: " + std::string(100'000, '[') + std::string(100'000, ']'),
       "yaml: line 1, column 67: " + deeper},
      {"a second document", "main_settings:\n  tmdb_api: a\n---\nmain_settings: {}\n",
       "yaml: line 3, column 1: found a second document; a file holds one"},
      {"a key given twice", "main_settings:\n  tmdb_api: a\n  tmdb_api: b\n",
       "yaml: line 3, column 3: mapping key \"tmdb_api\" already defined"},
      {"two keys that read as null", "a:\n  ~: 1\n  null: 2\n", "yaml: line 3, column 3: mapping key \"\" already defined"},
      {"a list as a key", "main_settings:\n  ? [a, b]\n  : c\n", "yaml: line 2, column 5: mapping key is not a scalar"},
      {"a mapping as a key", "{x: 1}: 2\n", "yaml: line 1, column 1: mapping key is not a scalar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = ParseYAMLTree(c.yaml);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().Message(), c.error);
  }
}

// A lone CR is a line break to both readers: such a file reads as its LF twin, places included.
TEST(TreeLimitsTest, LineBreaksOfEveryKindReadAlike) {
  const std::string lf = "main_settings:\n  tmdb_api: k\n  screens: [1,\n    2]\ntext: \"a\n  b\"\nblock: |\n  x\n  y\n";
  TreePlaces lf_places;
  auto want = ParseYAMLTree(lf, &lf_places);
  ASSERT_TRUE(want) << want.error().Message();
  for (const std::string& breakText : {std::string("\r"), std::string("\r\n")}) {
    std::string other;
    for (char ch : lf) other += ch == '\n' ? breakText : std::string(1, ch);
    TreePlaces places;
    auto got = ParseYAMLTree(other, &places);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, *want);
    ASSERT_TRUE(places.contains("main_settings.screens"));
    EXPECT_EQ(places.at("main_settings.screens").line, 3u);
    EXPECT_EQ(places.at("main_settings.screens").column, 12u);
    EXPECT_EQ(places.size(), lf_places.size());
  }
}

TEST(TreeLimitsTest, JSONDocumentsHaveTheSameLimit) {
  // The array is one value, its members the rest.
  auto json_list = [](int64_t members) {
    std::string text = "[";
    for (int64_t i = 0; i < members; ++i) text += i == 0 ? "0" : ",0";
    return text + "]";
  };
  auto at_limit = ParseJSONTree(json_list(kMaxTreeValues - 1));
  ASSERT_TRUE(at_limit) << at_limit.error().Message();
  EXPECT_EQ(at_limit->size(), static_cast<size_t>(kMaxTreeValues - 1));
  auto past = ParseJSONTree(json_list(kMaxTreeValues));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().Message(), Sprintf("json: document expands to more than %d values", kMaxTreeValues));
  // A broken document is told by its place.
  EXPECT_EQ(ParseJSONTree("{").error().Message(), "json: line 1, column 2: unexpected end of JSON input");
  // … and what is wrong, without the character it stopped at (a secret's, maybe).
  const std::pair<std::string, std::string> broken[] = {
      {"{\n  \"a\": 1,\n}", "json: line 3, column 1: unexpected character looking for beginning of object key string"},
      {"{\"a\": zqsecret}", "json: line 1, column 7: unexpected character looking for beginning of value"},
      {"{\"a\": \"zq\nsecret\"}", "json: line 1, column 10: unexpected character in string literal"},
      {"{\"a\": 1}'", "json: line 1, column 9: unexpected character after top-level value"},
      {"{\"a\": 1} \\", "json: line 1, column 10: unexpected character after top-level value"},
  };
  for (const auto& [doc, message] : broken) EXPECT_EQ(ParseJSONTree(doc).error().Message(), message) << doc;
}

}  // namespace
}  // namespace pomex::config
