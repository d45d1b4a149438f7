/*
 * Pins down how release metadata becomes the values of BTN's upload form. The dropdown tests share
 * one row type: a row holds the metadata and the fields read back from the site, and the mapper
 * under test must turn the two into one exact option. Their rows show the precedence, with usable
 * metadata first, then the site's own value if it is a listed option, then a catch-all such as
 * Mixed or Unknown. The remaining tests cover name rewriting, genres, language and country ids.
 */
#include "trackers/impl/btn/fields.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::btn {
namespace {

// Rows are filled by position, so the order of these fields matters to every table below. An empty
// third entry means that the site offered no value.
struct DropdownCase {
  const char* name;
  api::PreparedMetadata meta;
  AutofillFields autofill;
  std::string want;
};

// Builds metadata inside a table row by running the edit on a default object. The edit has to take
// its argument by reference, or its changes would be lost with the copy.
api::PreparedMetadata metaWith(auto&& edit) {
  api::PreparedMetadata m;
  edit(m);
  return m;
}

// The value ogm is no usable container, so those rows fall through to the site's format. That
// value must match an option exactly: AVI is taken, while OGM and AVI with a leading space both
// end as Mixed.
TEST(BTNFields, FormatTakesContainerThenDiscThenSite) {
  const std::vector<DropdownCase> cases = {
      {"mkv", metaWith([](auto& m) { m.Container = " MKV "; }), {}, "MKV"},
      {"bluray folder", metaWith([](auto& m) { m.DiscType = "bdmv"; }), {}, "M2TS"},
      {"dvd folder", metaWith([](auto& m) { m.DiscType = "DVD"; }), {}, "VOB"},
      {"site value", metaWith([](auto& m) { m.Container = "ogm"; }), {{"format", "AVI"}}, "AVI"},
      {"site value outside list", metaWith([](auto& m) { m.Container = "ogm"; }), {{"format", "OGM"}}, "Mixed"},
      {"site value is not trimmed", metaWith([](auto&) {}), {{"format", " AVI"}}, "Mixed"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapContainer(c.autofill, c.meta), c.want) << c.name;
}

TEST(BTNFields, BitrateRules) {
  const std::vector<DropdownCase> cases = {
      {"x264 at 10 bit",
       metaWith([](auto& m) {
         m.VideoEncode = "x264 core 164";
         m.BitDepth = "10";
       }),
       {},
       "x264-Hi10P"},
      {"hevc at 10 bit",
       metaWith([](auto& m) {
         // Ten bits alone do not select Hi10P: the same depth that turns x264 into x264-Hi10P
         // leaves HEVC at H.265.
         m.VideoCodec = "HEVC";
         m.BitDepth = "10";
       }),
       {},
       "H.265"},
      {"avc at 8 bit",
       metaWith([](auto& m) {
         m.VideoCodec = "AVC";
         m.BitDepth = "8";
       }),
       {},
       "H.264"},
      {"encoder before codec",
       metaWith([](auto& m) {
         // The two fields disagree on purpose; XViD as the result proves that the encoder string
         // is consulted before the codec.
         m.VideoEncode = "XviD 1.3";
         m.VideoCodec = "AVC";
       }),
       {},
       "XViD"},
      {"site value", metaWith([](auto& m) { m.VideoCodec = "theora"; }), {{"bitrate", "DVDR"}}, "DVDR"},
      {"nothing usable", metaWith([](auto& m) { m.VideoCodec = "theora"; }), {{"bitrate", "theora"}}, "Mixed"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapCodec(c.autofill, c.meta), c.want) << c.name;
}

TEST(BTNFields, MediaRules) {
  const std::vector<DropdownCase> cases = {
      {"dvd folder is always DVD9",
       metaWith([](auto& m) {
         // The type contradicts the disc on purpose, to show that the disc folder wins over WEBDL.
         m.DiscType = "DVD";
         m.Type = "WEBDL";
       }),
       {},
       "DVD9"},
      {"hddvd", metaWith([](auto& m) { m.DiscType = "HDDVD"; }), {}, "HDDVD"},
      {"webdl", metaWith([](auto& m) { m.Type = "webdl"; }), {}, "WEB-DL"},
      {"webrip", metaWith([](auto& m) { m.Type = "WEBRIP"; }), {}, "WEBRip"},
      {"hdtv source", metaWith([](auto& m) { m.Source = "HDTV"; }), {}, "HDTV"},
      {"dvdrip", metaWith([](auto& m) { m.Type = "DVDRIP"; }), {}, "DVDRip"},
      {"sd bluray",
       metaWith([](auto& m) {
         // This row and the next share a source and differ only in resolution, which alone decides
         // between BDRip and Bluray.
         m.Source = "Blu-ray";
         m.Release.Resolution = "sd";
       }),
       {},
       "BDRip"},
      {"hd bluray",
       metaWith([](auto& m) {
         m.Source = "Blu-ray";
         m.Release.Resolution = "1080p";
       }),
       {},
       "Bluray"},
      {"site value", metaWith([](auto& m) { m.Source = "laserdisc"; }), {{"media", "TVRip"}}, "TVRip"},
      {"unknown", metaWith([](auto& m) { m.Source = "laserdisc"; }), {{"media", "LD"}}, "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapSource(c.autofill, c.meta), c.want) << c.name;
}

// Resolutions without an option of their own go to the next lower one, so 1440p becomes 1080p and
// 4320p becomes 2160p. Unlike the format value, the site's resolution is accepted with spaces
// around it.
TEST(BTNFields, ResolutionRules) {
  const std::vector<DropdownCase> cases = {
      {"1440p", metaWith([](auto& m) { m.Release.Resolution = "1440p"; }), {}, "1080p"},
      {"4320p", metaWith([](auto& m) { m.Release.Resolution = "4320p"; }), {}, "2160p"},
      {"8K", metaWith([](auto& m) { m.Release.Resolution = "8K"; }), {}, "2160p"},
      {"site 1080i", metaWith([](auto&) {}), {{"resolution", " 1080i "}}, "1080i"},
      {"site 480p", metaWith([](auto&) {}), {{"resolution", "480p"}}, "SD"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapResolution(c.autofill, c.meta), c.want) << c.name;
}

TEST(BTNFields, NameRewrite) {
  const std::string name = "Show.S01E01.1080p.BluRay.x264-GRP";
  EXPECT_EQ(applyBTNNameMapping(name, "H.264", "Bluray"), "Show.S01E01.1080p.Bluray.H.264-GRP");
  // Mixed is no real codec name, so the x264 in the name stays. The next case shows that Unknown
  // gets no such exception as a medium and does replace BluRay.
  EXPECT_EQ(applyBTNNameMapping(name, "Mixed", "Bluray"), "Show.S01E01.1080p.Bluray.x264-GRP");
  EXPECT_EQ(applyBTNNameMapping(name, "Mixed", "Unknown"), "Show.S01E01.1080p.Unknown.x264-GRP");
  // Replacements are literal.
  EXPECT_EQ(applyBTNNameMapping("Show.WEB-DL.hevc", "H.265", "WEB-DL"), "Show.WEB-DL.H.265");
}

// One input can yield several genres, and they need not keep the input's order: Sci-Fi & Fantasy
// gives Fantasy first. Input without a known genre gives an empty string.
TEST(BTNFields, Genres) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Sci-Fi & Fantasy", "Fantasy, Science Fiction"},
      {"Action & Adventure", "Action, Adventure"},
      {"Kids", "Children"},
      {"Music", "Musical"},
      {"Soap Opera", "Soap"},
      {"Home & Garden", "Home and Garden"},
      {"Reality-TV", "Reality"},
      {"Warfare", ""},  // whole words only
      {"  ", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mapBTNGenres(in), want) << in;
}

TEST(BTNFields, LanguageAndCountry) {
  EXPECT_TRUE(isBTNEnglishLanguage(" English "));
  EXPECT_TRUE(isBTNEnglishLanguage("en"));
  EXPECT_FALSE(isBTNEnglishLanguage("ja"));

  // The same object is filled step by step, so the order of the checks matters: nothing gives an
  // empty language, IMDb alone gives ja, and TVDB, once added, overrides it with en.
  api::PreparedMetadata m;
  EXPECT_EQ(resolveBTNOriginalLanguage(m), "");
  m.ExternalMetadata.IMDB.emplace();
  m.ExternalMetadata.IMDB->OriginalLanguage = " ja ";
  // United States alone maps to 2 further down, so the expected 5 shows that the first country of
  // the list is used.
  m.ExternalMetadata.IMDB->Country = "Canada, United States";
  EXPECT_EQ(resolveBTNOriginalLanguage(m), "ja");
  EXPECT_EQ(resolveCountryID(m), "5");
  m.ExternalMetadata.TVDB.emplace();
  m.ExternalMetadata.TVDB->OriginalLanguage = "en";
  EXPECT_EQ(resolveBTNOriginalLanguage(m), "en");

  const std::vector<std::pair<std::string, std::string>> countries = {
      {"United States", "2"},
      {"Bosnia & Herzegovina", "64"},
      {"U.K.", ""},
      {"uk", "12"},
      {"Brunei", "113"},
      {"Sweden", "1"},
      {"Wales", "112"},
      {"and", "65"},
      {"union of soviet socialist republics", ""},
  };
  for (const auto& [in, want] : countries) {
    // IMDb's countries are still set here, so the empty results also show that an unmatched TVDB
    // country does not fall back to IMDb's.
    m.ExternalMetadata.TVDB->OriginalCountry = in;
    EXPECT_EQ(resolveCountryID(m), want) << in;
  }
  // Dots become spaces and the outer one is dropped. The result differs from uk, which is why U.K.
  // finds no id above while uk gives 12.
  EXPECT_EQ(normalizeBTNCountryAlias("U.K."), "u k");
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
