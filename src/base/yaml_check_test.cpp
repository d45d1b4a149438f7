#include "base/yaml_check.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text_place.h"

namespace pomex::yaml {
namespace {

// A secret in the broken part of a document: the refusal must not carry it.
constexpr std::string_view kCanary = "zqcanary4417";

TEST(YAMLCheckTest, BrokenDocumentsAreRefusedByPlace) {
  const std::string canary(kCanary);
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  } cases[] = {
      {"a quoted value left open",
       "main_settings:\n  tmdb_api: \"" + canary + "\n  screens: [1, 2\n: : :\n",
       "yaml: line 5, column 1: found unexpected end of stream while scanning a quoted scalar begun at line 2, column 13"},
      {"a single-quoted value left open", "main_settings:\n  tmdb_api: '" + canary + "\n",
       "yaml: line 3, column 1: found unexpected end of stream while scanning a quoted scalar begun at line 2, column 13"},
      {"a flow list left open", "screenshot_handling:\n  screens: [1, 2\n",
       "yaml: line 3, column 1: did not find expected ',' or ']' while parsing a flow sequence begun at line 2, column 12"},
      {"a key out of line", "main_settings:\n  tmdb_api: " + canary + "\n bad: b\n",
       "yaml: line 3, column 2: did not find expected key while parsing a block mapping begun at line 1, column 1"},
      {"a tab as indentation", "main_settings:\n\ttmdb_api: " + canary + "\n",
       "yaml: line 2, column 1: found character that cannot start any token while scanning for the next token begun at "
       "line 2, column 1"},
      {"an alias of no anchor", "main_settings: *nothing\n",
       "yaml: line 1, column 16: found an alias of no anchor defined before it"},
      {"bytes that are not UTF-8", "main_settings:\n  tmdb_api: ab\xff" + canary + "\n",
       "yaml: line 2, column 15: invalid leading UTF-8 octet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = CheckWellFormed(c.text);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.message);
    EXPECT_EQ(st.error().Message().find(kCanary), std::string::npos);
    EXPECT_NE(errors::As<SyntaxError>(st.error()), nullptr);
  }
}

TEST(YAMLCheckTest, WellFormedDocumentsPass) {
  for (const char* text : {"", "# only a comment\n", "a: 1\nb: [x, \"y\"]\nc: {d: 'e'}\n", "x: &a [1]\ny: *a\n",
                           "--- \na: 1\n---\nb: 2\n", "text: |\n  two\n  lines\n", "s: \"\\u00e9\"\n"}) {
    EXPECT_TRUE(CheckWellFormed(text)) << text;
  }
  // An anchor belongs to its own document.
  Status st = CheckWellFormed("a: &x 1\n---\nb: *x\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "yaml: line 3, column 4: found an alias of no anchor defined before it");
}

TEST(TextPlaceTest, LinesAndCharactersFromOne) {
  EXPECT_EQ(text::PlaceOfOffset("", 0).line, 1u);
  const std::string text = "ab\ncé\nx";
  text::Place p = text::PlaceOfOffset(text, text.size() - 1);
  EXPECT_EQ(p.line, 3u);
  EXPECT_EQ(p.column, 1u);
  p = text::PlaceOfOffset(text, 6);  // after "c" and the two bytes of "é"
  EXPECT_EQ(p.line, 2u);
  EXPECT_EQ(p.column, 3u);
  EXPECT_EQ(text::PlaceOfOffset(text, 999).line, 3u);
}

}  // namespace
}  // namespace pomex::yaml
