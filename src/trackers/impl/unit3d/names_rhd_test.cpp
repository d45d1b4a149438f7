/*
 * Checks RHD names, resolution ids and language helpers against fixed expected values. The name
 * test is a table: each row edits a fresh GermanMovie and compares the whole name, so a change in
 * token order or spacing shows up too. Rows therefore depend on the base values they leave alone,
 * and changing GermanMovie shifts many expectations at once.
 */
#include "trackers/impl/unit3d/names_rhd.h"

#include <gtest/gtest.h>

#include <functional>

#include "trackers/impl/unit3d/meta_test.h"
#include "trackers/impl/unit3d/names.h"

namespace pomex::trackers::impl::unit3d {
namespace {

Meta GermanMovie() {
  Meta m;
  m.ExternalMetadata.TMDB.emplace();
  // Differs from the release title and is padded with blanks, so the expected "Der Film" proves
  // both the precedence of the German title and the trimming.
  m.ExternalMetadata.TMDB->LocalizedTitles["de"] = " Der Film ";
  m.Release.Title = "The Film";
  m.Release.Year = 2020;
  m.AudioLanguages = {"German", "English"};
  m.Release.Resolution = "1080p";
  m.Type = "ENCODE";
  m.Source = "BluRay";
  m.Audio = "DTS-HD MA";
  m.Channels = "5.1";
  // A depth of 8 adds no token; the bit depth rows override it.
  m.BitDepth = "8";
  m.VideoEncode = "x264";
  m.Tag = "-GRP";
  // The language tokens in the expected names come from AudioLanguages, not from "German.DL" here.
  // This text is searched for marker words only.
  m.ReleaseName = "The.Film.2020.German.DL.1080p.BluRay.x264-GRP";
  return m;
}

TEST(RHDNameTest, Releases) {
  struct Row {
    const char* name;
    std::function<void(Meta&)> edit;
    std::string want;
  };
  const Row rows[] = {
      {"german movie", [](Meta&) {}, "Der Film 2020 GERMAN DL 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"episode subbed",
       [](Meta& m) {
         // With TMDB gone the title has to come from Release.Title.
         m.ExternalMetadata.TMDB.reset();
         m.Release.Title = "Show";
         m.Release.Year = 2021;
         m.SeasonStr = "S01";
         m.EpisodeStr = "E02";
         m.AudioLanguages = {"English"};
         // English audio with German subtitles is the case that gives GERMAN SUBBED.
         m.SubtitleLanguages = {"English", "German"};
         m.Type = "WEBDL";
         m.Service = "AMZN";
         // The base's channels "5.1" are still set, so this also checks that they are not repeated
         // after the audio.
         m.Audio = "DDP 5.1";
         // The encode must be empty for the codec to be used.
         m.VideoEncode = "";
         m.VideoCodec = "H.264";
         m.ReleaseName = "Show.S01E02.1080p.AMZN.WEB-DL-GRP";
       },
       "Show 2021 S01E02 GERMAN SUBBED 1080p AMZN WEB-DL DDP 5.1 H.264-GRP"},
      {"disc",
       [](Meta& m) {
         // The audio languages stay German and English, yet the expected name has no language
         // token because the type is a disc.
         m.Type = "DISC";
         m.Region = "GER";
         // Discs read Release.Source, while the other types that show a source read Source.
         m.Release.Source = "BluRay";
         m.Audio = "";
         m.Channels = "";
         m.VideoEncode = "";
       },
       "Der Film 2020 1080p COMPLETE GER BluRay-GRP"},
      {"no year",
       [](Meta& m) {
         m.Release.Year = 0;
         // Both years must be zero to reach "0000", since the TMDB year stands in for a missing
         // release year.
         m.ExternalMetadata.TMDB->Year = 0;
       },
       "Der Film 0000 GERMAN DL 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"tmdb year", [](Meta& m) { m.Release.Year = 0; m.ExternalMetadata.TMDB->Year = 2019; },
       "Der Film 2019 GERMAN DL 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"no group", [](Meta& m) { m.Tag = ""; }, "Der Film 2020 GERMAN DL 1080p BluRay DTS-HD MA 5.1 x264-NOGRP"},
      {"nogroup tag", [](Meta& m) { m.Tag = "-NoGroup"; }, "Der Film 2020 GERMAN DL 1080p BluRay DTS-HD MA 5.1 x264-NOGRP"},
      {"dubbed ld", [](Meta& m) { m.AudioLanguages = {"German"}; m.ReleaseName = "Film.2019.German.LD.1080p.WEB.x264-GRP"; },
       "Der Film 2020 GERMAN DUBBED 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"world is no marker", [](Meta& m) { m.AudioLanguages = {"German"}; m.ReleaseName = "Film.WORLD.1080p-GRP"; },
       "Der Film 2020 GERMAN 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"internal group", [](Meta& m) { m.Tag = "-INTERNAL"; m.ReleaseName = "Film.1080p-INTERNAL"; },
       "Der Film 2020 GERMAN DL 1080p BluRay DTS-HD MA 5.1 x264-INTERNAL"},
      {"internal marker", [](Meta& m) { m.ReleaseName = "Film.1080p.iNTERNAL.x264-GRP"; },
       "Der Film 2020 GERMAN DL 1080p BluRay DTS-HD MA 5.1 x264 iNTERNAL-GRP"},
      {"french only", [](Meta& m) { m.AudioLanguages = {"French"}; }, "Der Film 2020 FRENCH 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"french japanese", [](Meta& m) { m.AudioLanguages = {"French", "Japanese"}; },
       "Der Film 2020 FRENCH DL 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"three languages", [](Meta& m) { m.AudioLanguages = {"ger", "English", "fre"}; },
       "Der Film 2020 GERMAN ML 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"unresolved audio", [](Meta& m) { m.AudioLanguages = {"zzzz"}; },
       "Der Film 2020 ENGLISH 1080p BluRay DTS-HD MA 5.1 x264-GRP"},
      {"10 bit", [](Meta& m) { m.BitDepth = "10"; }, "Der Film 2020 GERMAN DL 1080p BluRay DTS-HD MA 5.1 10bit x264-GRP"},
      {"10bit kept", [](Meta& m) { m.BitDepth = "10bit"; }, "Der Film 2020 GERMAN DL 1080p BluRay DTS-HD MA 5.1 10bit x264-GRP"},
      {"web without service uses uhd", [](Meta& m) { m.Type = "WEBRIP"; m.UHD = "UHD"; },
       "Der Film 2020 GERMAN DL 1080p UHD WEBRip DTS-HD MA 5.1 x264-GRP"},
      {"web with service drops uhd", [](Meta& m) { m.Type = "WEBRIP"; m.UHD = "UHD"; m.Service = "NF"; },
       "Der Film 2020 GERMAN DL 1080p NF WEBRip DTS-HD MA 5.1 x264-GRP"},
      {"markers", [](Meta& m) { m.SeasonStr = "S01"; m.ReleaseName = "Show.S01.INCOMPLETE.Regraded.Upscaled.1080p-GRP"; },
       "Der Film 2020 S01 iNCOMPLETE GERMAN DL 1080p REGRADED UPSCALE BluRay DTS-HD MA 5.1 x264-GRP"},
  };
  for (const Row& r : rows) {
    // A new copy for each row keeps one row's edits out of the next.
    Meta m = GermanMovie();
    r.edit(m);
    EXPECT_EQ(buildRHDName(m), r.want) << r.name;
  }
  Meta empty;
  // Goes through the general entry point, with a padded tracker name. Empty metadata leaves the
  // year placeholder, the ENGLISH default and NOGRP.
  EXPECT_EQ(buildUnit3DName(" rhd ", empty, {}), "0000 ENGLISH-NOGRP");
}

TEST(RHDNameTest, ResolutionIDs) {
  auto id = [](std::string resolution) {
    Meta m;
    m.Release.Resolution = std::move(resolution);
    return resolveUnit3DRHDResolutionID(m);
  };
  EXPECT_EQ(id("1080p"), "3");
  // Pins down that the match is case-sensitive: only the lower-case "1080p" gets its own id.
  EXPECT_EQ(id("1080P"), "10");
  EXPECT_EQ(id("1440p"), "10");
  EXPECT_EQ(id(""), "10");
  EXPECT_EQ(id("480p"), "11");
  EXPECT_EQ(id("576i"), "13");
  EXPECT_EQ(id("480i"), "18");
}

TEST(RHDNameTest, LanguageHelpers) {
  // Passes if either spelling is recognised, so it does not prove that "Deutsch" is.
  EXPECT_TRUE(isGermanLanguage("Deutsch") || isGermanLanguage("German"));
  EXPECT_TRUE(isGermanLanguage("gsw"));
  EXPECT_FALSE(isGermanLanguage("Dutch"));
  // The three German forms merge into one "de" in first position, the unknown text is dropped, and
  // French keeps its place after German.
  EXPECT_EQ(normalizedRHDAudioLanguages({"German", "gsw", "de", "xx-unknown-word", "French"}),
            (std::vector<std::string>{"de", "fr"}));
  EXPECT_EQ(getRHDLanguageName("fr"), "FRENCH");
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
