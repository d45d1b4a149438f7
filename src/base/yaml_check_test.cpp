#include "base/yaml_check.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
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
                           "--- \na: 1\n", "a: 1\n...\n", "text: |\n  two\n  lines\n", "s: \"\\u00e9\"\n",
                           "a: 1\rb: [2,\r 3]\r", "a: 1\r\nb: 2\r\n"}) {
    EXPECT_TRUE(CheckWellFormed(text)) << text;
  }
}

// n collections, each opened inside the one before.
std::string Repeated(std::string_view unit, int n) {
  std::string out;
  out.reserve(unit.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Block mappings nested by indentation, levels deep, "k: v" innermost.
std::string IndentedMappings(int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += std::string(static_cast<size_t>(i), ' ') + "k:\n";
  return out + std::string(static_cast<size_t>(levels), ' ') + "k: v\n";
}

// The tree readers recurse once per level, so a deep document is refused by the check, by the
// place of the collection one level too deep, however deep it goes on.
TEST(YAMLCheckTest, NestingPastTheBoundIsRefusedByPlace) {
  const std::string deeper = Sprintf("nesting deeper than %d levels", kMaxNestingDepth);
  const int n = kMaxNestingDepth;
  struct Case {
    std::string name;
    std::string text;
    std::string message;  // empty: well-formed
  } cases[] = {
      {"100,000 flow sequences", Repeated("[", 100'000), "yaml: line 1, column 65: " + deeper},
      {"100,000 flow sequences, closed", Repeated("[", 100'000) + Repeated("]", 100'000), "yaml: line 1, column 65: " + deeper},
      {"100,000 flow mappings", Repeated("{a: ", 100'000), "yaml: line 1, column 257: " + deeper},
      {"100,000 block sequences on a line", Repeated("- ", 100'000) + "x\n", "yaml: line 1, column 129: " + deeper},
      {"block mappings past the bound", IndentedMappings(n + 5), Sprintf("yaml: line %d, column %d: ", n + 1, n + 1) + deeper},
      {"flow sequences at the bound", Repeated("[", n) + Repeated("]", n), ""},
      {"block mappings at the bound", IndentedMappings(n - 1), ""},
      // An alias stands for its anchor's whole depth where it is used.
      {"an alias too deep where it is used",
       "a: &a " + Repeated("[", n - 10) + Repeated("]", n - 10) + "\nb: " + Repeated("[", 11) + "*a" + Repeated("]", 11),
       "yaml: line 2, column 15: " + deeper},
      {"an alias deep enough", "a: &a " + Repeated("[", n - 10) + Repeated("]", n - 10) + "\nb: " + Repeated("[", 9) +
                                   "*a" + Repeated("]", 9),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = CheckWellFormed(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.message);
    EXPECT_NE(errors::As<SyntaxError>(st.error()), nullptr);
  }
}

// The readers take a stream's first document and drop the rest unread: a second one is refused
// where it begins. Anchors, aliases and the expansion they stand for are told by place too.
TEST(YAMLCheckTest, SecondDocumentsAndAliasesAreRefusedByPlace) {
  const Limits small{.max_depth = kMaxNestingDepth, .max_values = 35, .max_text_bytes = 40};
  struct Case {
    std::string name;
    std::string text;
    Limits limits;
    std::string message;
  } cases[] = {
      {"a second document", "main_settings:\n  tmdb_api: a\n---\nmain_settings:\n  tmdb_api: " + std::string(kCanary) + "\n",
       {}, "yaml: line 3, column 1: found a second document; a file holds one"},
      {"a second document, both marked", "--- 1\n--- 2\n", {}, "yaml: line 2, column 1: found a second document; a file holds one"},
      {"a second empty document", "a: 1\n---\n", {}, "yaml: line 2, column 1: found a second document; a file holds one"},
      {"a second document after its end marker", "a: 1\n...\n---\nb: 2\n", {},
       "yaml: line 3, column 1: found a second document; a file holds one"},
      {"an alias inside its own anchor", "a: &a [1, *a]\n", {}, "yaml: line 1, column 11: found an alias inside the node it names"},
      {"values past the bound", "a: &a [1, 2, 3, 4, 5, 6, 7, 8, 9]\nb: [*a, *a, *a]\n", small,
       "yaml: line 2, column 13: document expands to more than 35 values"},
      {"text past the bound", "a: &a 0123456789\nb: [*a, *a, *a]\n", small,
       "yaml: line 2, column 13: document expands to more than 40 bytes of text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = CheckWellFormed(c.text, c.limits);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.message);
    EXPECT_EQ(st.error().Message().find(kCanary), std::string::npos);
  }
  // Within the bounds the same shapes pass.
  EXPECT_TRUE(CheckWellFormed("a: &a [1, 2, 3, 4, 5, 6, 7, 8, 9]\nb: [*a, *a]\n", small));
  EXPECT_TRUE(CheckWellFormed("a: &a 0123456789\nb: [*a, *a]\n", small));
}

// YAML reads CR LF, LF and a lone CR as one line break each; the tree reader reads only the
// first two, so the checked text is handed over with LF alone, and places count lone CRs.
TEST(YAMLCheckTest, LoneCarriageReturnsAreLineBreaksForBothReaders) {
  auto checked = CheckedText("a: 1\rb: [2,\r 3]\r\nc: \"x\ry\"\r");
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, "a: 1\nb: [2,\n 3]\nc: \"x\ny\"\n");
  Status st = CheckWellFormed("main_settings:\r  tmdb_api: x\r bad: b\r");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "yaml: line 3, column 2: did not find expected key while parsing a block mapping begun at line 1, column 1");
  st = CheckWellFormed("a:\r  b: ok\r  c: \xff\r");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "yaml: line 3, column 6: invalid leading UTF-8 octet");
  EXPECT_FALSE(CheckedText("a: [1\r"));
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
  // A lone CR ends a line as LF and CR LF do.
  p = text::PlaceOfOffset("a\rb\r\nc\nd", 7);
  EXPECT_EQ(p.line, 4u);
  EXPECT_EQ(p.column, 1u);
}

}  // namespace
}  // namespace pomex::yaml
