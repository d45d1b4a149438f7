/*
 * Checks Regexp and QuoteMeta through their public methods by comparing exact strings and byte
 * offsets. Patterns that should be valid go through MustCompile, which aborts on a bad one, so a
 * typo there ends the whole run instead of failing one test. Compile is called directly where an
 * error is expected, and the abort itself is checked in a death test. The last test uses one
 * Regexp from several threads at once.
 */
#include "base/regex.h"

#include <gtest/gtest.h>

#include <thread>

namespace pomex {
namespace {

using Strings = std::vector<std::string>;
using Index = std::vector<int64_t>;

TEST(RegexpTest, MatchAndFind) {
  EXPECT_TRUE(Regexp::MustCompile("foo.*").MatchString("seafood"));
  EXPECT_FALSE(Regexp::MustCompile("bar.*").MatchString("seafood"));
  const auto re = Regexp::MustCompile("foo.?");
  EXPECT_EQ(re.FindString("seafood fool"), "food");
  EXPECT_EQ(re.FindString("meat"), "");
  const auto ab = Regexp::MustCompile("ab?");
  EXPECT_EQ(ab.FindStringIndex("tablett"), (Index{1, 3}));
  EXPECT_TRUE(ab.FindStringIndex("foo").empty());
  EXPECT_EQ(Regexp::MustCompile("x*").FindStringIndex("abc"), (Index{0, 0}));
}

TEST(RegexpTest, Submatches) {
  const auto re = Regexp::MustCompile("a(x*)b(y|z)c");
  EXPECT_EQ(re.FindStringSubmatch("-axxxbyc-"), (Strings{"axxxbyc", "xxx", "y"}));
  EXPECT_EQ(re.FindStringSubmatch("-abzc-"), (Strings{"abzc", "", "z"}));
  EXPECT_TRUE(re.FindStringSubmatch("-abc-").empty());
  // In "-axxxbyc-" the match spans bytes 1 to 8, "xxx" 2 to 5 and "y" 6 to 7, each end being one
  // past the last byte.
  EXPECT_EQ(re.FindStringSubmatchIndex("-axxxbyc-"), (Index{1, 8, 2, 5, 6, 7}));
  // A group that took no part is -1, -1.
  EXPECT_EQ(Regexp::MustCompile("(a)|(b)").FindStringSubmatchIndex("b"), (Index{0, 1, -1, -1, 0, 1}));
  // A repeated group keeps its last iteration.
  EXPECT_EQ(Regexp::MustCompile("(?:(\\w)-)+").FindStringSubmatch("a-b-c-"), (Strings{"a-b-c-", "c"}));
}

TEST(RegexpTest, FindAll) {
  const auto re = Regexp::MustCompile("a.");
  EXPECT_EQ(re.FindAllString("paranormal", -1), (Strings{"ar", "an", "al"}));
  EXPECT_EQ(re.FindAllString("paranormal", 2), (Strings{"ar", "an"}));
  EXPECT_EQ(re.FindAllString("graal", -1), (Strings{"aa"}));
  EXPECT_TRUE(re.FindAllString("none", -1).empty());
  EXPECT_TRUE(re.FindAllString("paranormal", 0).empty());

  const auto sub = Regexp::MustCompile("a(x*)b");
  EXPECT_EQ(sub.FindAllStringSubmatch("-ab-", -1), (std::vector<Strings>{{"ab", ""}}));
  EXPECT_EQ(sub.FindAllStringSubmatch("-ab-axb-", -1),
            (std::vector<Strings>{{"ab", ""}, {"axb", "x"}}));
  EXPECT_EQ(sub.FindAllStringSubmatch("-axxb-ab-", -1),
            (std::vector<Strings>{{"axxb", "xx"}, {"ab", ""}}));
  // {2, 2} is a group that took part but matched no text, which differs from -1, -1.
  EXPECT_EQ(sub.FindAllStringSubmatchIndex("-ab-axb-", -1),
            (std::vector<Index>{{1, 3, 2, 2}, {4, 7, 5, 6}}));
  EXPECT_EQ(sub.FindAllStringSubmatchIndex("-axxb-ab-", -1),
            (std::vector<Index>{{1, 5, 2, 4}, {6, 8, 7, 7}}));
  EXPECT_TRUE(sub.FindAllStringSubmatchIndex("-foo-", -1).empty());
}

TEST(RegexpTest, LaterMatchesSeeTheWholeText) {
  // ^ and \b are judged against the full text, not the rest after a match.
  EXPECT_EQ(Regexp::MustCompile("^a").FindAllString("aaa", -1), (Strings{"a"}));
  // The foo at offset 3 follows a letter and so has no word boundary before it; the search after
  // the first match must still see that letter.
  EXPECT_EQ(Regexp::MustCompile("\\bfoo").FindAllString("foofoo foo", -1), (Strings{"foo", "foo"}));
  EXPECT_EQ(Regexp::MustCompile("\\bfoo").ReplaceAllString("foofoo foo", "X"), "Xfoo X");
  EXPECT_EQ(Regexp::MustCompile("(?m)^x").ReplaceAllString("x\nx\nyx", "-"), "-\n-\nyx");
}

TEST(RegexpTest, LeftmostFirst) {
  // The order of the branches decides, not the length of the match.
  EXPECT_EQ(Regexp::MustCompile("a|ab").FindString("ab"), "a");
  EXPECT_EQ(Regexp::MustCompile("ab|a").FindString("ab"), "ab");
  EXPECT_EQ(Regexp::MustCompile("a+?").FindString("aaa"), "a");
  EXPECT_EQ(Regexp::MustCompile("(?i)HELLO").FindString("say hello"), "hello");
}

TEST(RegexpTest, EmptyMatches) {
  const auto re = Regexp::MustCompile("a*");
  EXPECT_EQ(re.FindAllString("baaac", -1), (Strings{"", "aaa", ""}));
  EXPECT_EQ(re.FindAllStringIndex("baaac", -1), (std::vector<Index>{{0, 0}, {1, 4}, {5, 5}}));
  EXPECT_EQ(re.ReplaceAllString("baaac", "X"), "XbXcX");
  EXPECT_EQ(Regexp::MustCompile("x*").ReplaceAllString("abc", "-"), "-a-b-c-");
  EXPECT_EQ(Regexp::MustCompile("").FindAllString("", -1), (Strings{""}));
  // The lazy star takes as little as it can, so it matches empty at 0, 1 and 2 and both letters
  // stay.
  EXPECT_EQ(Regexp::MustCompile("a*?").ReplaceAllString("aa", "X"), "XaXaX");
}

TEST(RegexpTest, EmptyMatchesStepOverWholeCharacters) {
  const auto empty = Regexp::MustCompile("");
  // The characters are 1, 2 and 3 bytes long, which puts the empty matches at 0, 1, 3 and 6.
  EXPECT_EQ(empty.FindAllStringIndex("a\u00e9\u20ac", -1),
            (std::vector<Index>{{0, 0}, {1, 1}, {3, 3}, {6, 6}}));
  EXPECT_EQ(empty.ReplaceAllString("a\u00e9\u20ac", "-"), "-a-\u00e9-\u20ac-");
  EXPECT_EQ(Regexp::MustCompile("x*").FindAllStringIndex("\xf0\x9f\x98\x80", -1),
            (std::vector<Index>{{0, 0}, {4, 4}}));
  // Invalid bytes count as one character each.
  EXPECT_EQ(empty.FindAllStringIndex("\xff\xfe", -1), (std::vector<Index>{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(empty.Split("\u00e9\u00e8", -1), (Strings{"\u00e9", "\u00e8"}));
}

TEST(RegexpTest, InvalidUTF8ReadsAsReplacementCharacter) {
  // The literal is in two parts because a hex escape takes in every hex digit after it, and b is
  // one.
  EXPECT_TRUE(Regexp::MustCompile("a.b").MatchString("a\xff" "b"));
  EXPECT_TRUE(Regexp::MustCompile("a[^x]b").MatchString("a\xff" "b"));
  EXPECT_TRUE(Regexp::MustCompile("\\x{FFFD}").MatchString("\xfe"));
  const auto dot = Regexp::MustCompile(".");
  // The search runs on an 8-byte copy with three bytes for each invalid one, yet the offsets must
  // be those of the 4-byte original.
  EXPECT_EQ(dot.FindAllStringIndex("\xff\u00e9\xfe", -1),
            (std::vector<Index>{{0, 1}, {1, 3}, {3, 4}}));
  // The stray bytes lie outside the match and must come out as they went in, not as U+FFFD.
  EXPECT_EQ(Regexp::MustCompile("(b+)").ReplaceAllString("\xc3" "bb\xc3", "[$1]"), "\xc3[bb]\xc3");
  EXPECT_EQ(Regexp::MustCompile("\\w+").FindString("\xff" "abc\xff"), "abc");
}

TEST(RegexpTest, ReplaceAllStringTemplates) {
  const auto re = Regexp::MustCompile("a(x*)b");
  struct Case {
    std::string repl;
    std::string want;
  };
  // The text "-ab-axxb-" has two matches, with group 1 empty in the first and "xx" in the second,
  // so "$1" gives "--xx-".
  const std::vector<Case> cases = {
      {"T", "-T-T-"},
      {"$1", "--xx-"},
      {"$1W", "---"},  // $1W names a group "1W", which does not exist
      {"${1}W", "-W-xxW-"},
      {"$$1", "-$1-$1-"},
      {"$", "-$-$-"},
      {"${1", "-${1-${1-"},
      {"$0$0", "-abab-axxbaxxb-"},
      {"$9", "---"},
      {"$01", "---"},  // a leading zero makes it a name
      {"${}", "-${}-${}-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(re.ReplaceAllString("-ab-axxb-", c.repl), c.want) << c.repl;
  }
  // With a group called 1W the same template finds it, while the braces in "${1}W" still select
  // group 1 and leave W as text.
  const auto named = Regexp::MustCompile("a(?P<1W>x*)b");
  EXPECT_EQ(named.ReplaceAllString("-ab-axxb-", "$1W"), "--xx-");
  EXPECT_EQ(named.ReplaceAllString("-ab-axxb-", "${1}W"), "-W-xxW-");
}

TEST(RegexpTest, NamedGroups) {
  const auto re = Regexp::MustCompile("(?P<year>\\d{4})-(?<month>\\d{2})(x)?");
  EXPECT_EQ(re.NumSubexp(), 3);
  EXPECT_EQ(re.SubexpNames(), (Strings{"", "year", "month", ""}));
  EXPECT_EQ(re.SubexpIndex("month"), 2);
  EXPECT_EQ(re.SubexpIndex("day"), -1);
  EXPECT_EQ(re.SubexpIndex(""), -1);
  // The source comes back with "(?<month>" as written, although RE2 is given the "(?P<" form.
  EXPECT_EQ(re.String(), "(?P<year>\\d{4})-(?<month>\\d{2})(x)?");
  EXPECT_EQ(re.ReplaceAllString("on 2024-05.", "$month/$year"), "on 05/2024.");
  // The underscore belongs to the name in "$year_", which no group has, so only "05_" is left.
  EXPECT_EQ(re.ReplaceAllString("2024-05", "${month}_$year_"), "05_");
  EXPECT_EQ(re.ReplaceAllString("2024-05", "[$3]"), "[]");
  // "(?<" inside a class or after an escape is left alone.
  EXPECT_TRUE(Regexp::MustCompile("[(?<]x").MatchString("<x"));
  EXPECT_TRUE(Regexp::MustCompile("\\(?<a").MatchString("<a"));
  EXPECT_TRUE(Regexp::MustCompile("\\Q(?<\\E").MatchString("(?<"));
}

TEST(RegexpTest, ReplaceLiteralAndFunc) {
  const auto re = Regexp::MustCompile("a(x*)b");
  EXPECT_EQ(re.ReplaceAllLiteralString("-ab-axxb-", "T"), "-T-T-");
  EXPECT_EQ(re.ReplaceAllLiteralString("-ab-axxb-", "$1"), "-$1-$1-");
  EXPECT_EQ(re.ReplaceAllLiteralString("-ab-axxb-", "${1}"), "-${1}-${1}-");
  const auto ar = Regexp::MustCompile("[^aeiou\\s]ar");
  EXPECT_EQ(ar.ReplaceAllStringFunc("car bar tear", [](std::string_view m) {
    std::string up(m);
    for (char& c : up) c = static_cast<char>(c - 'a' + 'A');
    return up;
  }),
            "CAR BAR tear");
}

TEST(RegexpTest, Split) {
  struct Case {
    std::string pattern;
    std::string s;
    int64_t n;
    Strings want;
  };
  // In the "a*" case the first four of five matches, {0, 1}, {2, 4}, {5, 6} and {7, 7}, cut off
  // "", "b", "b" and "c"; the fifth piece is all the text from offset 7 on.
  const std::vector<Case> cases = {
      {"a", "banana", -1, {"b", "n", "n", ""}},
      {"a", "apple", 0, {}},
      {"a", "grape", 1, {"grape"}},
      {"a", "papaya", 2, {"p", "paya"}},
      {"z+", "pizza", -1, {"pi", "a"}},
      {"z+", "pizza", 0, {}},
      {"z+", "pizza", 1, {"pizza"}},
      {"z+", "pizza", 2, {"pi", "a"}},
      {"a*", "abaabaccadaaae", 5, {"", "b", "b", "c", "cadaaae"}},
      {"x", "", -1, {""}},
      {"", "abc", -1, {"a", "b", "c"}},
      {"", "", -1, {}},
      {",", "a,b,", -1, {"a", "b", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regexp::MustCompile(c.pattern).Split(c.s, c.n), c.want)
        << c.pattern << " " << c.s << " " << c.n;
  }
}

TEST(RegexpTest, CompileErrorsUseGoText) {
  // The quoted part is the piece of the pattern that RE2 blames, which need not be the whole
  // pattern; for a trailing backslash it is empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a(b", "error parsing regexp: missing closing ): `a(b`"},
      {"a)", "error parsing regexp: unexpected ): `a)`"},
      {"[a", "error parsing regexp: missing closing ]: `[a`"},
      {"a**", "error parsing regexp: invalid nested repetition operator: `**`"},
      {"*", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"[z-a]", "error parsing regexp: invalid character class range: `z-a`"},
      {"\\8", "error parsing regexp: invalid escape sequence: `\\8`"},
      {"a{1001}", "error parsing regexp: invalid repeat count: `{1001}`"},
      {"(?P<>a)", "error parsing regexp: invalid named capture: `(?P<>`"},
      {"(?=a)", "error parsing regexp: invalid or unsupported Perl syntax: `(?=`"},
      {"a\\", "error parsing regexp: trailing backslash at end of expression: ``"},
  };
  for (const auto& [pattern, want] : cases) {
    auto re = Regexp::Compile(pattern);
    // ASSERT ends the test before error() is called on a Result that holds a value.
    ASSERT_FALSE(re) << pattern;
    EXPECT_EQ(re.error().Message(), want) << pattern;
  }
}

TEST(RegexpDeathTest, MustCompileAbortsOnBadPattern) {
  // The expected text is itself a regular expression, matched against what the child process
  // writes to stderr, hence the escaped parentheses.
  EXPECT_DEATH(Regexp::MustCompile("a(b"),
               "regexp: Compile\\(`a\\(b`\\): error parsing regexp: missing closing \\)");
}

TEST(RegexpTest, QuoteMeta) {
  EXPECT_EQ(QuoteMeta("Escaping symbols like: .+*?()|[]{}^$"),
            "Escaping symbols like: \\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$");
  // The text mixes special characters with a two-byte letter; the X below shows that the quoted
  // dot no longer matches any character.
  const std::string text = "a.b*c\\d[e]\u00e9";
  const auto re = Regexp::MustCompile(QuoteMeta(text));
  EXPECT_EQ(re.FindString("xx" + text + "yy"), text);
  EXPECT_FALSE(re.MatchString("aXb*c\\d[e]\u00e9"));
}

TEST(RegexpTest, SharedAcrossThreads) {
  const auto re = Regexp::MustCompile("(\\w+)@(\\w+)\\.com");
  const std::string text = "alice@example.com, bob@test.com; carol@site.com";
  const auto want = re.FindAllStringSubmatch(text, -1);
  ASSERT_EQ(want.size(), 3u);
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  // Each thread counts in its own slot, so the counters need no lock.
  std::vector<int> failures(kThreads, 0);
  {
    // jthread joins in its destructor, so leaving this block waits for all threads before failures
    // is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // copy shares its compiled pattern with re, so the threads search one object through both; t
      // is captured by value because the loop changes it.
      threads.emplace_back([&, t, copy = re] {
        for (int i = 0; i < kRounds; ++i) {
          if (copy.FindAllStringSubmatch(text, -1) != want) ++failures[t];
          if (re.ReplaceAllString(text, "$2:$1") != "example:alice, test:bob; site:carol") {
            ++failures[t];
          }
        }
      });
    }
  }
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace pomex
