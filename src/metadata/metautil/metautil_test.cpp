/*
 * Pins the results of the metautil helpers with tables of inputs and expected texts or numbers.
 * Most tests call one helper per row and print the input when a row fails, so a new edge case
 * usually needs only a new row. The internal header is included for two things the public one does
 * not offer: the strict Atoi and the row counts of the name tables. The tests share no state and
 * can run in any order.
 */
#include "metadata/metautil/metautil.h"

#include <gtest/gtest.h>

#include <string>

#include "metadata/metautil/internal.h"

namespace pomex::metadata::metautil {
namespace {

TEST(ParseReleaseTest, HintsFromNameAndPath) {
  ParsedRelease movie = ParseRelease("/data/releases/The.Matrix.1999.1080p.BluRay.x264-GRP");
  EXPECT_EQ(movie.Title, "The Matrix");
  EXPECT_EQ(movie.Year, 1999);
  EXPECT_EQ(movie.Category, "MOVIE");

  // The outer spaces must be trimmed before parsing, and a name without a year must leave Year at
  // 0.
  ParsedRelease episode = ParseRelease("  Some.Show.S01E02.720p.HDTV.x264-GRP  ");
  EXPECT_EQ(episode.Title, "Some Show");
  EXPECT_EQ(episode.Category, "TV");
  EXPECT_EQ(episode.Year, 0);

  // A season pack has no episode number but must land in the same category as a single episode.
  ParsedRelease pack = ParseRelease("Some.Show.S01.1080p.WEB-DL.DDP5.1.H.264-GRP");
  EXPECT_EQ(pack.Category, "TV");

  // Only the last element is parsed: a folder year does not leak into the hints.
  ParsedRelease nested = ParseRelease("/media/Films 2010/Heat.1995.720p.BluRay.x264-GRP/");
  EXPECT_EQ(nested.Title, "Heat");
  EXPECT_EQ(nested.Year, 1995);
}

TEST(ParseReleaseTest, BlankGivesEmptyHints) {
  // The tab and newline row shows that blank means any of this whitespace, not just an empty
  // string or spaces.
  for (const char* blank : {"", "   ", "\t\n"}) {
    ParsedRelease r = ParseRelease(blank);
    EXPECT_EQ(r.Title, "") << blank;
    EXPECT_EQ(r.Alt, "");
    EXPECT_EQ(r.Subtitle, "");
    EXPECT_EQ(r.Category, "");
    EXPECT_EQ(r.Year, 0);
  }
}

// Only bare decimal ids are rewritten. "TT0111161" stays as it is because the prefix test is
// case-sensitive and Atoi rejects its letters, and "12a" stays because one stray letter makes it
// no number. " 0 " is compared after trimming, so it counts as no id.
TEST(IMDbIDTest, Normalize) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"111161", "tt0111161"},
      {"12345678", "tt12345678"},
      {"1234567", "tt1234567"},
      {" 42 ", "tt0000042"},
      {"tt0111161", "tt0111161"},
      {"TT0111161", "TT0111161"},
      {"abc", "abc"},
      {" 0 ", ""},
      {"", ""},
      {"   ", ""},
      {"12a", "12a"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeIMDbID(c.in), c.want) << "'" << c.in << "'";
}

// Zero stands for every kind of failure here: a bare "tt" leaves no digits, "tt12x" has a letter
// after them, and twenty nines do not fit 64 bits. In "/tt123/" the leading slash hides the prefix
// when it is looked for, so the "tt" is still there when the number is read.
TEST(IMDbIDTest, Numeric) {
  struct Case {
    const char* in;
    int64_t want;
  } cases[] = {
      {"tt0111161", 111161},
      {"0111161", 111161},
      {"tt0111161/", 111161},
      {" tt123 ", 123},
      {"tt", 0},
      {"/tt123/", 0},
      {"tt123/", 123},
      {"", 0},
      {"t", 0},
      {"tt12x", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIMDbNumeric(c.in), c.want) << "'" << c.in << "'";
}

TEST(AtoiTest, GoAtoiRules) {
  EXPECT_EQ(internal::Atoi("+7"), 7);
  EXPECT_EQ(internal::Atoi("-7"), -7);
  // The lowest value has no positive counterpart in 64 bits, so this fails if the digits are ever
  // parsed first and negated afterwards.
  EXPECT_EQ(internal::Atoi("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(internal::Atoi("9223372036854775808"), std::nullopt);
  EXPECT_EQ(internal::Atoi("+"), std::nullopt);
  // Atoi does not trim; its callers in metautil.cpp do that before they call it.
  EXPECT_EQ(internal::Atoi(" 1"), std::nullopt);
}

// Container words go before the last n are counted off: "Movie Title mkv" with n = 1 loses "mkv"
// and then "Title". The row with double space and tab shows that words are joined again with
// single spaces, and "mkv avi" shows that even n = 0 gives an empty text when nothing but
// container words was there.
TEST(ReduceTitleTest, Cases) {
  struct Case {
    const char* title;
    int64_t n;
    const char* want;
  } cases[] = {
      {"Movie Title mkv", 1, "Movie"},           {"Movie Title mkv", 2, ""}, {"Movie", 1, ""},
      {"The Long  Movie\tTitle", 2, "The Long"}, {"A B C MP4", 1, "A B"},    {"mkv avi", 0, ""},
      {"Alpha Beta", 0, "Alpha Beta"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReduceTitle(c.title, c.n), c.want) << c.title << " / " << c.n;
}

// The expected values are twice the matched code points over the total of both lengths. "Dune" and
// "dune" share "une", giving 6 / 8. "ação" and "acão" share "ão" and then the first "a", again 6 /
// 8; counted in bytes the lengths would be 6 and 5 and the ratio 8 / 11.
TEST(SimilarityRatioTest, Cases) {
  struct Case {
    const char* a;
    const char* b;
    double want;
  } cases[] = {
      {"dune", "dune", 1.0},
      {"abc", "", 0.0},
      {"", "abc", 0.0},
      {"abcd", "bcde", 0.75},
      {"Dune", "dune", 0.75},
      {"abc", "xyz", 0.0},
      // Runes, not bytes: "ação" has four code points, and one differs from "acao".
      {"ação", "acão", 0.75},
      // Recursion on both sides of the longest run: "ab" + "cd" around "X"/"Y".
      {"abXcd", "abYcd", 0.8},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SimilarityRatio(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(SimilarityRatioTest, RunsAndRunes) {
  // The matches on both sides of the longest run count too: "abc" in "abxabc" is one run of 3.
  EXPECT_DOUBLE_EQ(SimilarityRatio("abc", "abxabc"), 2.0 * 3 / 9);
  // Only one letter counts: the run "a" is first in one text and last in the other, so neither
  // side has a partner left for "b", and the ratio is 2 * 1 / 4.
  EXPECT_DOUBLE_EQ(SimilarityRatio("ab", "ba"), 0.5);
  // Invalid bytes are one replacement code point each, so they match each other.
  EXPECT_DOUBLE_EQ(SimilarityRatio("a\xff", "a\xfe"), 2.0 * 2 / 4);
}

// Words must match whole after trimming and upper-casing, so "movies" and "SHOW" give no category
// although they come close to listed words.
TEST(ReleaseCategoryFromDuvoTest, Words) {
  struct Case {
    const char* word;
    const char* want;
  } cases[] = {
      {"movie", "MOVIE"}, {" tv-show ", "TV"}, {"episode", "TV"}, {"series", "TV"},     {"EP", "TV"}, {"eps", "TV"},
      {"tv", "TV"},       {"tvshow", "TV"},    {"season", "TV"},  {"seasonpack", "TV"}, {"SHOW", ""}, {"", ""},
      {"music", ""},      {"movies", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReleaseCategoryFromDuvo(c.word), c.want) << c.word;
}

TEST(PortugueseNamesTest, Languages) {
  EXPECT_EQ(ISO639PortugueseName("PT", "x"), "Português");
  EXPECT_EQ(ISO639PortugueseName(" en ", "x"), "Inglês");
  EXPECT_EQ(ISO639PortugueseName("es", "x"), "Castelhano");
  EXPECT_EQ(ISO639PortugueseName("nl", "x"), "Holandês");
  EXPECT_EQ(ISO639PortugueseName("pl", "x"), "Polaco");
  EXPECT_EQ(ISO639PortugueseName("ja", "x"), "Japonês");
  EXPECT_EQ(ISO639PortugueseName("zh", "x"), "Chinês");
  EXPECT_EQ(ISO639PortugueseName("bh", "x"), "Maithili");
  EXPECT_EQ(ISO639PortugueseName("mo", "x"), "Moldavo");
  EXPECT_EQ(ISO639PortugueseName("sh", "x"), "Servo-croata");
  // From ICU's Brazilian names, capitalised.
  EXPECT_EQ(ISO639PortugueseName("de", "x"), "Alemão");
  EXPECT_EQ(ISO639PortugueseName("fr", "x"), "Francês");
  // An unknown code, an empty one and a three-letter one all return the caller's fallback
  // unchanged.
  EXPECT_EQ(ISO639PortugueseName("xx", "xx"), "xx");
  EXPECT_EQ(ISO639PortugueseName("", "fb"), "fb");
  EXPECT_EQ(ISO639PortugueseName("eng", "fb"), "fb");
}

// The codes are given in both cases because the lookup must ignore case.
TEST(PortugueseNamesTest, Countries) {
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      {"br", "Brasil"},
      {"US", "Estados Unidos da América"},
      {"GB", "Reino Unido"},
      {"CZ", "Tchéquia"},
      {"NL", "Países Baixos"},
      {"KR", "Coreia do Sul"},
      {"CD", "Congo - Kinshasa"},
      {"HK", "Hong Kong, RAE da China"},
      {"MM", "Mianmar (Birmânia)"},
      {"DE", "Alemanha"},
      {"JP", "Japão"},
  };
  for (const auto& c : cases) EXPECT_EQ(ISO3166PortugueseName(c.code, "fb"), c.want) << c.code;
  // Reserved codes are not countries of the table.
  for (const char* code : {"XK", "EA", "IC", "DG", "UK", "", "USA"})
    EXPECT_EQ(ISO3166PortugueseName(code, "fb"), "fb") << code;
}

TEST(PortugueseNamesTest, TablesAreCompleteAndNamed) {
  // The exact counts make a row added to or lost from a table fail here, so a deliberate change to
  // a table has to update them.
  EXPECT_EQ(internal::LanguageTableSize(), 186u);
  EXPECT_EQ(internal::CountryTableSize(), 249u);
  EXPECT_EQ(internal::GenreTableSize(), 86u);
  // ICU must know every key: a name equal to its code means it had none.
  for (const char* code : {"aa", "ae", "cu", "ii", "kj", "nb", "vo", "za"}) {
    // The fallback is empty so that a code absent from the table shows up as an empty name instead
    // of being hidden by a substitute.
    std::string name = ISO639PortugueseName(code, "");
    EXPECT_FALSE(name.empty()) << code;
    EXPECT_NE(name, code) << code;
  }
  for (const char* code : {"AX", "BQ", "SS", "SX", "UM", "ZW"}) {
    std::string name = ISO3166PortugueseName(code, "");
    EXPECT_FALSE(name.empty()) << code;
    EXPECT_NE(name, code) << code;
  }
}

// Lookup ignores case and outer spaces, and an unknown genre such as "Anime" gives an empty text,
// not the English word.
TEST(GenreTest, TranslateAndCapitalize) {
  struct Case {
    const char* genre;
    const char* want;
  } cases[] = {
      {"Sci-Fi & Fantasy", "ficção científica e fantasia"},
      {" ACTION ", "ação"},
      {"hack and slash/beat 'em up", "ação"},
      {"Turn-Based Strategy (TBS)", "estratégia"},
      {"talk-show", "talk show"},
      {"Anime", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateGenreToPortugueseStrict(c.genre), c.want) << c.genre;

  EXPECT_EQ(CapitalizeGenre("ação"), "Ação");
  EXPECT_EQ(CapitalizeGenre("  ficção científica "), "Ficção científica");
  // The first letter takes two bytes in UTF-8, so upper-casing only the first byte would fail; the
  // rest of the word keeps its case.
  EXPECT_EQ(CapitalizeGenre("éDrama"), "ÉDrama");
  EXPECT_EQ(CapitalizeGenre("   "), "");
}

TEST(ParseDimensionStrTest, Values) {
  EXPECT_EQ(ParseDimensionStr(std::monostate{}), "");
  EXPECT_EQ(ParseDimensionStr(int64_t{1920}), "1920");
  EXPECT_EQ(ParseDimensionStr(int64_t{-720}), "720");
  EXPECT_EQ(ParseDimensionStr(std::string("1 920 pixels")), "1920");
  // All digits are joined, so a text with two numbers gives one long run; callers must pass one
  // dimension at a time.
  EXPECT_EQ(ParseDimensionStr(std::string("1920x1080")), "19201080");
  EXPECT_EQ(ParseDimensionStr(1080.0), "1080");
  EXPECT_EQ(ParseDimensionStr(1080.5), "10805");
  // Go prints large floats with an exponent: 1e+06.
  EXPECT_EQ(ParseDimensionStr(1e6), "106");
}

// The title must match as whole words in their order: "Big Day" does not match inside
// "Bigger.Day", and "The.Day.Big" stays. Case and the kind of separator do not matter, so "the-big
// day" removes "The.Big.Day". The separators around the gap shrink to one, or to none when the
// title stood at the start or end.
TEST(RemoveEpisodeTitleTest, Cases) {
  struct Case {
    const char* name;
    const char* title;
    const char* want;
  } cases[] = {
      {"Show.S01E02.The.Big.Day.1080p.WEB-DL", "The Big Day", "Show.S01E02.1080p.WEB-DL"},
      {"The Big Day - S01E02", "The Big Day", "S01E02"},
      {"Show S01E02 - The Big Day", "The Big Day", "Show S01E02"},
      {"Show.S01E02.The.Big.Day.1080p", "the-big day", "Show.S01E02.1080p"},
      {"Show.S01E02.Bigger.Day", "Big Day", "Show.S01E02.Bigger.Day"},
      {"Show.S01E02.The.Big.Day", "", "Show.S01E02.The.Big.Day"},
      {"Show.S01E02.The.Day.Big", "The Big Day", "Show.S01E02.The.Day.Big"},
      {"Day", "The Big Day", "Day"},
      // Join separator choice.
      {"Show S01E02 The Big Day -GRP", "The Big Day", "Show S01E02-GRP"},
      {"Show_S01E02_The_Big_Day_720p", "The Big Day", "Show_S01E02_720p"},
      {"Show S01E02 The Big Day 720p", "The Big Day", "Show S01E02 720p"},
      {"Show-S01E02-The-Big-Day-720p.WEB", "The Big Day", "Show-S01E02-720p.WEB"},
      {"Show-S01E02-The-Big-Day-720p", "The Big Day", "Show-S01E02-720p"},
      // Only the first occurrence goes.
      {"Day.One.S01E01.Day.One", "Day One", "S01E01.Day.One"},
      // Non-ASCII letters are matched case-insensitively.
      {"Série.S01E01.Élan.Vital.720p", "élan vital", "Série.S01E01.720p"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveEpisodeTitleFromReleaseName(c.name, c.title), c.want) << c.name << " / " << c.title;
  }
}

}  // namespace
}  // namespace pomex::metadata::metautil
