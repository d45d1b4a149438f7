/*
 * Parses made-up release names and compares the resulting tags, dumped as text, with the expected
 * ones. Most tests feed a table of names through DumpName and look for a run of tags inside the
 * dump, so tags outside that run are not checked. A dumped tag reads as its type, the raw text it
 * covers, then its values, split by "|". A few tests build a lexer directly to check its
 * construction errors, its custom rows or the make-up of the default list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "duvo/lexer.h"
#include "duvo/parser.h"
#include "duvo/test_util.h"

namespace pomex::duvo {
namespace {

using testutil::DumpName;
using ::testing::HasSubstr;
using ::testing::Not;

struct RunCase {
  const char* name;
  const char* want;  // a run of tags the parse must hold
};

// EXPECT rather than ASSERT lets the remaining cases run after a failure, and the printed name
// tells which one broke.
void ExpectContains(const RunCase* cases, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    EXPECT_THAT(DumpName(cases[k].name), HasSubstr(cases[k].want)) << cases[k].name;
  }
}

TEST(ParserTest, WordsAndDelimiters) {
  EXPECT_EQ(DumpName(""), "");
  // A delimiter tag holds at most three characters here, so four dots become a tag of three and a
  // tag of one, while " - " fits in one.
  const RunCase cases[] = {
      {"Qwz.Vbn", "Text=Qwz|Qwz Delim=.|. Text=Vbn|Vbn"},
      {"Qwz...Vbn", "Text=Qwz|Qwz Delim=...|... Text=Vbn|Vbn"},
      {"Qwz....Vbn", "Text=Qwz|Qwz Delim=...|... Delim=.|. Text=Vbn|Vbn"},
      {"Qwz_Vbn", "Text=Qwz|Qwz Delim=_|_ Text=Vbn|Vbn"},
      {"Qwz - Vbn.Xy", "Text=Qwz|Qwz Delim= - | -  Text=Vbn|Vbn"},
  };
  ExpectContains(cases, std::size(cases));
}

TEST(ParserTest, VersionNeedsAFrontTagFirst) {
  // A version at the very start is not recognised, and a leading dot does not help; the same text
  // after "Qwz." is.
  EXPECT_THAT(DumpName("v1.2"), Not(HasSubstr("Version=")));
  EXPECT_THAT(DumpName(".v1.2"), Not(HasSubstr("Version=")));
  EXPECT_THAT(DumpName("Qwz.V1.2"), HasSubstr("Version=V1.2|v1.2"));
  EXPECT_THAT(DumpName("Qwz.Version_v2"), HasSubstr("Version=Version_v2|v2"));
  EXPECT_THAT(DumpName("Qwz.1.2.3"), HasSubstr("Version=1.2.3|v1.2.3"));
  // Day first, this is read as a version; DateLexer has the month-first "05.21.2019", which is
  // read as a date.
  EXPECT_THAT(DumpName("Qwz.21.05.2019"), HasSubstr("Version=21.05.2019|v21.05.2019"));
}

TEST(LexerTest, TableLexers) {
  // Text and value can differ: the closing bracket belongs to the raw text of an ID or Genre tag
  // but not to its value.
  const RunCase cases[] = {
      {"Movie.Name.HDR10+.x265", "HDR=HDR10+|HDR10+ Delim=.|. Codec=x265|x265"},
      {"Qwz.DDP5.1.x264", "Audio=DDP|DDP Channels=5.1|5.1"},
      {"Qwz.(KXQ-4821).2019", "ID=KXQ-4821)|KXQ-4821"},
      {"Qwz.(12345).2019", "ID=12345)|12345"},
      {"Name (Comedy) 2019", "Delim= (| ( Genre=Comedy)|Comedy"},
      {"Qwz.2340p", "Resolution=2340p|2340p|2340"},
      {"Qwz.DOCU.2019", "Genre=DOCU|DOCU"},
  };
  ExpectContains(cases, std::size(cases));
  // Marks the lower limit: five bare digits pass above, four do not, nor do two letters with two
  // digits and no dash.
  EXPECT_THAT(DumpName("Qwz.(1234).2019"), Not(HasSubstr("ID=")));
  EXPECT_THAT(DumpName("Qwz.(AB12).2019"), Not(HasSubstr("ID=")));
  // Same shape as "KXQ-4821", but ABC is read as a collection.
  EXPECT_THAT(DumpName("Qwz.(ABC-1234).2019"), HasSubstr("Collection=ABC"));
}

TEST(LexerTest, SeriesLexer) {
  // The values are season, then episodes, with an empty field where one is absent: "05v2" gives
  // "|05". A four-digit season such as S2019E05 also adds a Date tag that covers no text.
  const RunCase cases[] = {
      {"Qwz.S01E02", "Series=S01E02|01|02"},
      {"Qwz.S01E01E02", "Series=S01E01E02|01|01|02"},
      {"Qwz.S01S02S03", "Series=S01|01| Series=S02|02| Series=S03|03|"},
      {"Qwz.S01.E05.x", "Series=S01.E05|01|05"},
      {"Qwz.S01.D02.x", "Series=S01.|01|"},
      {"Qwz.S01D02.x", "Series=S01|01| Disc=D02|D|02"},
      {"Qwz.Season1DVD2.x", "Series=Season1|1| Source=DVD|DVD Disc=2|DVD|2"},
      {"Qwz.S2019E05.x", "Series=S2019E05|2019|05 Date=|2019||"},
      {"Qwz.05v2.x", "Series=05||05 Version=v2|v2"},
      {"Qwz.1x02.x", "Series=1x02|1|02"},
      {"Show.S01 - 05", "Series=S01|01| Delim= - | -  Series=05||05"},
      {"Show - 01 [1080p]", "Series=01||01"},
  };
  ExpectContains(cases, std::size(cases));
  // Guards against reading the "1" of a number with a thousands comma as an episode, since " - 05"
  // and " - 01" do count.
  EXPECT_THAT(DumpName("Show - 1,000"), Not(HasSubstr("Series=")));
}

TEST(LexerTest, DiscLexers) {
  // Neighbouring tags share out the raw text without losing any, even where the cut falls inside a
  // word: "2D" and "VD9" add up to "2DVD9", while the Size value is still "DVD9".
  const RunCase cases[] = {
      {"Qwz.2CD2005.x", "Disc=2|X|2 Source=CD|CD Date=2005|2005||"},
      {"Qwz.2xDVD9.x", "Disc=2x|X|2 Size=DVD9|DVD9"},
      {"Qwz.2DVD9.x", "Disc=2D|X|2 Size=VD9|DVD9"},
      {"Qwz.CD1.x", "Source=CD|CD|CD Disc=1|CD|1"},
      {"Qwz.2CD.x", "Disc=2C|X|2 Source=D|CD"},
      {"Qwz.Disc.1.x", "Disc=Disc.1|D|1"},
      {"Qwz.3.Disks.x", "Disc=3.Disks|S|3"},
      {"Qwz.DVD5.x", "Size=DVD5|DVD5"},
  };
  ExpectContains(cases, std::size(cases));
}

TEST(LexerTest, DateLexer) {
  // The values come out as year, month, day whatever the order in the name. A two-digit year 19
  // becomes 2019, and a missing day leaves its field empty.
  const RunCase cases[] = {
      {"Qwz.2019.05.21.x", "Date=2019.05.21|2019|05|21"},
      {"Qwz.05.21.2019.x", "Date=05.21.2019|2019|05|21"},
      {"Qwz.21st.May.2019.x", "Date=21st.May.2019|2019|05|21"},
      {"Qwz.May.2019.x", "Date=May.2019|2019|05|"},
      {"Qwz.19.05.21.x", "Date=19.05.21|2019|05|21"},
      {"Qwz.21 January 2019", "Date=21 January 2019|2019|01|21"},
  };
  ExpectContains(cases, std::size(cases));
  // The first name has month 13, the second a one-digit month. Had either been read as a date, its
  // month would show up between bars.
  for (const char* name : {"Qwz.2019.13.01.x", "Qwz.19.5.21.x"}) {
    EXPECT_THAT(DumpName(name), Not(HasSubstr("|05|"))) << name;
    EXPECT_THAT(DumpName(name), Not(HasSubstr("|13|"))) << name;
  }
  // The day fails, so the date starts at the month.
  EXPECT_THAT(DumpName("Qwz.32.May.2019.x"), HasSubstr("Text=32|32 Delim=.|. Date=May.2019|2019|05|"));
}

TEST(LexerTest, OnceLexers) {
  // The first case depends on order: ".mkv" has to be gone before "-GRP" stands at the end. CODEX
  // comes from the group table, so its dash is part of the tag, while GRP gets a separate Delim.
  const RunCase cases[] = {
      {"Movie.Name.2019.1080p.BluRay.x264-GRP.mkv", "Delim=-|- Group=GRP|GRP Ext=.mkv|mkv"},
      {"Movie.Name.2019-GRP_INT", "Delim=-|- Group=GRP|GRP Other=_INT|INT"},
      {"Movie.Name.2019-Group Name", "Group=Group Name|Group Name"},
      {"Qwz.2019.x264-dts", "Group=dts|dts"},
      {"[REQ] Movie.Name", "Meta=[REQ] |req|REQ"},
      {"Movie.Name.[abcd]", "Text=Name|Name Delim=.|. Meta=[abcd]|site|abcd"},
      {"  Qwz  ", "Whitespace=  |  Text=Qwz|Qwz Whitespace=  | "},
      {"Qwz.2019.x264-CODEX", "Group=-CODEX|CODEX"},
  };
  ExpectContains(cases, std::size(cases));
  EXPECT_THAT(DumpName("Movie.Name.2019.1080p.BluRay"), Not(HasSubstr("Group=")));
  EXPECT_THAT(DumpName("Spider-Man.2002.1080p"), Not(HasSubstr("Group=")));
  // Only the upper-case form is held back as a short tag; "dts" in the table above is accepted as
  // a group.
  EXPECT_THAT(DumpName("Qwz.2019.x264-DTS"), Not(HasSubstr("Group=")));
  EXPECT_THAT(DumpName("Qwz.2019-Some.Group.Name"), Not(HasSubstr("Group=")));
  // The key "req" is seen once; a second "[REQ]" can only be read as a site.
  EXPECT_THAT(DumpName("[REQ] [REQ] Qwz"), HasSubstr("Meta=[REQ] |req|REQ Meta=[REQ] |site|REQ"));
  EXPECT_THAT(DumpName("[REQ] (REQ) Qwz"), HasSubstr("Meta=[REQ] |req|REQ Delim=(|( Text=REQ"));
  // The front pattern takes the whole name, so there is one tag and not one for each end; its
  // value is the last blank alone.
  EXPECT_EQ(DumpName("    "), "Whitespace=    | ");
}

TEST(LexerTest, GroupAfterTheFirstYear) {
  // Where no year is found the search starts at the front, so the only dash counts and what
  // follows it is the group. In the last case the year ends at 8 and the dash right after it is
  // used.
  const RunCase cases[] = {
      {"Qwz-x2019", "Group=x2019|x2019"},   // no year: a word character before it
      {"Qwz-2019x", "Group=2019x|2019x"},   // nor after it
      {"Qwz-12019", "Group=12019|12019"},
      {"Qwz-2019-Abc", "Date=2019|2019|| Delim=-|- Group=Abc|Abc"},
  };
  ExpectContains(cases, std::size(cases));
  // The dash before the year does not count.
  for (const char* name : {"Qwz-2019", "Qwz-1999_", "Qwz-Abc.2019.x"}) {
    EXPECT_THAT(DumpName(name), Not(HasSubstr("Group="))) << name;
  }
}

TEST(LexerTest, WhiteSpaceMarksAtBothEnds) {
  EXPECT_EQ(DumpName("\u2B50Qwz\uFE0F"), "Whitespace=\u2B50|\u2B50 Text=Qwz|Qwz Whitespace=\uFE0F|\uFE0F");
  // The back run is a blank and a star: both are in the text, but the value is just the last
  // character matched.
  EXPECT_EQ(DumpName("\tQwz \u2B50"), "Whitespace=\t|\t Text=Qwz|Qwz Whitespace= \u2B50|\u2B50");
}

TEST(LexerTest, MetaRowsWithAnyMarks) {
  // Marks that start with a blank or are not ASCII are matched as the pattern says.
  // A name with a byte that is not UTF-8 is matched as if it were U+FFFD.
  auto meta = NewMetaLexer({"note", " <", ">", "([a-z]+)", "tag", "\u00AB", "\u00BB", "([a-z]+)", "pct", "%", "%",
                            "([0-9]+)", "bad", "\uFFFD", "]", "([a-z]+)"});
  // The result is dereferenced below, so a construction error has to end the test here.
  ASSERT_TRUE(meta.has_value());
  const auto parser = NewTagParser(taginfo::All(), {*meta});
  // In the third case "pct" is used up at the front, so "%34%" is not a second Meta tag. The last
  // name is written as two literals because a, b and c are hex digits and would otherwise be read
  // as part of the "\xff" escape.
  const RunCase cases[] = {
      {" <abc> Qwz", "Meta= <abc> |note|abc Text=Qwz|Qwz"},
      {"Qwz \u00ABabc\u00BB", "Text=Qwz|Qwz Meta= \u00ABabc\u00BB|tag|abc"},
      {"%12% Qwz %34%", "Meta=%12% |pct|12 Text=Qwz|Qwz Delim= | "},
      {"\xff" "abc] Qwz", "Meta=\xff" "abc] |bad|abc Text=Qwz|Qwz"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(testutil::Dump(parser->Parse(c.name).first), HasSubstr(c.want)) << c.name;
  }
}

TEST(LexerTest, MetaLexerConstruction) {
  // Three texts fail the count check before a pattern is compiled.
  auto bad = NewMetaLexer({"a", "b", "c"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "must be divisible by 4");
  // The count is right and the pattern compiles, so what fails is the check on its three captures.
  auto groups = NewMetaLexer({"a", "[", "]", "(x)(y)(z)"});
  ASSERT_FALSE(groups.has_value());
  EXPECT_EQ(groups.error().Message(), "must have exactly 1 or 2 capture groups");
}

TEST(LexerTest, NamedCaptureSkipsPatternsWithOnlyEmptyGroups) {
  // On "yz" the first pattern matches but "a" captures nothing, so the match is passed over and
  // the second pattern supplies "b". One byte is consumed, hence i is 1.
  NamedCaptureLexer m({"^(?P<a>x?)y", "^(?P<b>y)"});
  NamedCaptureLexer::Match got;
  ASSERT_TRUE(m("yz", "yz", 0, 2, got));
  ASSERT_EQ(got.pairs.size(), 1u);
  EXPECT_EQ(got.pairs[0].first, "b");
  EXPECT_EQ(got.i, 1u);
  // A match without a named group yields no pair and so counts as no match.
  NamedCaptureLexer unnamed({"^(y)"});
  EXPECT_FALSE(unnamed("yz", "yz", 0, 2, got));
}

TEST(LexerTest, DefaultListShape) {
  const auto lexers = DefaultLexers();
  // These totals pin the default list: adding or removing a lexer, or changing its once or
  // notFirst flag, means updating them.
  EXPECT_EQ(lexers.size(), 29u);
  const auto infos = taginfo::All();
  const Regexp delim = Regexp::MustCompile("^$");
  int once = 0, notFirst = 0;
  for (const auto& l : lexers) {
    const auto init = l->Initialize(infos, delim, {});
    // Each flag adds 1 when set, so the sums count the lexers that carry it.
    once += init.once;
    notFirst += init.notFirst;
  }
  EXPECT_EQ(once, 4);
  EXPECT_EQ(notFirst, 1);
}

}  // namespace
}  // namespace pomex::duvo
