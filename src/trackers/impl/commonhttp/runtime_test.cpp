/*
 * Checks the duration readers against written forms and worked roundings, the order in which
 * ResolveRuntimeMinutes asks its sources, and the stripping of accents. The order test also writes
 * one report into a temporary folder.
 */
#include "trackers/impl/commonhttp/runtime.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

TEST(RuntimeTest, DurationValuesInEveryWrittenForm) {
  // "1 h 52 min 30 s" is 112.5 minutes and shows the half rounding up; "1,234" loses its comma
  // and, as 1234, is too small for a bare millisecond count.
  const std::pair<const char*, int64_t> cases[] = {
      {"1 h 52 min", 112},
      {"1 h 52 min 30 s", 113},
      {"45 min 10 s", 45},
      {"2 hrs 1 mn", 121},
      {"6753456", 113},
      {"6,753,456", 113},
      {"5000", 0},
      {"1,234", 0},
      {"abc", 0},
      {"PT1H52M33S", 113},
      {"PT0S", 0},
      {"pt1h58m23.456s", 118},
      {"01:52:33.456", 113},
      {"1:52", 2},
      {"01::52", 2},
      {"1:-5:00", 0},
      {"", 0},
      {"90 ms", 0},
      {"7103.456", 0},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(ParseDurationValueMinutes(value), want) << value;
}

TEST(RuntimeTest, ReportTakesTheFirstDurationThatReads) {
  EXPECT_EQ(ParseReportDurationMinutes("General\nDuration : 0 ms\nDuration/String3 : 01:52:33.456\n"), 113);
  // The label may be indented, in any letter case and carry a suffix; 1 h 40 min comes first, so
  // the later 2 h is not read.
  EXPECT_EQ(ParseReportDurationMinutes("general\n  duration/string1: 1 h 40 min\nDuration: 2 h\n"), 100);
  EXPECT_EQ(ParseReportDurationMinutes("no duration here"), 0);
}

TEST(RuntimeTest, BDInfoLengthNeedsThreeParts) {
  EXPECT_EQ(ParseBDInfoLengthMinutes("1:52:33.456"), 113);
  // ParseDurationValueMinutes would read this as 53 minutes; a playlist length must have its
  // hours.
  EXPECT_EQ(ParseBDInfoLengthMinutes("52:33"), 0);
  EXPECT_EQ(ParseBDInfoLengthMinutes("<nil>"), 0);
  EXPECT_EQ(ParseBDInfoLengthMinutes("1:x:00"), 0);
}

TEST(RuntimeTest, MeasuredRunningTimeBeforeTheProviders) {
  testing::TempDir dir;
  api::PreparedMetadata meta;
  meta.ExternalMetadata.IMDB.emplace();
  meta.ExternalMetadata.TMDB.emplace();
  meta.ExternalMetadata.TVmaze.emplace();
  meta.ExternalMetadata.TVmaze->Runtime = 44;
  // IMDb and TMDB say 0: TMDB's figure stands and TVmaze is not asked.
  EXPECT_EQ(ResolveRuntimeMinutes(meta), 0);
  meta.ExternalMetadata.TMDB.reset();
  EXPECT_EQ(ResolveRuntimeMinutes(meta), 44);
  meta.ExternalMetadata.IMDB->RuntimeMinutes = 50;
  EXPECT_EQ(ResolveRuntimeMinutes(meta), 50);

  // From here each source added outranks those set before it, so every expected value must come
  // from the newest one. The lower-case disc type still matches; 7103.456 s is 118.39 minutes.
  meta.DiscType = "bdmv";
  meta.BDInfo = api::AnyMap::FromValue(json::Value{{"length", "1:58:23.456"}});
  EXPECT_EQ(ResolveRuntimeMinutes(meta), 118);
  meta.DVDVOBDarodIrarText = "Duration : 1 h 30 min";
  EXPECT_EQ(ResolveRuntimeMinutes(meta), 90);
  meta.DarodIrarTextPath = dir.WriteFile("report.txt", "General\nDuration : 2 h 5 min\n").string();
  EXPECT_EQ(ResolveRuntimeMinutes(meta), 125);
}

TEST(RuntimeTest, DiacriticsAreStrippedAndOtherLettersKept) {
  EXPECT_EQ(StripDiacritics("Amélie Poulain"), "Amelie Poulain");
  EXPECT_EQ(StripDiacritics("Ça São Paulo Ångström naïve"), "Ca Sao Paulo Angstrom naive");
  EXPECT_EQ(StripDiacritics("Łódź ß Ø 東京"), "Łodz ß Ø 東京");  // no combining mark in Ł, ß, Ø
  EXPECT_EQ(StripDiacritics(""), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
