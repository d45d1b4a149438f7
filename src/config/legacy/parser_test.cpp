/*
 * Tests the search for the assignment, the values the parser yields, its error texts and the
 * nesting limit, mostly through tables of small scripts. The searching cases call
 * extractConfigDict directly; the others go through ParseLegacyConfig.
 */
#include "config/legacy/parser.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/strings.h"

namespace pomex::config::legacy {
namespace {

using Value = json::Value;

TEST(ExtractConfigDictTest, FindsTheAssignment) {
  struct Case {
    const char* text;
    bool found;
  };
  // The fifth case has two near misses before the real assignment, which is itself broken up by
  // comments and line ends, so the search must carry on after a rejection.
  const Case cases[] = {
      {"config = {}", true},
      {"  \tconfig={}", true},
      {"myconfig = {}", false},
      {"# config = {}", false},
      {"config_old = {}\nconfigs = {}\nconfig # c\n  = # d\n {}", true},
      {"x = 1\nconfig = 5", false},
      {"configé = {}", false},
  };
  for (const Case& c : cases) {
    auto r = extractConfigDict(c.text);
    EXPECT_EQ(bool(r), c.found) << c.text;
    if (r) {
      EXPECT_EQ(r->front(), '{');
    }
  }
  EXPECT_EQ(extractConfigDict("nothing").error().Message(), "legacy config: could not find 'config = {' assignment");
}

// The unclosed brace after the dictionary shows that text following it is not parsed.
TEST(ParseLegacyConfigTest, SectionsAndScalars) {
  auto cfg = ParseLegacyConfig(R"(import os
config = {
    "default": {"a": None, "b": True, "c": false, "d": 007, "e": 12345678901234567890, "f": 1.5.3,
                "g": -2.5e3, "h": inf, True: 1, 1: 'x', "t": (1, 2,), "l": [], "s": 'it\'s \d', },
    'Trackers': {'BLU': {'api_key': """raw \n
line"""}},
    "TORRENT_CLIENTS": [1],
}
this is not python anymore {
)");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  const Value& d = cfg->Default;
  EXPECT_TRUE(d["a"].is_null());
  EXPECT_EQ(d["b"], true);
  // Lowercase false is not the Python literal, so it stays text.
  EXPECT_EQ(d["c"], "false");
  EXPECT_EQ(d["d"], 7);
  // Too large for 64 bits, so it falls back to a float.
  EXPECT_TRUE(d["e"].is_number_float());
  EXPECT_EQ(d["f"], "1.5.3");
  EXPECT_EQ(d["g"], -2500.0);
  EXPECT_TRUE(d["h"].is_number_float());
  // The key was the literal True, stored in its text form.
  EXPECT_EQ(d["true"], 1);
  EXPECT_EQ(d["1"], "x");
  EXPECT_EQ(d["t"], Value::parse("[1,2]"));
  EXPECT_EQ(d["s"], "it's \\d");
  // The triple-quoted text keeps its backslash and n, followed by the real line break.
  EXPECT_EQ(cfg->Trackers["BLU"]["api_key"], "raw \\n\nline");
  // The section was a list, so it is ignored.
  EXPECT_TRUE(cfg->TorrentClients.empty());
}

TEST(ParseLegacyConfigTest, Errors) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Positions count from the opening brace as 0. In the first case 'a' with its quotes takes 1 to
  // 3, the colon 4, the number 6, and the unexpected quote is at 8.
  const Case cases[] = {
      {"config = {'a': 1 'b': 2}", "legacy config: expected ',' or '}' in dict at position 8"},
      {"config = {'TRACKERS': {'BLU': 'x}}", "legacy config: dict value for key \"TRACKERS\": dict value for key \"BLU\": unterminated string"},
      {"config = {'a': [1, 2}", "legacy config: dict value for key \"a\": expected ',' or ']' in list at position 11"},
      {"config = {'a' 1}", "legacy config: expected ':' but got '1' at position 5"},
      {"config = {'a': }", "legacy config: dict value for key \"a\": empty scalar at position 6"},
      {"config = {'a': 'x\\", "legacy config: dict value for key \"a\": unterminated string escape"},
      {"config = {'a': (1", "legacy config: dict value for key \"a\": unterminated tuple"},
      {"config = {", "legacy config: unterminated dict"},
  };
  for (const Case& c : cases) {
    auto r = ParseLegacyConfig(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST(ParseLegacyConfigTest, NestingDepth) {
  auto nested = [](int lists) {
    return "config = {'a': " + strings::Repeat("[", lists) + "1" + strings::Repeat("]", lists) + "}";
  };
  // The dictionary, 62 lists and the number make exactly 64 levels; one more list goes over the
  // limit.
  EXPECT_TRUE(ParseLegacyConfig(nested(62)));
  auto deep = ParseLegacyConfig(nested(63));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(strings::HasSuffix(deep.error().Message(), "nesting depth exceeds 64")) << deep.error().Message();
}

}  // namespace
}  // namespace pomex::config::legacy
