/*
 * Runs the site rules over hand-built releases and compares the failures they report, as text,
 * with the expected list. Each table row names a site id, a release and the wanted failures, and
 * evaluateAZFamilyRules is called with a fixed year so that results don't move with the calendar.
 * The first table covers category, anime, country and age, and the second covers container, group
 * and codec rules. Two smaller tests check the age limit and the country sets that the country
 * rows rely on.
 */
#include "trackers/impl/avistaz/rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace pomex::trackers::impl::avistaz {
namespace {

using MetaEdit = std::function<void(api::PreparedMetadata&)>;
// Fixed so that the 50-year limit falls at a known place: 2024 - 1974 = 50 counts as old, 2024 -
// 1975 = 49 does not.
constexpr int64_t kThisYear = 2024;

// A movie with a category, so that content_type passes unless a case changes it.
api::PreparedMetadata movie(std::vector<std::string> origin, int64_t year, const MetaEdit& edit = nullptr) {
  api::PreparedMetadata m;
  m.SourcePath = "/data/Film";
  m.Release.Category = "MOVIE";
  m.Release.Year = year;
  // The record is created before the edit runs, so an edit can write through TMDB-> without
  // checking it.
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  m.ExternalMetadata.TMDB->OriginCountry = std::move(origin);
  // The edit runs last and can therefore override any default above, even drop the TMDB record.
  // The check is needed because calling an empty std::function throws.
  if (edit) edit(m);
  return m;
}

// Keeps the order of the failures, so comparing the result with a vector checks their sequence and
// exact wording as well as their presence.
std::vector<std::string> rulesOf(const std::vector<api::RuleFailure>& failures) {
  std::vector<std::string> out;
  for (const auto& f : failures) out.push_back(f.Rule + ": " + f.Reason);
  return out;
}

// One table row. An empty want means that the release must pass without a single failure; name
// only labels the row in the test output.
struct AzFamilyCase {
  const char* name;
  const char* site;
  api::PreparedMetadata meta;
  std::vector<std::string> want;
};

TEST(AZFamilyRules, CountryAgeAndContentRules) {
  // Failures add up across rules and come in a fixed order, with anime and age ahead of country.
  // The " fr " row shows that codes match whatever their case and outer blanks. For CZ, an
  // English-language origin is redirected before the region block is considered (NZ with FJ), but
  // not once the film is old: GB from 1960 is 64 years old and passes, while FJ stays blocked at
  // that age.
  const AzFamilyCase cases[] = {
      {"no category, every site",
       "AZ",
       movie({"JP"}, 2010, [](auto& m) { m.Release.Category.clear(); }),
       {"content_type: only movies and TV shows are allowed"}},
      {"no category on CZ",
       "CZ",
       movie({}, 2010, [](auto& m) { m.Release.Category = "music"; }),
       {"content_type: only movies and TV shows are allowed"}},
      {"anime on top of a country failure",
       "AZ",
       movie({"US"}, 2010, [](auto& m) { m.Anime = true; }),
       {"anime_redirect: anime should be uploaded to AnimeTorrents instead",
        "country_redirect: major English-language content belongs on PrivateHD"}},
      {"AZ, US", "AZ", movie({"US"}, 2010), {"country_redirect: major English-language content belongs on PrivateHD"}},
      {"AZ, FR", "AZ", movie({" fr "}, 2010), {"country_redirect: non-Asian western content belongs on CinemaZ"}},
      {"AZ, JP", "AZ", movie({"JP"}, 2010), {}},
      {"AZ, IR", "AZ", movie({"IR"}, 2010), {}},
      {"CZ, IR", "CZ", movie({"IR"}, 2010), {}},
      {"CZ, AU recent",
       "CZ",
       movie({"AU"}, 2010),
       {"country_redirect: recent mainstream English content belongs on PrivateHD"}},
      {"CZ, KR", "CZ", movie({"KR"}, 2010), {"country_redirect: Asian content belongs on AvistaZ"}},
      {"CZ, an English-language code among others",
       "CZ",
       movie({"NZ", "FJ"}, 2010),
       {"country_redirect: recent mainstream English content belongs on PrivateHD"}},
      {"CZ, Oceania outside the allowed regions",
       "CZ",
       movie({"FJ"}, 2010),
       {"country_block: content origin is outside CinemaZ allowed regions"}},
      {"CZ, old English-language content is at home", "CZ", movie({"GB"}, 1960), {}},
      {"CZ, old Oceanian content is still blocked",
       "CZ",
       movie({"FJ"}, 1960),
       {"country_block: content origin is outside CinemaZ allowed regions"}},
      {"CZ, no origin", "CZ", movie({}, 2010), {}},
      {"PHD, IR",
       "PHD",
       movie({"IR"}, 2010),
       {"country_block: PrivateHD only allows major English-language territories"}},
      {"PHD, US and FR",
       "PHD",
       movie({"US", "FR"}, 2010),
       {"country_redirect: European, South American, and African content belongs on CinemaZ"}},
      {"PHD, CN", "PHD", movie({"CN"}, 2010), {"country_redirect: Asian content belongs on AvistaZ"}},
      {"PHD, US", "PHD", movie({"US"}, 2010), {}},
      {"PHD, 1960 and FR",
       "PHD",
       movie({"FR"}, 1960),
       {"age_redirect: 50+ year-old content belongs on CinemaZ",
        "country_redirect: European, South American, and African content belongs on CinemaZ"}},
      {"PHD, TMDB year when the name has none",
       "PHD",
       movie({"US"}, 0, [](auto& m) { m.ExternalMetadata.TMDB->Year = 1974; }),
       {"age_redirect: 50+ year-old content belongs on CinemaZ"}},
      {"PHD, 49 years is not old", "PHD", movie({"US"}, 1975), {}},
      {"PHD, no TMDB record: no country rule",
       "PHD",
       movie({}, 2010, [](auto& m) { m.ExternalMetadata.TMDB.reset(); }),
       {}},
  };
  // EXPECT_EQ doesn't stop the test, so one run reports each failing row by its name.
  for (const auto& c : cases) {
    EXPECT_EQ(rulesOf(evaluateAZFamilyRules(c.site, c.meta, kThisYear)), c.want) << c.name;
  }
}

// Age is the plain difference of years, and exactly 50 already counts as old: 2020 - 1970 = 50 is
// true, 2019 - 1970 = 49 is false.
TEST(AZFamilyRules, AgeCountsCalendarYears) {
  // The release year is 0 here, which makes the check fall back to the TMDB year set by the edit.
  auto m = movie({}, 0, [](auto& m) { m.ExternalMetadata.TMDB->Year = 1970; });
  EXPECT_TRUE(isOlderThan50Years(m, 2020));
  EXPECT_FALSE(isOlderThan50Years(m, 2019));
  // A negative release year is no usable year, and TMDB's is left at its default, so the film
  // isn't treated as old.
  EXPECT_FALSE(isOlderThan50Years(movie({}, -5), 2020));
  // The parsed year wins over TMDB's.
  m.Release.Year = 2000;
  // With both years present the age is 2020 - 2000 = 20, although TMDB's 1970 alone would give 50.
  EXPECT_FALSE(isOlderThan50Years(m, 2020));
}

// The sizes pin both lists, so adding or removing a country means changing the counts here too.
TEST(AZFamilyRules, CountrySets) {
  const auto& cinemaZ = cinemaZCountries();
  const auto& allowed = czAllowedCountries();
  EXPECT_EQ(cinemaZ.size(), 173u);
  EXPECT_EQ(allowed.size(), 160u);
  // Copying into a set drops repeats; an equal size proves that no code is listed twice.
  EXPECT_EQ(std::set<std::string_view>(cinemaZ.begin(), cinemaZ.end()).size(), 173u);
  EXPECT_EQ(std::set<std::string_view>(allowed.begin(), allowed.end()).size(), 160u);
  // Lower case and outer blanks in an origin must not prevent a match.
  EXPECT_TRUE(intersects({" ua "}, cinemaZ));
  EXPECT_FALSE(intersects({"US", "JP"}, cinemaZ));
  EXPECT_TRUE(intersects({"AG"}, allowed));
  // Codes that must stay out of the CZ list. FJ is the one the country_block rows of the first
  // test depend on.
  for (const char* missing : {"GG", "IM", "JE", "CR", "FJ", "US"})
    EXPECT_FALSE(intersects({missing}, allowed)) << missing;
}

// A US film from 2010 passes the PrivateHD country and age rules, so whatever a row reports comes
// from its own edit.
api::PreparedMetadata phd(const MetaEdit& edit) { return movie({"US"}, 2010, edit); }

// Each edit sets just the fields its rule looks at. A row with an empty want is the near miss that
// marks where the rule stops.
TEST(AZFamilyRules, PrivateHDTechnicalRules) {
  const AzFamilyCase cases[] = {
      {"SD", "PHD", phd([](auto& m) { m.Release.Resolution = " 576I "; }), {"sd_forbidden: SD content is forbidden"}},
      {"AVI container", "PHD", phd([](auto& m) { m.Container = "AVI"; }), {"container: allowed containers: MKV, MP4"}},
      {"disc container passes",
       "PHD",
       phd([](auto& m) {
         // Neither MKV nor MP4, so this would fail like the AVI row if the release weren't a disc.
         m.Container = "m2ts";
         m.DiscType = "BDMV";
       }),
       {}},
      {"hyphenated lower-case grym",
       "PHD",
       phd([](auto& m) { m.Tag = "-grym"; }),
       {"group_block: RARBG, FGT, Grym, and TBS are not allowed"}},
      {"parsed group does not count",
       "PHD",
       phd([](auto& m) {
         // FGT is a blocked group, but the rule goes by the tag and "-GOOD" isn't blocked.
         m.Release.Group = "FGT";
         m.Tag = "-GOOD";
       }),
       {}},
      {"EVO off the web",
       "PHD",
       phd([](auto& m) {
         // EVO, unlike the groups blocked outright, depends on the source: BluRay fails here and
         // web passes in the next row.
         m.Tag = "-EVO";
         m.Source = "BluRay";
       }),
       {"group_block: non-web EVO releases are not allowed"}},
      {"EVO on the web",
       "PHD",
       phd([](auto& m) {
         m.Tag = "-EVO";
         m.Source = "web";
       }),
       {}},
      {"remux HEVC",
       "PHD",
       phd([](auto& m) {
         // Source stays unset in the three remux rows, so the type alone is enough to bring in the
         // remux codec rule.
         m.Type = "REMUX";
         m.VideoCodec = "HEVC";
       }),
       {}},
      {"remux AVC",
       "PHD",
       phd([](auto& m) {
         m.Type = "REMUX";
         m.VideoCodec = "AVC";
       }),
       {}},
      {"remux AV1",
       "PHD",
       phd([](auto& m) {
         m.Type = "REMUX";
         m.VideoCodec = "AV1";
       }),
       {"video_codec: BluRay remuxes require MPEG-2, VC-1, H.264, or H.265"}},
      {"BluRay encode with XviD",
       "PHD",
       phd([](auto& m) {
         m.Type = "ENCODE";
         m.Source = "BluRay";
         m.VideoEncode = "XviD";
       }),
       {"video_encode: BluRay encodes require H.264/H.265 with x264/x265"}},
      {"WEB-DL AV1",
       "PHD",
       phd([](auto& m) {
         // The same AV1 that fails as a remux codec also fails here, under the separate WEB-DL
         // list.
         m.Type = "WEBDL";
         m.Source = "WEB";
         m.VideoEncode = "AV1";
       }),
       {"video_encode: WEB-DL requires H.264, H.265, or VP9"}},
      {"WEB encode VP9",
       "PHD",
       phd([](auto& m) {
         m.Type = "ENCODE";
         m.Source = "WEB";
         // VP9 is accepted for a WEB-DL but not for a WEB encode, so the type decides which codec
         // list applies.
         m.VideoEncode = "vp9";
       }),
       {"video_encode: WEB encodes require H.264/H.265 with x264/x265"}},
      {"x265 at 8 bits",
       "PHD",
       phd([](auto& m) {
         m.Type = "ENCODE";
         m.VideoEncode = "x265";
         m.BitDepth = "8";
       }),
       {"bit_depth: x265 encodes must be 10-bit"}},
      {"x265 without a bit depth",
       "PHD",
       phd([](auto& m) {
         m.Type = "ENCODE";
         // An unknown bit depth is treated as not being 10-bit, so leaving the field out doesn't
         // get round the rule.
         m.VideoEncode = "x265";
       }),
       {"bit_depth: x265 encodes must be 10-bit"}},
      {"2160p x264",
       "PHD",
       phd([](auto& m) {
         m.Release.Resolution = "2160p";
         m.VideoEncode = "x264";
       }),
       {"video_encode: H.264/x264 is only allowed for 1080p and below"}},
      {"1080p x264",
       "PHD",
       phd([](auto& m) {
         // The limit is inclusive: 1080p with x264 still passes, 2160p in the row before doesn't.
         m.Release.Resolution = "1080p";
         m.VideoEncode = "x264";
       }),
       {}},
      {"1440p found in the release name",
       "PHD",
       phd([](auto& m) {
         // Release.Resolution is empty, so the height must come from the name. detectResolution in
         // values.cpp doesn't know 1440p and would return "" for it.
         m.ReleaseName = "Film.1440p";
         m.VideoEncode = "H.264";
       }),
       {"video_encode: H.264/x264 is only allowed for 1080p and below"}},
      {"technical rules only for PrivateHD",
       "AZ",
       movie({"JP"}, 2010,
             [](auto& m) {
               // Both values fail on PHD in rows above; on AZ they must produce nothing.
               m.Container = "avi";
               m.Tag = "-FGT";
             }),
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rulesOf(evaluateAZFamilyRules(c.site, c.meta, kThisYear)), c.want) << c.name;
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::avistaz
