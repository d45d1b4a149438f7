#include "base/strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pomex::strings {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(StringsTest, TrimSpaceUsesUnicodeWhiteSpace) {
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {" \t\n hi \r\n", "hi"},
      {"\u00a0hi\u2003", "hi"},           // no-break space, em space
      {"\u3000x\u0085", "x"},             // ideographic space, next line
      {"\u2028 a b \u205f", "a b"},
      {"\u200bhi\u200b", "\u200bhi\u200b"},  // zero-width space is not white space
      {"\ufeffhi", "\ufeffhi"},
      {"\xffhi ", "\xffhi"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(StringsTest, FieldsSplitsOnMixedWhiteSpace) {
  EXPECT_THAT(Fields(" a\tb\u00a0c\u2002d  \n"), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(Fields("x\u200by"), ElementsAre("x\u200by"));
  EXPECT_THAT(Fields("  \u3000 "), IsEmpty());
  EXPECT_THAT(Fields(""), IsEmpty());
  EXPECT_THAT(FieldsFunc("a1b22c3", IsDigit), ElementsAre("a", "b", "c"));
}

TEST(StringsTest, EqualFoldUsesSimpleFolding) {
  struct {
    const char* s;
    const char* t;
    bool want;
  } cases[] = {
      {"Go", "GO", true},
      {"Straße", "STRASSE", false},  // ß folds to ss only under full folding
      {"K", "\u212a", true},          // Kelvin sign
      {"k", "\u212a", true},
      {"ς", "Σ", true},
      {"σ", "ς", true},
      {"ǅ", "ǆ", true},
      {"ÿ", "Ÿ", true},
      {"Ärger", "äRGER", true},
      {"@", "`", false},  // differ only in bit 0x20 but are not letters
      {"a", "b", false},
      {"abc", "ab", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFold(c.s, c.t), c.want) << c.s << " vs " << c.t;
}

TEST(StringsTest, CaseMappingIsPerRuneSimpleMapping) {
  struct {
    std::string in;
    std::string upper;
    std::string lower;
  } cases[] = {
      {"héllo Wörld", "HÉLLO WÖRLD", "héllo wörld"},
      {"ß", "ß", "ß"},         // no single-rune upper case
      {"ẞ", "ẞ", "ß"},
      {"ǆ", "Ǆ", "ǆ"},
      {"ı", "I", "ı"},
      {"ﬀ", "ﬀ", "ﬀ"},         // ligature has no simple mapping
      {"ΣΑΣ", "ΣΑΣ", "σασ"},   // no final-sigma context
      {"a\xff" "b", "A\ufffdB", "a\ufffdb"},
      {"ascii 123", "ASCII 123", "ascii 123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUpper(c.in), c.upper) << c.in;
    EXPECT_EQ(ToLower(c.in), c.lower) << c.in;
  }
}

TEST(StringsTest, TitleUpperCasesWordStarts) {
  EXPECT_EQ(Title("hello wide world"), "Hello Wide World");
  EXPECT_EQ(Title("don't stop"), "Don'T Stop");  // apostrophe separates words
  EXPECT_EQ(Title("hello_world foo-bar"), "Hello_world Foo-Bar");
  EXPECT_EQ(Title("élan\u00a0vital"), "Élan\u00a0Vital");
  EXPECT_EQ(Title("ǆemal"), "ǅemal");  // title case, not upper case
  EXPECT_EQ(Title("x1y 2z"), "X1y 2z");
}

TEST(StringsTest, RuneCountCountsInvalidBytesSingly) {
  struct {
    std::string s;
    int64_t want;
  } cases[] = {
      {"", 0},
      {"héllo", 5},
      {"\xff\xfe", 2},
      {"\xe2\x82", 2},          // truncated three-byte sequence
      {"a\xe2\x82\xac" "b", 3},  // euro sign
      {"\xed\xa0\x80", 3},      // surrogate
      {"\xc0\x80", 2},          // overlong
      {"\xf0\x9f\x98\x80", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(RuneCount(c.s), c.want) << c.s;
}

TEST(StringsTest, DecodeRuneFollowsUtf8Rules) {
  struct {
    std::string s;
    char32_t rune;
    int size;
  } cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"é!", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xf4\x90\x80\x80", kRuneError, 1},  // past U+10FFFF
      {"\xed\xa0\x80", kRuneError, 1},
      {"\xe0\x80\x80", kRuneError, 1},
      {"\x80", kRuneError, 1},
      {"\xef\xbf\xbd", kRuneError, 3},
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeRune(c.s);
    EXPECT_EQ(d.rune, c.rune) << c.s;
    EXPECT_EQ(d.size, c.size) << c.s;
  }
  DecodedRune last = DecodeLastRune("a\xe2\x82\xac");
  EXPECT_EQ(last.rune, 0x20ACu);
  EXPECT_EQ(last.size, 3);
  last = DecodeLastRune("a\x82\xac");
  EXPECT_EQ(last.rune, kRuneError);
  EXPECT_EQ(last.size, 1);

  std::string out;
  AppendRune(out, 0x1F600);
  AppendRune(out, 0xD800);
  EXPECT_EQ(out, "\U0001F600\uFFFD");
}

TEST(StringsTest, ValidUTF8AndRepair) {
  EXPECT_TRUE(ValidUTF8("héllo \U0001F600"));
  EXPECT_FALSE(ValidUTF8("\xff"));
  EXPECT_FALSE(ValidUTF8("ok\xed\xa0\x80"));
  EXPECT_FALSE(ValidUTF8("\xc0\x80"));
  EXPECT_EQ(ToValidUTF8("a\xff\xfe" "b\xff" "c", "?"), "a?b?c");
  EXPECT_EQ(ToValidUTF8("\xe2\x82", ""), "");
  EXPECT_EQ(ToValidUTF8("fine", "?"), "fine");
}

TEST(StringsTest, SplitAndJoin) {
  EXPECT_THAT(Split("a,b,c", ","), ElementsAre("a", "b", "c"));
  EXPECT_THAT(Split("", ","), ElementsAre(""));
  EXPECT_THAT(Split(",a,", ","), ElementsAre("", "a", ""));
  EXPECT_THAT(Split("a b", ", "), ElementsAre("a b"));
  EXPECT_THAT(Split("日本\xff", ""), ElementsAre("日", "本", "\xff"));
  EXPECT_THAT(SplitN("a,b,c", ",", 2), ElementsAre("a", "b,c"));
  EXPECT_THAT(SplitN("abc", "", 2), ElementsAre("a", "bc"));
  EXPECT_THAT(SplitN("a,b", ",", 0), IsEmpty());
  EXPECT_EQ(Join(std::vector<std::string>{"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(Join(std::vector<std::string>{}, ","), "");
  EXPECT_EQ(Join({"x", "y"}, "-"), "x-y");
}

TEST(StringsTest, TrimWithCutsetsAndFuncs) {
  EXPECT_EQ(Trim("¡¡¡Hello, Gophers!!!", "!¡"), "Hello, Gophers");
  EXPECT_EQ(TrimLeft("xxhixx", "x"), "hixx");
  EXPECT_EQ(TrimRight("xxhixx", "x"), "xxhi");
  EXPECT_EQ(Trim("  ", " "), "");
  EXPECT_EQ(Trim("abc", ""), "abc");
  EXPECT_EQ(TrimRight("ab日日", "日"), "ab");
  EXPECT_EQ(TrimPrefix("prefix-body", "prefix-"), "body");
  EXPECT_EQ(TrimPrefix("body", "prefix-"), "body");
  EXPECT_EQ(TrimSuffix("a.tar.gz", ".gz"), "a.tar");
  EXPECT_EQ(TrimFunc("123abc456", IsDigit), "abc");
  EXPECT_EQ(TrimFunc("123", IsDigit), "");
  EXPECT_TRUE(HasPrefix("golang", "go"));
  EXPECT_FALSE(HasSuffix("golang", "go"));
}

TEST(StringsTest, SearchAndCount) {
  EXPECT_EQ(Index("chicken", "ken"), 4);
  EXPECT_EQ(Index("chicken", "dmr"), -1);
  EXPECT_EQ(Index("x", ""), 0);
  EXPECT_EQ(LastIndex("go gopher", "go"), 3);
  EXPECT_EQ(LastIndex("abc", ""), 3);
  EXPECT_EQ(IndexAny("chicken", "kmr"), 4);
  EXPECT_EQ(IndexAny("golang", "y"), -1);
  EXPECT_EQ(IndexAny("日本語", "語"), 6);
  EXPECT_EQ(IndexRune("chicken", 'k'), 4);
  EXPECT_EQ(IndexRune("a\xff", kRuneError), 1);
  EXPECT_TRUE(Contains("seafood", "foo"));
  EXPECT_TRUE(Contains("seafood", ""));
  EXPECT_TRUE(ContainsAny("failure", "ui"));
  EXPECT_FALSE(ContainsAny("foo", ""));
  EXPECT_TRUE(ContainsRune("aardvark", 'a'));
  EXPECT_TRUE(ContainsRune("a\xff" "b", kRuneError));
  EXPECT_FALSE(ContainsRune("abc", 0xD800));
  EXPECT_EQ(Count("cheese", "e"), 3);
  EXPECT_EQ(Count("aaaa", "aa"), 2);
  EXPECT_EQ(Count("five", ""), 5);
  EXPECT_EQ(Count("日本", ""), 3);
}

TEST(StringsTest, ReplaceRepeatCut) {
  EXPECT_EQ(Replace("oink oink oink", "k", "ky", 2), "oinky oinky oink");
  EXPECT_EQ(ReplaceAll("oink oink oink", "oink", "moo"), "moo moo moo");
  EXPECT_EQ(ReplaceAll("abc", "", "-"), "-a-b-c-");
  EXPECT_EQ(ReplaceAll("日本", "", "|"), "|日|本|");
  EXPECT_EQ(Replace("abc", "", "-", 2), "-a-bc");
  EXPECT_EQ(ReplaceAll("abc", "x", "y"), "abc");
  EXPECT_EQ(Repeat("na", 3), "nanana");
  EXPECT_EQ(Repeat("x", 0), "");
  auto [before, after, found] = Cut("key=value=x", "=");
  EXPECT_EQ(before, "key");
  EXPECT_EQ(after, "value=x");
  EXPECT_TRUE(found);
  CutResult none = Cut("novalue", "=");
  EXPECT_EQ(none.before, "novalue");
  EXPECT_EQ(none.after, "");
  EXPECT_FALSE(none.found);
}

TEST(StringsTest, RuneClasses) {
  EXPECT_TRUE(IsSpace(0x85));
  EXPECT_TRUE(IsSpace(0x1680));
  EXPECT_FALSE(IsSpace(0x200B));
  EXPECT_FALSE(IsSpace(0x180E));  // Mongolian vowel separator left White_Space long ago
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_FALSE(IsPrint(0xA0));
  EXPECT_TRUE(IsPrint(0x301));  // combining mark
  EXPECT_FALSE(IsPrint(0xFEFF));
  EXPECT_TRUE(IsLetter(0x65E5));
  EXPECT_TRUE(IsDigit(0x0663));  // Arabic-Indic three
  EXPECT_FALSE(IsDigit(0x00B2));  // superscript two is No, not Nd
}

}  // namespace
}  // namespace pomex::strings
