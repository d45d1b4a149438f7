/*
 * Checks the text that tags yield, mostly with tags built by hand from value lists, so that a
 * failure points at the tag code and not at the parser. Lookup supplies rows from the embedded
 * table, which a tag consults for its canonical text, title and release kind. The tests cover
 * canonical text, retyping and reverting, matching and formatting, and the character classes and
 * normalizer that titles rely on. The episode test alone runs whole names through the default
 * parser.
 */
#include "duvo/tag.h"

#include <gtest/gtest.h>

#include "duvo/parser.h"
#include "duvo/release.h"

namespace pomex::duvo {
namespace {

// The lookup comes last here so that a case can leave it out; such a tag has no table row to draw
// on.
Tag Make(TagType t, std::vector<std::string> v, FindFunc f = FindFunc()) { return NewTag(t, std::move(f), std::move(v)); }

// The type names must be registered before the table is loaded, because a titled row that names an
// unknown kind makes All abort. The table is loaded once, but each call compiles a new finder over
// the key's rows. A key missing from the table throws.
FindFunc Lookup(const char* key) {
  static const auto infos = [] {
    RegisterTypeNames();
    return taginfo::All();
  }();
  return taginfo::Find(infos.at(key));
}

// Numbers outside the enums have to print too: a tag kind shows its number, a release kind reads
// as empty, just as Unknown does.
TEST(TagTest, KindNames) {
  EXPECT_EQ(String(TagType::Whitespace), "Whitespace");
  EXPECT_EQ(String(TagType::Ext), "Ext");
  EXPECT_EQ(String(static_cast<TagType>(29)), "TagType(29)");
  EXPECT_EQ(String(Type::Movie), "movie");
  EXPECT_EQ(String(Type::Unknown), "");
  EXPECT_EQ(String(static_cast<Type>(12)), "");
}

// Values after the first carry the parts. A date prints in full only with both month and day, so
// 2019 with month 0 and day 5 stays "2019"; an episode without a season gets season 00, so E07
// becomes "S00E07".
TEST(TagTest, Normalize) {
  struct Case {
    Tag tag;
    const char* want;
  };
  const Case cases[] = {
      {Make(TagType::Date, {"2019", "2019", "0", "5"}), "2019"},
      {Make(TagType::Date, {"x", "2019", "5", ""}), "2019"},
      {Make(TagType::Date, {"x", "2019", "05", "21"}), "2019-05-21"},
      {Make(TagType::Series, {"S02", "02", ""}), "S02"},
      {Make(TagType::Series, {"E07", "", "07"}), "S00E07"},
      {Make(TagType::Series, {"x", "1", "2"}), "S01E02"},
      {Make(TagType::Disc, {"x", "S", "3"}), "3DiSCS"},
      {Make(TagType::Disc, {"x", "DVD", "2"}), "DVD2"},
      {Make(TagType::Disc, {"x", "D", "2"}), "D02"},
      {Make(TagType::Disc, {"x", "X", "2"}), "2x"},
      {Make(TagType::Meta, {"x", "group", "x"}), "[[group:x]]"},
      {Make(TagType::Meta, {"x", "req", "REQ"}), "[REQ]"},
      {Make(TagType::Meta, {"x", "pass", "pw"}), "{{pw}}"},
      {Make(TagType::Meta, {"x", "sum", "ABCD1234"}), "[ABCD1234]"},
      {Make(TagType::Size, {"700mb", "700mb", "700", "mb"}, Lookup("size")), "700MB"},
      {Make(TagType::Size, {"1.4gib", "1.4gib", "1.4", "gib"}, Lookup("size")), "1.4GiB"},
      {Make(TagType::Size, {"700mb", "700mb"}), "700MB"},
      {Make(TagType::Resolution, {"2340p", "2340p", "2340"}, Lookup("resolution")), "2340p"},
      {Make(TagType::Codec, {"x.264", "x.264"}, Lookup("codec")), "x264"},
      {Make(TagType::Other, {"19xx", "19xx", "19x"}, Lookup("other")), "19XX"},
      {Make(TagType::Other, {"proper", "proper"}, Lookup("other")), "PROPER"},
      {Make(TagType::Channels, {"51", "51"}, Lookup("channels")), "5.1"},
      {Make(TagType::Channels, {"5.1 audio", "5.1 audio"}, Lookup("channels")), "5.1"},
      {Make(TagType::Ext, {".MKV", "MKV"}), "mkv"},
      {Make(TagType::Group, {"-GRP", "GRP"}), "GRP"},
  };
  // The quoted values go into the failure message, since the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(c.tag.Normalize(), c.want) << c.tag.Format('q');
}

// Retyping changes the kind but keeps the text and remembers the former kind, which Revert
// restores.
TEST(TagTest, RetypingKeepsText) {
  const Tag series = Make(TagType::Series, {"S01E02", "01", "02"});
  const Tag text = series.As(TagType::Text, FindFunc());
  EXPECT_TRUE(text.Is(TagType::Text));
  EXPECT_TRUE(text.Was(TagType::Series));
  EXPECT_EQ(text.Text(), "S01E02");
  const Tag back = text.Revert();
  EXPECT_TRUE(back.Is(TagType::Series));
  EXPECT_FALSE(back.Was(TagType::Series));
  // With no kinds to compare against, Is has nothing to match and is false.
  EXPECT_FALSE(back.Is());
  // "51" has become "5.1" by the time it is text, and that dot must survive the replacement that
  // turns dots into blanks in titles.
  const Tag chan = Make(TagType::Channels, {"51", "51"}, Lookup("channels")).As(TagType::Text, FindFunc());
  EXPECT_EQ(chan.TextReplace(".", " ", -1), "5.1");
  EXPECT_EQ(Make(TagType::Text, {"a.b.c", "a.b.c"}).TextReplace(".", " ", 1), "a b.c");
}

// A tag looks its rows up when it is made and whenever it is retyped.
TEST(TagTest, RowsFollowRetyping) {
  const Tag lossless = Make(TagType::Audio, {"LOSSLESS", "LOSSLESS"}, Lookup("audio"));
  ASSERT_NE(lossless.Info(), nullptr);
  const Tag text = lossless.As(TagType::Text, FindFunc());
  EXPECT_EQ(text.Info(), nullptr);
  EXPECT_EQ(text.InfoType(), Type::Unknown);
  const Tag back = text.Revert();
  // Row addresses are compared, not texts, so the reverted tag must reach the very same row.
  EXPECT_EQ(back.Info(), lossless.Info());
  EXPECT_EQ(back.InfoType(), Type::Music);
  // Moved from, retyped in place: the same rows as a copy retyped.
  Tag moved = lossless;
  moved = std::move(moved).As(TagType::Container, Lookup("container"));
  const Tag copied = lossless.As(TagType::Container, Lookup("container"));
  // The two Lookup calls build separate finders, yet the addresses can agree because copied row
  // lists share their row objects.
  EXPECT_EQ(moved.Info(), copied.Info());
  EXPECT_EQ(moved.Container(), copied.Container());
  EXPECT_EQ(std::move(moved).Revert().Info(), lossless.Info());
  // The canonical text comes from the row of v[1], the row from the canonical text.
  const Tag res = Make(TagType::Resolution, {"4K", "4K"}, Lookup("resolution"));
  EXPECT_EQ(res.Resolution(), "2160p");
  ASSERT_NE(res.Info(), nullptr);
  EXPECT_EQ(res.Info()->Tag(), "2160p");
}

TEST(TagTest, InfoAndMatch) {
  const Tag res = Make(TagType::Resolution, {"1234p", "1234p", "1234"}, Lookup("resolution"));
  // 1234p is found through the general row "$1p", so the title has to carry the concrete text to
  // be of use.
  EXPECT_EQ(res.InfoTitle(), "Other (1234p)");
  const Tag audio = Make(TagType::Audio, {"FLAC", "FLAC"}, Lookup("audio"));
  EXPECT_EQ(audio.InfoType(), Type::Unknown);
  const Tag lossless = Make(TagType::Audio, {"LOSSLESS", "LOSSLESS"}, Lookup("audio"));
  EXPECT_EQ(lossless.InfoType(), Type::Music);
  EXPECT_TRUE(lossless.InfoExcl());
  const Tag codec = Make(TagType::Codec, {"x.264", "x.264"}, Lookup("codec"));
  // An empty text with a kind given tests the kind alone; the next line shows the same call
  // failing for another kind.
  EXPECT_TRUE(codec.Match("", 's', TagType::Codec));
  EXPECT_FALSE(codec.Match("", 's', TagType::Audio));
  EXPECT_TRUE(codec.Match("X_264", 's'));
  EXPECT_TRUE(codec.Match("x.264", 'o'));
  EXPECT_TRUE(codec.Match("^x2", 'r'));
  // A pattern that does not compile counts as no match instead of raising an error.
  EXPECT_FALSE(codec.Match("(", 'r'));
  EXPECT_EQ(codec.Format('e'), "<Codec:x264>");
  EXPECT_EQ(codec.Format('v'), "Codec:[\"x.264\"]");
  EXPECT_EQ(codec.Format('q'), "[\"x.264\" \"x.264\"]");
  EXPECT_EQ(codec.Format('z'), "");
  // Both tags hold episode 05 without a season; what differs is the first value, and only the bare
  // number counts as a single episode.
  EXPECT_TRUE(Make(TagType::Series, {"05", "", "05"}).SingleEp());
  EXPECT_FALSE(Make(TagType::Series, {"E05", "", "05"}).SingleEp());
}

TEST(TagTest, NumbersThatAreNotNumbersReadAsZero) {
  EXPECT_EQ(Atoi("+12"), 12);
  EXPECT_EQ(Atoi("-3"), -3);
  EXPECT_EQ(Atoi(".2"), 0);
  // Overflow gives 0 and is not clamped to the largest number.
  EXPECT_EQ(Atoi("99999999999999999999"), 0);
  EXPECT_EQ(Make(TagType::Disc, {"x", "D", "x1"}).Disc(), "D00");
}

TEST(TagTest, SeriesEpisodes) {
  const auto& p = DefaultParser();
  using Pairs = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(p.ParseRelease("Show.S01E01E02.720p").SeriesEpisodes(), (Pairs{{1, 1}, {1, 2}}));
  // The pairs name the episodes written out: "01 - 03" gives 1 and 3, and 2 is not filled in.
  EXPECT_EQ(p.ParseRelease("Show.S02E01 - 03.720p").SeriesEpisodes(), (Pairs{{2, 1}, {2, 3}}));
  EXPECT_EQ(p.ParseRelease("Movie.2019.1080p").SeriesEpisodes(), Pairs{});
  EXPECT_EQ(p.ParseRelease("Show.S03.720p").SeriesEpisodes(), Pairs{});
}

TEST(TagTest, DelimiterClasses) {
  for (char32_t c : std::u32string(U"\t\n\f\r ()+,-./[\\]_{}~")) EXPECT_TRUE(isAnyDelim(c)) << static_cast<int>(c);
  EXPECT_FALSE(isAnyDelim(U'\v'));
  EXPECT_FALSE(isAnyDelim(U'a'));
  // The classes differ on purpose-bearing characters: a dash does not count as a break, while plus
  // and dot are not trimmed from title ends.
  EXPECT_FALSE(isBreakDelim(U'-'));
  EXPECT_TRUE(isBreakDelim(U'.'));
  EXPECT_FALSE(isTitleTrimDelim(U'+'));
  EXPECT_FALSE(isTitleTrimDelim(U'.'));
  EXPECT_TRUE(isTitleTrimDelim(U'-'));
}

TEST(TagTest, Normalizer) {
  // A dollar sign before a letter reads as "s" but is dropped before a digit, and a dash survives
  // only without blanks around it. The literal with broken bytes is split because a "d" right
  // after \xfe would be read as another hex digit.
  const std::pair<const char*, const char*> cases[] = {
      {"Amélie - Le Fabuleux Destin", "amelie le fabuleux destin"},
      {"Ke$ha", "kesha"},
      {"What's.Up_Doc", "whats up doc"},
      {"(500) Days", "500 days"},
      {"  Foo...Bar__Baz  ", "foo bar baz"},
      {"A - B", "a b"},
      {"A-B", "a-b"},
      {"$100", "100"},
      {"\xc2\xa3nd", "lnd"},
      {"Ba\xff\xfe" "d\xef\xbf\xbd", "bad"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(MustNormalize(in), want) << in;
}

}  // namespace
}  // namespace pomex::duvo
