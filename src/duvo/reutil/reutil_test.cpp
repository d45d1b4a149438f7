/*
 * Checks the pattern builders against literal strings and holds the faster matching paths to the
 * plain one. Alternation, AnchoredPattern and Find run beside Search on the same pattern and text,
 * and must agree on whether there is a match and where it lies. Groups hold views, so OffsetsOf
 * turns them into positions, and Whole supplies the reference result in that form. A table of
 * pattern shapes covers the three syntax predicates, and two small tests cover slices and invalid
 * UTF-8.
 */
#include "duvo/reutil/reutil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pomex::duvo::reutil {
namespace {

TEST(ReutilTest, BuildAssemblesFlagsInOrder) {
  // The order of the letters in the flags does not matter: "^ib" still puts (?i) before ^.
  EXPECT_EQ(Build("^ib", {"x", "y"}), "(?i)^(x|y)\\b");
  EXPECT_EQ(Build("q", {"a.b", "c"}), "(\\Qa.b\\E|\\Qc\\E)");
  EXPECT_EQ(Build("$ab", {"z"}), "\\b(z)\\b$");
  // Without rows the group remains, so the pattern matches the empty text.
  EXPECT_EQ(Build("", {}), "()");
  EXPECT_EQ(Join(false, {"a", "b", "c"}), "a|b|c");
}

TEST(ReutilTest, SearchSeesOnlyTheSlice) {
  const auto re = Regexp::MustCompile(R"(^(ab)(x)?\b)");
  Groups g;
  const std::string text = "zzab.cd";
  // The slice is "ab.cd", so ^ holds before "ab" although two bytes precede it in the string; the
  // full text below starts with "zz" and fails.
  ASSERT_TRUE(Search(re, std::string_view(text).substr(2), g));
  EXPECT_EQ(g[0], "ab");
  EXPECT_EQ(g[2].data(), nullptr);  // did not take part
  EXPECT_FALSE(Search(re, text, g));
}

TEST(ReutilTest, InvalidUTF8IsMatchedAsReplacementCharacters) {
  const auto re = Regexp::MustCompile(R"(^([^ ]{1,3})\])");
  Groups g;
  const std::string text = "a\xff]";
  // The bad byte counts as one character, so the class takes two characters before the bracket,
  // and the group still views the two original bytes.
  ASSERT_TRUE(Search(re, text, g));
  EXPECT_EQ(g[1], "a\xff");
  EXPECT_TRUE(Matches(Regexp::MustCompile("a.]"), text));
}

// A match as offsets into the searched text, so that two searches of one text compare equal
// only when every group starts, ends and takes part alike.
using Offsets = std::vector<std::optional<std::pair<size_t, size_t>>>;

// No match gives nullopt and an absent group gives an empty entry, so neither can pass for a group
// that matched the empty text. The pairs hold start and length, which requires the views to point
// into this very text.
std::optional<Offsets> OffsetsOf(bool found, std::string_view text, const Groups& g) {
  if (!found) return std::nullopt;
  Offsets out;
  for (const auto& v : g) {
    if (v.data() == nullptr) {
      out.emplace_back();
    } else {
      out.emplace_back(std::pair{static_cast<size_t>(v.data() - text.data()), v.size()});
    }
  }
  return out;
}

std::optional<Offsets> Whole(const Regexp& re, std::string_view text) {
  Groups g;
  const bool found = Search(re, text, g);
  return OffsetsOf(found, text, g);
}

struct AlternationCase {
  const char* label;
  const char* flags;
  std::vector<std::string> rows;
  std::string suffix;
  std::vector<std::string> texts;
};

// Each text is searched twice (the second time from the per-thread memo) and after every other
// text, so that a remembered match of one text can never stand in for another's.
TEST(ReutilTest, AlternationMatchesAsTheWholePattern) {
  // In the first case "abc" rejects row "ab", since no word boundary follows, and falls to row
  // "abc"; the groups of the third row must then be absent. The unbalanced row makes the whole
  // pattern ^(a)|(b|(?i)c|d), where ^ binds the first alternative alone, so "xb" matches at offset
  // 1.
  const AlternationCase cases[] = {
      {"rows with groups, flags and inner alternatives",
       "^ib",
       {"ab", "abc", "a(b)(c)?", "(?-i:X)y", "arm32|(?-i:ARM)", "(\\d{3,4})p"},
       "",
       {"abc", "ab.c", "abcd", "ABC", "a", "xy", "Xy", "xY", "ARM", "arm", "arm32", "1080p", "1080p.x", "",
        "\xff", "ab\xff", "ab\xff.c"}},
      {"a suffix that takes text",
       "^i",
       {"d(t)s", "dts-hd", "dd[p+]?", "(\\d)ch"},
       "(?:\\b|[\\-\\._ ])",
       {"DTS-HD.MA", "dts.x", "dts-x", "ddp5", "dd+.", "2ch.", "dts", "dtsx", "DD P"}},
      {"a suffix with a group of its own",
       "^i",
       {"aac", "dd", "ddp"},
       "(?:[\\-\\._ ]?(5\\.1|2\\.0))?(?:\\b|[\\-\\._ ])",
       {"DDP5.1", "dd5.1.x", "aac2.0", "AAC", "ddp 2.0-", "ddx", "dd5.1x", "ddp5.1"}},
      {"rows that cannot stand alone", "^", {"a)|(b", "(?i)c", "d"}, "", {"a", "b", "c", "C", "d", "xb"}},
      {"a suffix with an alternative outside a group", "^", {"a", "b"}, "|z", {"za", "b", "xz", "a", "q"}},
      {"the end of the text", "^$", {"ab", "a"}, "", {"a", "ab", "abc", "b"}},
      // One end, groups that differ with the byte after it.
      {"the byte after the match", "^", {"(a)\\b", "(a)$", "a"}, "", {"a.", "ab", "a", "a b"}},
  };
  for (const auto& c : cases) {
    const Alternation alt(c.flags, c.rows, c.suffix);
    for (int round = 0; round < 2; ++round) {
      for (const auto& text : c.texts) {
        Groups g;
        const bool found = alt.Search(text, g);
        EXPECT_EQ(OffsetsOf(found, text, g), Whole(alt.Whole(), text)) << c.label << ": " << text;
      }
    }
  }
}

TEST(ReutilTest, AnchoredPatternMatchesAsSearch) {
  // With the first pattern "abcd" gives the groups "a" and "bcd", while "abcx" gives "ab" and "c":
  // the bytes that follow decide which alternative wins.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      // A longer first alternative wins only where the text goes on as it needs.
      {"^(a|ab)(c|bcd)", {"abcd", "abcx", "abce", "abc", "ab"}},
      {"(?i)^(x)(y)?\\b", {"x", "xy", "xyz", "x.y", "X Y", "xY."}},
      {"^(\\d+)$", {"12", "12a", "1", ""}},
      // One end, groups that differ with the byte after it or the end of the text.
      {"^(?:(a)\\b|(a))", {"a.", "ab", "a", "a b"}},
      {"^(?:(a)$|(a))", {"a", "ab"}},
      {"^(?P<e>\\d{1,5})(?P<v>v\\d)?\\b", {"05v2.x", "05v2x", "05.x", "123456"}},
      // Not anchored at the start: every search runs in full.
      {"^a|b", {"a", "xb", "ab", "x"}},
      {"(?m)^a", {"a", "b\na", "ba"}},
  };
  for (const auto& [pattern, texts] : cases) {
    const AnchoredPattern p(Regexp::MustCompile(pattern));
    for (int round = 0; round < 2; ++round) {
      for (const auto& text : texts) {
        Groups g;
        const bool found = p.Search(text, g);
        EXPECT_EQ(OffsetsOf(found, text, g), Whole(p.re(), text)) << pattern << ": " << text;
      }
    }
  }
}

TEST(ReutilTest, PatternShapes) {
  struct Case {
    const char* pattern;
    bool selfContained;
    bool sequence;
    bool anchored;
  };
  // The flags answer SelfContained, SelfContainedSequence and AnchoredAtStart in that order.
  // "(?i)^a" is anchored but would leak its flag to neighbours; "(?m)^a" is not anchored, as ^
  // then also matches after a line break. Parentheses and bars inside a class or \Q...\E are
  // literal and must not be counted.
  const Case cases[] = {
      {"a|b", true, false, false},
      {"^a|b", true, false, false},
      {"^(a|b)", true, true, true},
      {"(?i)^a", false, false, true},
      {"(?i-m)^a", false, false, true},
      {"(?m)^a", false, false, false},
      {"(?i:^a)", true, true, false},
      {"a)|(b", false, false, false},
      {"(a", false, false, false},
      {"[)|(]", true, true, false},
      {"^[]|]x", true, true, true},
      {"^[^]|]x", true, true, true},
      {"^[[:alpha:]|]", true, true, true},
      {"\\Q)|(\\E", true, true, false},
      {"\\Qa", false, false, false},
      {"^\\|x", true, true, true},
      {"x(?i)y", false, false, false},
      {"x(?:(?i)y)", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelfContained(c.pattern), c.selfContained) << c.pattern;
    EXPECT_EQ(SelfContainedSequence(c.pattern), c.sequence) << c.pattern;
    EXPECT_EQ(AnchoredAtStart(c.pattern), c.anchored) << c.pattern;
  }
}

TEST(ReutilTest, FindGivesTheMatchOfSearch) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"(?i:\\.(mkv|mp4|tar\\.gz)$)", {"a.mkv", "a.b.MP4", "x.tar.gz", "a.mkv.x", "mkv", "a\xff.mkv"}},
      {"\\b(19|20)\\d{2}\\b", {"x.2019.y", "x2019", "1999", "\xff 2001"}},
  };
  for (const auto& [pattern, texts] : cases) {
    const Regexp re = Regexp::MustCompile(pattern);
    for (const auto& text : texts) {
      std::string_view match;
      Groups g;
      const bool found = Find(re, text, match);
      // This must stop the test on a mismatch, because g[0] below may not exist when Search found
      // nothing.
      ASSERT_EQ(found, Search(re, text, g)) << pattern << ": " << text;
      if (found) {
        // Comparing addresses demands the same place in the original text, not merely equal
        // characters: in "\xff 2001" the match starts at byte 2, even though the bad byte is read
        // as a longer character.
        EXPECT_EQ(match.data(), g[0].data()) << pattern << ": " << text;
        EXPECT_EQ(match.size(), g[0].size()) << pattern << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace pomex::duvo::reutil
