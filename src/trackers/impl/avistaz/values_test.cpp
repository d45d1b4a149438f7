// The AvistaZ-family form values, description and release names, by table.
#include "trackers/impl/avistaz/values.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::avistaz {
namespace {

// Sets only title, year and category, so each test adds the fields it is about. Tests that need an
// empty category start from a bare PreparedMetadata instead.
api::PreparedMetadata movieRelease() {
  api::PreparedMetadata m;
  m.Release.Title = "Movie";
  m.Release.Year = 2001;
  m.ExternalIDs.Category = "MOVIE";
  return m;
}

TEST(AvistaZSites, SiteRowsAndTheURLSetting) {
  // The name is trimmed and matched without regard to case, so " phd " finds the PHD row.
  EXPECT_EQ(siteFor(" phd ").Name, "PHD");
  EXPECT_EQ(siteFor("phd").SourceFlag, "PrivateHD");
  EXPECT_EQ(siteFor("CZ").InternalTagID, "938");
  EXPECT_EQ(siteFor("CZ").PersonalReleaseTag, "1594");
  // An empty name and a name outside the family both fall back to the AZ row. A mistyped site
  // therefore shows up as AZ and not as an error.
  EXPECT_EQ(siteFor("").Name, "AZ");
  EXPECT_EQ(siteFor("BLU").Name, "AZ");
  siteDefinition az = siteFor("AZ");
  EXPECT_EQ(az.RequestsURL, az.BaseURL + "/requests");
  EXPECT_FALSE(az.BaseURL.empty());

  config::TrackerConfig tc;
  // The spaces and both trailing slashes are dropped, and RequestsURL is rebuilt from the new
  // base. Were it copied from the row, it would still point at the old host.
  tc.URL = "  https://az.example//  ";
  siteDefinition set = applyTrackerConfig(az, tc);
  EXPECT_EQ(set.BaseURL, "https://az.example");
  EXPECT_EQ(set.RequestsURL, "https://az.example/requests");
  // The override touches the addresses only; the tag id still comes from the AZ row.
  EXPECT_EQ(set.InternalTagID, "943");
  // A setting of spaces counts as unset, so the row's own address stays.
  tc.URL = "   ";
  EXPECT_EQ(applyTrackerConfig(az, tc).BaseURL, az.BaseURL);
}

TEST(AvistaZValues, CategoryAndLookupTerms) {
  api::PreparedMetadata m;
  // Metadata without a category is treated as a movie, in the id and the slug alike.
  EXPECT_EQ(category(m), "MOVIE");
  EXPECT_EQ(categoryID(m), "1");
  EXPECT_EQ(categorySlug(m), "movie");
  m.ExternalIDs.Category = "Tv";
  EXPECT_TRUE(isTV(m));
  EXPECT_EQ(categoryID(m), "2");
  EXPECT_EQ(categorySlug(m), "tv");
  m.ExternalIDs.Category = "";
  // With the first category empty, the second field decides. An unsupported kind such as "GAME"
  // has no id, yet the slug still falls back to "movie", so the two must not be assumed to agree.
  m.DarodIrarCategory = "GAME";
  EXPECT_EQ(categoryID(m), "");
  EXPECT_EQ(categorySlug(m), "movie");

  api::PreparedMetadata ids = movieRelease();
  ids.ExternalIDs.IMDBID = 12345;
  ids.ExternalIDs.TMDBID = 77;
  ids.ExternalIDs.TVDBID = 9;
  // The number is padded with zeros to seven digits: 12345 becomes tt0012345.
  EXPECT_EQ(imdbForLookup(ids), "tt0012345");
  EXPECT_EQ(tmdbForLookup(ids), "77");
  EXPECT_EQ(tvdbForLookup(ids), "") << "a movie has no TVDB term";
  // A season without an episode gives no code. The release is still a movie here, so the code
  // depends on the two numbers and not on the category; a three-digit episode is kept whole, as in
  // S12E345.
  ids.SeasonInt = 1;
  EXPECT_EQ(tvCode(ids), "");
  ids.SeasonInt = 12;
  ids.EpisodeInt = 345;
  EXPECT_EQ(tvCode(ids), "S12E345");
}

TEST(AvistaZValues, ResolutionQualityAndRipType) {
  struct Case {
    std::string resolution, name, disc, site;
    std::string wantValue, wantQuality;
  };
  // An empty resolution is looked up in the release name, where 2160p wins over the 720p standing
  // before it. Discs get pixel sizes, so 1080i on a BDMV gives 1920x1080. Quality "0" means no
  // match: 1440p keeps its value but has no quality, and 576i is "1" on AZ and CZ but "0" on PHD.
  const std::vector<Case> cases = {
      {"", "Movie 720p 2160p WEB", "", "AZ", "2160p", "6"},
      {"1080i", "", "BDMV", "AZ", "1920x1080", "7"},
      {"480p", "", "BDMV", "AZ", "853x480", "1"},
      {"", "Movie", "BDMV", "AZ", "", "0"},
      {"2160p", "", "", "AZ", "2160p", "6"},
      {"576i", "", "", "AZ", "576i", "1"},
      {"576i", "", "", "CZ", "576i", "1"},
      {"576i", "", "", "PHD", "576i", "0"},
      {"720p", "", "", "PHD", "720p", "2"},
      {"1440p", "", "", "AZ", "1440p", "0"},
  };
  for (const auto& c : cases) {
    api::PreparedMetadata m = movieRelease();
    m.Release.Resolution = c.resolution;
    m.ReleaseName = c.name;
    m.DiscType = c.disc;
    EXPECT_EQ(resolutionValue(m), c.wantValue) << c.resolution << "/" << c.name;
    EXPECT_EQ(videoQualityID(m, siteFor(c.site)), c.wantQuality) << c.resolution << " on " << c.site;
  }

  struct Rip {
    std::string type, source, disc, want;
  };
  // A remux is decided by its source and a disc by its disc type, in either letter case. The other
  // types are matched as spelled: "WEBDL" gives 12 while "WEB-DL" gives "0", the answer for no
  // match.
  const std::vector<Rip> rips = {
      {"remux", "HD-DVD", "", "17"}, {"remux", "BluRay", "", "14"}, {"remux", "WEB", "", "0"},
      {"disc", "", "HDDVD", "4"},    {"disc", "", "bdmv", "15"},    {"disc", "", "", "0"},
      {"WEBDL", "", "", "12"},       {"WEB-DL", "", "", "0"},       {"encode", "", "", "2"},
      {"sdtv", "", "", "16"},        {"vodrip", "", "", "11"},
  };
  for (const auto& r : rips) {
    api::PreparedMetadata m;
    m.Type = r.type;
    m.Source = r.source;
    m.DiscType = r.disc;
    EXPECT_EQ(ripTypeID(m), r.want) << r.type << "/" << r.source << "/" << r.disc;
  }
}

TEST(AvistaZValues, LanguagesSortedAsTextWithoutRepeats) {
  api::PreparedMetadata m;
  // "eng" and "English" share one id, and the unknown "klingon" is dropped without an error. That
  // leaves two ids from four entries.
  m.AudioLanguages = {"eng", "English", "FRENCH", "klingon"};
  m.SubtitleLanguages = {"pl", "en", "ar"};
  auto [audio, subs] = languageValues(m);
  EXPECT_EQ(audio, (std::vector<std::string>{"45", "52"}));
  // Text order puts "114" before "45" and "7"; numeric order would be the reverse.
  EXPECT_EQ(subs, (std::vector<std::string>{"114", "45", "7"}));
  // The second member tells whether the language is known.
  EXPECT_FALSE(languageID("xx").second);
}

TEST(AvistaZValues, TextHelpers) {
  // The slash ending the base and the one opening the path are merged into one.
  EXPECT_EQ(absoluteURL("https://a.example/", "/torrent/1"), "https://a.example/torrent/1");
  EXPECT_EQ(absoluteURL("https://a.example", " https://b.example/x "), "https://b.example/x");
  // The check for an absolute address is case-sensitive, so an upper-case scheme is joined to the
  // base like any path.
  EXPECT_EQ(absoluteURL("https://a.example", "HTTPS://b.example/x"), "https://a.example/HTTPS://b.example/x");
  // The number's text is kept as written, without an exponent or added decimals; null becomes
  // empty, and a quoted string loses its quotes and outer spaces.
  EXPECT_EQ(stringValue("1000000"), "1000000");
  EXPECT_EQ(stringValue("12.5"), "12.5");
  EXPECT_EQ(stringValue("null"), "");
  EXPECT_EQ(stringValue("\" 42 \""), "42");
  EXPECT_EQ(stringValue("true"), "true");
  EXPECT_EQ(extractPatternGroup(R"(/(\d+)$)", "https://a/upload/movie/123"), "123");
  // The pattern is anchored at the end, so a query after the id means no match and an empty
  // result.
  EXPECT_EQ(extractPatternGroup(R"(/(\d+)$)", "https://a/upload/movie/123?step=2"), "");
  // Case and inner spaces are evened out before repeats are removed, which is why both spellings
  // of "time travel" become one. Empty entries vanish and first-seen order is kept.
  EXPECT_EQ(splitKeywords(" Time Travel, time   travel ,,Heist "), (std::vector<std::string>{"time travel", "heist"}));
  EXPECT_TRUE(splitKeywords("  ").empty());
}

TEST(AvistaZDescription, ReshapesTheBBCode) {
  struct Case {
    std::string in, want;
  };
  // A run of line breaks becomes a single <br>, and special characters become entities. The NFO
  // spoiler and the image go with their content, while size and link tags go but leave their text.
  // Removing the bare www address leaves the spaces on both sides of it.
  const std::vector<Case> cases = {
      {"  \n\t ", ""},
      {"Tom & Jerry <3\n\n\nSecond 'line' \"q\"", "Tom &amp; Jerry &lt;3<br>\nSecond &#39;line&#39; &#34;q&#34;"},
      {"[center][spoiler=Release NFO:][code]secret nfo[/code][/spoiler][/center]\n[b]Plot[/b]\n"
       "[center][img]https://img.example/a.png[/img][/center]",
       "[b]Plot[/b]"},
      {"See www.example.com now\n[size=4][url=x]Link[/url][/size]", "See  now<br>\nLink"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildDescription(c.in), c.want) << c.in;
}

TEST(AvistaZNames, EditedPerSite) {
  struct Case {
    std::string site, name, tag, title, originalTitle;
    bool tv;
    int64_t year;
    std::string want;
  };
  // Further down, the sites differ over a missing group: CZ writes -NoGroup, PHD writes -NOGROUP
  // and AZ drops the tag. For TV, AZ and CZ put the year after the title, while PHD takes it out.
  // PHD alone shortens the cut and edition words.
  const std::vector<Case> cases = {
      // The original title stays where it is the only title (an English film) ...
      {"AZ", "The Matrix 1999 1080p BluRay x264-GRP", "-GRP", "The Matrix", "The Matrix", false, 1999,
       "The Matrix 1999 1080p BluRay x264-GRP"},
      {"PHD", "Heat 1995 1080p BluRay x264-GRP", "-GRP", "Heat", "Heat", false, 1995,
       "Heat 1995 1080p BluRay x264-GRP"},
      // ... and goes where a translated title carries the name.
      {"AZ", "Parasite Gisaengchung 2019 1080p BluRay x264-GRP", "-GRP", "Parasite", "Gisaengchung", false, 2019,
       "Parasite 2019 1080p BluRay x264-GRP"},
      // The "AKA" that joined the titles goes with the original, on every site of the family.
      {"AZ", "Lantern Bay AKA \ud574\uc548\uc758 \ub4f1\ubd88 2008 1080p BluRay x264-GRP", "-GRP", "Lantern Bay",
       "\ud574\uc548\uc758 \ub4f1\ubd88", false, 2008, "Lantern Bay 2008 1080p BluRay x264-GRP"},
      {"CZ", "Lantern Bay aka Haeanui Deungbul 2008 1080p-GRP", "-GRP", "Lantern Bay", "Haeanui Deungbul", false, 2008,
       "Lantern Bay 2008 1080p-GRP"},
      {"PHD", "Haeanui Deungbul AKA Lantern Bay 2008 1080p-GRP", "-GRP", "Lantern Bay", "Haeanui Deungbul", false, 2008,
       "Lantern Bay 2008 1080p-GRP"},
      // An "AKA" that belongs to the title itself stays.
      {"AZ", "Kaka AKA Bay Haeanui 2008 1080p-GRP", "-GRP", "Kaka AKA Bay", "Haeanui", false, 2008,
       "Kaka AKA Bay 2008 1080p-GRP"},
      // Without a TMDB record nothing is removed for it.
      {"AZ", "Movie Dual-Audio 1080p", "", "Movie", "", false, 2001, "Movie 1080p"},
      {"CZ", "Movie Dual-Audio 1080p", "", "Movie", "", false, 2001, "Movie 1080p-NoGroup"},
      {"CZ", "Movie 1080p WEB-DL-NOGRP", "-NOGRP", "Movie", "", false, 2001, "Movie 1080p WEB-DL-NoGroup"},
      {"PHD", "Movie 1080p WEB-DL-NOGRP", "-NOGRP", "Movie", "", false, 2001, "Movie 1080p WEB-DL-NOGROUP"},
      {"AZ", "Movie 1080p WEB-DL-NOGRP", "-NOGRP", "Movie", "", false, 2001, "Movie 1080p WEB-DL"},
      {"PHD", "Movie Director\u2019s Cut 25th Anniversary Edition 1080p-GRP", "-GRP", "Movie", "", false, 2001,
       "Movie DC 1080p-GRP"},
      {"CZ", "Movie Director\u2019s Cut 1080p-GRP", "-GRP", "Movie", "", false, 2001,
       "Movie Director\u2019s Cut 1080p-GRP"},
      {"PHD", "Movie LIMITED Extended   Cut 1080p-GRP", "-GRP", "Movie", "", false, 2001, "Movie Extended 1080p-GRP"},
      {"AZ", "Show S01E01 1080p WEB-DL x264-GRP", "-GRP", "Show", "", true, 2019,
       "Show 2019 S01E01 1080p WEB-DL x264-GRP"},
      {"CZ", "Show S01E01 1080p WEB-DL x264-GRP", "-GRP", "Show", "", true, 2019,
       "Show 2019 S01E01 1080p WEB-DL x264-GRP"},
      {"PHD", "Show 2019 S01E01-GRP", "-GRP", "Show", "", true, 2019, "Show S01E01-GRP"},
  };
  for (const auto& c : cases) {
    api::PreparedMetadata m;
    m.ReleaseName = c.name;
    m.Tag = c.tag;
    m.Release.Title = c.title;
    m.Release.Year = c.year;
    m.ExternalIDs.Category = c.tv ? "TV" : "MOVIE";
    // An empty original title stands for no TMDB record at all, not for a record with an empty
    // field.
    if (!c.originalTitle.empty()) {
      m.ExternalMetadata.TMDB.emplace();
      m.ExternalMetadata.TMDB->Title = c.title;
      m.ExternalMetadata.TMDB->OriginalTitle = c.originalTitle;
    }
    EXPECT_EQ(editName(siteFor(c.site), m), c.want) << c.site << ": " << c.name;
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::avistaz
