/*
 * Checks the rules for title years and for airing schedules with GoogleTest. The year tests call
 * the helpers with literal texts or with small hand-built records, while the schedule tests parse
 * JSON snippets and compare the extracted fields. The larger tests are tables whose row name is
 * printed on failure, so a row can be added without new test code. The order of rows does not
 * matter, since each row builds its own input.
 */
#include <gtest/gtest.h>

#include "metadata/tvdb/internal.h"

namespace pomex::metadata::tvdb::internal {
namespace {

// The rows fix the digit boundaries (20105 is no year), the choice of the first year in a range,
// and the lower limit, which rejects 1899.
TEST(Provenance, ExtractYearFromText) {
  const std::pair<const char*, const char*> cases[] = {
      {"Show 20105", ""}, {"Show 2010 ", "2010"}, {"1999-2004", "1999"}, {"Show 1899", ""},
      {"a12010 2011", "2011"}, {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(extractYearFromText(in), want) << in;
}

TEST(Provenance, NormalizedTitleWithoutYear) {
  // Covers both special replacements and the removal of a parenthesised year in one text; the next
  // case uses a bare year and repeated punctuation.
  EXPECT_EQ(normalizedTitleWithoutYear("  Tom & Jerry \xC3\x97 Friends (2014) "), "tom and jerry x friends");
  EXPECT_EQ(normalizedTitleWithoutYear("Show: The--Return 2012"), "show the return");
  EXPECT_EQ(normalizedTitleWithoutYear("   "), "");
}

// Sets just the three fields that the title-year rules read; the rest keep their defaults.
SeriesExtended record(std::string name, std::string slug, std::vector<Alias> aliases) {
  SeriesExtended s;
  s.name = std::move(name);
  s.slug = std::move(slug);
  s.aliases = std::move(aliases);
  return s;
}

TEST(Provenance, SeriesTranslationMetadata) {
  struct Case {
    const char* name;
    std::string trName;
    std::vector<std::string> trAliases;
    SeriesExtended s;
    TitleYear want;
  };
  // Several rows offer competing evidence to pin the precedence. The first has 2010 in the name,
  // 2011 in an alias and 2012 in the slug, and expects 2010. A wanted year of 0 with blank labels
  // means that no rule applied.
  const Case cases[] = {
      {"translation name year wins", "Show (2010)", {"Show (2011)"}, record("x", "show-2012", {}),
       {"Show (2010)", 2010, "translation_name", "high"}},
      {"matching translation alias", "Show", {"Other (2001)", "Show (2011)"}, record("x", "", {}),
       {"Show", 2011, "translation_alias", "high"}},
      {"extended aliases only", "", {}, record("x", "", {{"Show", "eng"}, {"Show (2014)", "eng"}, {"Autre (1990)", "fra"}}),
       {"Show (2014)", 2014, "extended_alias", "high"}},
      {"last translation alias as fallback", "", {" Show (2003) "}, record("x", "", {}),
       {"Show (2003)", 2003, "translation_alias", "high"}},
      {"matching English alias of the record", "Show", {}, record("x", "", {{"Show (2007)", "en"}}),
       {"Show", 2007, "extended_alias", "high"}},
      {"slug when nothing clean exists", "", {}, record("Show", "show-2012", {}), {"", 2012, "slug", "low"}},
      {"slug refused beside a clean English name", "Show", {}, record("Show", "show-2012", {}),
       {"Show", 0, "", ""}},
      {"slug refused when the name differs", "", {}, record("Other Name", "show-2012", {}), {"", 0, "", ""}},
      {"short names are not compared", "", {}, record("S h", "show-2012", {}), {"", 2012, "slug", "low"}},
      {"nothing", "", {}, record("Show", "show", {}), {"", 0, "", ""}},
  };
  for (const auto& c : cases) {
    // The overview argument takes no part in the result, so a fixed text is passed for every row.
    TitleYear got = seriesTranslationMetadata(c.trName, "ignored", c.trAliases, c.s);
    EXPECT_EQ(got.title, c.want.title) << c.name;
    EXPECT_EQ(got.year, c.want.year) << c.name;
    EXPECT_EQ(got.source, c.want.source) << c.name;
    EXPECT_EQ(got.confidence, c.want.confidence) << c.name;
  }
}

TEST(Provenance, LegacyUpgrade) {
  StoredTitleYear s{"Show (2014)", 2014, "", "", {}};
  EXPECT_TRUE(applyLegacySeriesYearProvenance(s));
  EXPECT_EQ(s.source, "translation_name");
  EXPECT_EQ(s.confidence, "high");

  // The title says 2014 but the record holds 2015, so the record must stay unlabelled.
  s = {"Show (2014)", 2015, "", "", {}};
  EXPECT_FALSE(applyLegacySeriesYearProvenance(s));
  EXPECT_EQ(s.source, "");

  // The title has no year here, which makes the alias with the same normalised title the evidence.
  s = {"Show", 2016, "", "", {{"Show (2016)", "eng"}}};
  EXPECT_TRUE(applyLegacySeriesYearProvenance(s));
  EXPECT_EQ(s.source, "extended_alias");

  // An existing label stays, even though the title would justify a stronger one.
  s = {"Show (2014)", 2014, "slug", "low", {}};
  EXPECT_FALSE(applyLegacySeriesYearProvenance(s));
  EXPECT_EQ(s.source, "slug");
}

// A year is appended only for a known source, a positive year and a title that does not already
// contain it.
TEST(Provenance, SpecificSeriesAlias) {
  EXPECT_EQ(specificSeriesAlias(" Show ", 2014, "slug", {}), "Show (2014)");
  EXPECT_EQ(specificSeriesAlias("Show", 2014, "", {}), "Show");
  EXPECT_EQ(specificSeriesAlias("Show", 2014, "guess", {}), "Show");
  EXPECT_EQ(specificSeriesAlias("Show 2014", 2014, "extended_alias", {}), "Show 2014");
  EXPECT_EQ(specificSeriesAlias("Show", 0, "slug", {}), "Show");
  // With a blank title the passed year is ignored. "A (1999)" is overwritten by "C (2001)", "B"
  // has no year and "D (2002)" is not English.
  EXPECT_EQ(specificSeriesAlias("", 2014, "slug", {{"A (1999)", "eng"}, {"B", "eng"}, {"C (2001)", "en"}, {"D (2002)", "fra"}}),
            "C (2001)");
}

TEST(Provenance, AliasYearMatches) {
  EXPECT_TRUE(aliasYearMatches("Show (2010)", "2010"));
  // The year in parentheses outranks the bare one, even when the bare one is the year asked for.
  EXPECT_FALSE(aliasYearMatches("Show (2011) 2010", "2010"));
  EXPECT_TRUE(aliasYearMatches("Show 2010", " 2010 "));
  EXPECT_FALSE(aliasYearMatches("", "2010"));
  EXPECT_FALSE(aliasYearMatches("Show 2010", ""));
}

// Dereferences the parse result without checking it, so the snippets have to be valid JSON.
json::Value parse(const char* text) { return *json::Parse(text); }

TEST(Schedule, Extraction) {
  struct Case {
    const char* name;
    const char* record;
    AirsSchedule want;
  };
  // Blank wanted fields are checked as well, so a row also proves that nothing else was picked up.
  // The source keeps the spelling of the record: "  new-YORK!! " finds its zone through the key
  // "new york" but is reported trimmed as "city:new-YORK!!". The accented city fails because its
  // non-ASCII letter becomes a space, giving "montr al", which is not in the table.
  const Case cases[] = {
      {"day object in week order", R"({"airsDays":{"friday":true,"monday":true,"sunday":false}})",
       {{"Monday", "Friday"}, "", "", ""}},
      {"day text split", R"({"airsDays":"Monday, Friday"})", {{"Monday", "Friday"}, "", "", ""}},
      {"day list as written", R"({"airsDays":["monday"," FRIDAY "]})", {{"monday", "FRIDAY"}, "", "", ""}},
      {"all false goes on", R"({"airsDays":{"monday":false},"airsDayOfWeek":"Tuesday"})", {{"Tuesday"}, "", "", ""}},
      {"later candidates", R"({"airsDays":{"monday":false},"broadcast":{"airsOn":["Sunday"],"airTime":" 20:00 "}})",
       {{"Sunday"}, "20:00", "", ""}},
      {"zone field beats a city", R"({"city":"London","airs":{"timezone":"Asia/Tokyo"}})",
       {{}, "", "Asia/Tokyo", "field"}},
      {"city table", R"({"primaryCity":"  new-YORK!! "})", {{}, "", "America/New_York", "city:new-YORK!!"}},
      {"nested city", R"({"schedule":{"locationCity":"Perth"}})", {{}, "", "Australia/Perth", "city:Perth"}},
      {"country last", R"({"country":"Narnia","originalCountry":"usa"})",
       {{}, "", "America/New_York", "location:usa"}},
      {"tag country", R"({"tags":[{"tagName":"Genre","name":"Canada"},{"tagName":"GEOGRAPHIC LOCATION","name":"Ireland"}]})",
       {{}, "", "Europe/Dublin", "location:Ireland"}},
      {"accented city is not matched", R"({"city":"Montr\u00e9al"})", {{}, "", "", ""}},
      {"time members in order", R"({"airs_time":"10:00","airsTimeUTC":"11:00"})", {{}, "10:00", "", ""}},
  };
  // Days, time, zone and zone source are compared one by one, so a failure shows which part of the
  // row differs.
  for (const auto& c : cases) {
    AirsSchedule got = extractTVDBAirsSchedule(parse(c.record));
    EXPECT_EQ(got.days, c.want.days) << c.name;
    EXPECT_EQ(got.time, c.want.time) << c.name;
    EXPECT_EQ(got.timezone, c.want.timezone) << c.name;
    EXPECT_EQ(got.timezoneSource, c.want.timezoneSource) << c.name;
  }
}

TEST(Schedule, LocationKeyAndTitleCase) {
  // The underscore and the comma both act as word breaks, and the resulting double space is
  // collapsed.
  EXPECT_EQ(normalizeLocationKey("  Los_Angeles, CA "), "los angeles ca");
  EXPECT_EQ(normalizeLocationKey(""), "");
  EXPECT_EQ(titleCaseWord("fRIDAY"), "Friday");
  // A missing member arrives as a null pointer and must give an empty list.
  EXPECT_TRUE(coerceDayList(nullptr).empty());
}

}  // namespace
}  // namespace pomex::metadata::tvdb::internal
