/*
 * Compares the ids that the site resolvers return with hand-written expectations. Small helpers
 * build a release record with only the fields a rule reads, and every test starts from fresh
 * records, so no state passes between tests. The tables that cover whole sites go through
 * unit3DSiteResolvers and so check the lookup by tracker id as well; the other id tests call one
 * resolver directly. The last test covers the facts that rules start from: inferred type, category
 * and resolution class.
 */
#include "trackers/impl/unit3d/ids_sites.h"

#include <gtest/gtest.h>

#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/impl/unit3d/meta_test.h"

namespace pomex::trackers::impl::unit3d {
namespace {

// The name holds no type word and no season marker, so the type can come from the Type field alone
// and the category stays a movie. An empty type therefore stands for a release whose type cannot
// be inferred.
Meta OfType(std::string type) {
  Meta m;
  m.Type = std::move(type);
  m.ReleaseName = "Movie 2020";
  return m;
}
// The name stays empty, so the resolution can come from this field only.
Meta AtResolution(std::string resolution) {
  Meta m;
  m.Release.Resolution = std::move(resolution);
  return m;
}

TEST(SiteTypeIDsTest, TableSitesByInferredType) {
  // The last entry is the release without a type. Adding or moving an entry means editing every
  // row below, since ids are matched by position.
  const std::vector<std::string> types{"DISC", "REMUX", "ENCODE", "WEBDL", "WEBRIP", "HDTV", "DVDRIP", ""};
  struct Row {
    const char* site;
    std::vector<std::string> ids;  // in the order of `types`
  };
  // Sites differ in what they do with a type they lack: for DVDRIP and for no type, BLU expects ""
  // and the payload is refused, while EMUW and UTP fall back to "3".
  const Row rows[] = {
      {"A4K", {"1", "2", "3", "4", "", "", "", ""}},
      {"BLU", {"1", "3", "12", "4", "5", "6", "", ""}},
      {"EMUW", {"1", "2", "3", "4", "5", "6", "3", "3"}},
      {"PT", {"1", "2", "3", "4", "39", "6", "", ""}},
      {"RF", {"43", "40", "41", "42", "45", "35", "", ""}},
      {"SHRI", {"26", "7", "15", "27", "15", "33", "15", ""}},
      {"UTP", {"1", "2", "3", "4", "5", "6", "3", "3"}},
      {"YUS", {"17", "2", "3", "4", "5", "6", "", ""}},
      {"ZNTH", {"1", "2", "3", "4", "5", "6", "11", ""}},
  };
  for (const Row& row : rows) {
    auto resolvers = unit3DSiteResolvers(row.site);
    // Calling an empty std::function throws, so a site without the slot must stop the test here
    // instead of failing inside the loop.
    ASSERT_TRUE(resolvers.typeID) << row.site;
    for (size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ(resolvers.typeID(OfType(types[i])), row.ids[i]) << row.site << " " << types[i];
    }
  }
}

// A marker in the name outranks the Type field, and the mux markers outrank BDRip: "Film DLMux
// BDRip" typed REMUX gives "27", although BDRip alone gives "25".
TEST(SiteTypeIDsTest, ITTMarkersComeFirst) {
  auto itt = [](std::string name, std::string type = "") {
    Meta m = OfType(std::move(type));
    m.ReleaseName = std::move(name);
    return resolveUnit3DITTTypeID(m);
  };
  EXPECT_EQ(itt("Film DLMux BDRip", "REMUX"), "27");
  // Markers match in any case and between dots.
  EXPECT_EQ(itt("film.bdmux.x264"), "29");
  EXPECT_EQ(itt("Film WEBMux"), "26");
  EXPECT_EQ(itt("Film DVDMux"), "39");
  EXPECT_EQ(itt("Film BDRip"), "25");
  // With no marker in the name the inferred type decides, here WEB-DL read from the name itself.
  EXPECT_EQ(itt("Film 1080p WEB-DL"), "4");
  EXPECT_EQ(itt("Film", "DVDRIP"), "24");
  // Neither a marker nor a type leaves no id.
  EXPECT_EQ(itt("Film"), "");
}

// The id of an encode depends on its codec: ENCODE gives "15" for AVC but "16" for VC-1, and
// WEBRIP with AV1 gives "14". DISC, REMUX and WEBDL have ids of their own and need no codec, which
// is why those cases pass an empty one.
TEST(SiteTypeIDsTest, OECodecClasses) {
  auto oe = [](std::string type, std::string codec) {
    Meta m = OfType(std::move(type));
    m.VideoCodec = std::move(codec);
    return resolveUnit3DOETypeID(m);
  };
  EXPECT_EQ(oe("HDTV", "H.264"), "16");
  EXPECT_EQ(oe("DVDRIP", "x265"), "10");
  EXPECT_EQ(oe("ENCODE", "VC-1"), "16");
  EXPECT_EQ(oe("WEBRIP", "AV1"), "14");
  EXPECT_EQ(oe("ENCODE", "avc"), "15");
  EXPECT_EQ(oe("DISC", ""), "19");
  EXPECT_EQ(oe("REMUX", ""), "20");
  EXPECT_EQ(oe("WEBDL", ""), "21");
  EXPECT_EQ(oe("", ""), "16");
  // Padding, lower case and the spelling without a dot are all accepted.
  EXPECT_EQ(normalizeUnit3DVideoCodec(" h265 "), "HEVC");
}

TEST(SiteTypeIDsTest, DiscAndPackRules) {
  // Type and DiscType disagree on purpose: the OTW rule must return the disc id "1" for a
  // lower-case "bdmv" even though the type says ENCODE.
  Meta bdmv = OfType("ENCODE");
  bdmv.DiscType = "bdmv";
  Meta dvd = OfType("DISC");
  dvd.DiscType = "DVD";
  // Copied from the DVD record so that the two differ in Is3D alone.
  Meta dvd3d = dvd;
  dvd3d.Is3D = "3D";
  Meta bd3d = OfType("DISC");
  bd3d.DiscType = "BDMV";
  bd3d.Is3D = "3D";
  EXPECT_EQ(resolveUnit3DOTWTypeID(bdmv), "1");
  EXPECT_EQ(resolveUnit3DOTWTypeID(dvd), "7");
  EXPECT_EQ(resolveUnit3DOTWTypeID(OfType("DVDRIP")), "8");
  EXPECT_EQ(resolveUnit3DOTWTypeID(OfType("WEBRIP")), "5");
  // 3D changes the id of a Blu-ray disc to "8", but a 3D DVD keeps the DVD id "7".
  EXPECT_EQ(resolveUnit3DTOSTypeID(bd3d), "8");
  EXPECT_EQ(resolveUnit3DTOSTypeID(dvd3d), "7");
  EXPECT_EQ(resolveUnit3DTOSTypeID(OfType("REMUX")), "2");

  // Resolution matters here only together with the pack flag, so the helper sets both.
  auto stc = [](std::string type, std::string resolution, bool pack) {
    Meta m = OfType(std::move(type));
    m.Release.Resolution = std::move(resolution);
    m.TVPack = pack;
    return resolveUnit3DSTCTypeID(m);
  };
  // In a pack the web types split by resolution, "13" at 720p and "14" at 480p. WEBRIP outside a
  // pack gives "5" in the last case.
  EXPECT_EQ(stc("WEBDL", "720p", true), "13");
  EXPECT_EQ(stc("WEBRIP", "480p", true), "14");
  EXPECT_EQ(stc("HDTV", "576i", true), "17");
  EXPECT_EQ(stc("ENCODE", "1080p", true), "18");
  EXPECT_EQ(stc("WEBRIP", "1080p", false), "5");

  // The pack keeps the episode's name, so only TVPack can move the id from "3" to "4". The WEBDL
  // record has a movie name and gives "1".
  Meta episode = OfType("REMUX");
  episode.ReleaseName = "Show S01E02 1080p";
  Meta pack = episode;
  pack.TVPack = true;
  EXPECT_EQ(resolveUnit3DTLZTypeID(episode), "3");
  EXPECT_EQ(resolveUnit3DTLZTypeID(pack), "4");
  EXPECT_EQ(resolveUnit3DTLZTypeID(OfType("WEBDL")), "1");
}

// The id is looked up from the label, so each row checks both; a label unknown to the site still
// comes back as text but has no id.
TEST(SiteTypeIDsTest, TIKDiscLabels) {
  struct Row {
    const char* name;
    // nullopt means no override, which leaves the label to be derived from the disc type, name,
    // source and 3D flag.
    std::optional<std::string> override_;
    std::string discType, releaseName, source, is3D, label, id;
  };
  // An override is trimmed and upper-cased, then used as it is, so "whatever" becomes "WHATEVER"
  // with no id. A DVD without further hints counts as "NTSC DVD9". The larger size wins over the
  // order in the name: "Film BD25 BD100" gives "BD100". 3D wins over a size, and a Blu-ray without
  // a size is "CUSTOM".
  const Row rows[] = {
      {"override padded", " bd50 ", "BDMV", "Film", "", "", "BD50", "5"},
      {"override unknown", "whatever", "BDMV", "Film", "", "", "WHATEVER", ""},
      {"pal dvd5", std::nullopt, "DVD", "Film PAL DVD5", "", "", "PAL DVD5", "10"},
      {"plain dvd", std::nullopt, "DVD", "Film", "", "", "NTSC DVD9", "7"},
      {"ntsc dvd5 from source", std::nullopt, "", "Film", "DVD5", "", "NTSC DVD5", "8"},
      {"pal dvd9", std::nullopt, "DVD", "Film PAL", "", "", "PAL DVD9", "9"},
      {"bd size in source", std::nullopt, "BDMV", "Film", "BD66", "", "BD66", "4"},
      {"bd100 before bd25", std::nullopt, "BDMV", "Film BD25 BD100", "", "", "BD100", "3"},
      {"custom bluray", std::nullopt, "BDMV", "Film 1080p", "BluRay", "", "CUSTOM", "1"},
      {"3d", std::nullopt, "BDMV", "Film BD50", "", "3D", "3D", "11"},
      {"web file", std::nullopt, "", "Film 1080p WEB-DL", "WEB", "", "", ""},
  };
  for (const Row& r : rows) {
    Meta m;
    m.TrackerSiteOverrides.TIK.DiscType = r.override_;
    m.DiscType = r.discType;
    m.ReleaseName = r.releaseName;
    m.Release.Source = r.source;
    m.Is3D = r.is3D;
    EXPECT_EQ(resolveTIKDiscType(m), r.label) << r.name;
    EXPECT_EQ(resolveUnit3DTIKTypeID(m), r.id) << r.name;
  }
}

// Several category rules branch on missing English audio, so the plain record has it; rows that
// need the other branch replace the list.
Meta Movie() {
  Meta m;
  m.ReleaseName = "Film 2020 1080p";
  m.AudioLanguages = {"English"};
  return m;
}
// The S01E01 in the name is what makes the record a series, as no category field is set.
Meta Series() {
  Meta m = Movie();
  m.ReleaseName = "Show S01E01 1080p";
  return m;
}

TEST(SiteCategoryIDsTest, SmallSites) {
  Meta fanres = Movie();
  // The edition holds a second word, so the rule must find "FanRes" inside the text. It applies to
  // movies and series alike.
  fanres.Edition = "FanRes Hybrid";
  Meta fanresTV = Series();
  fanresTV.Edition = "FanRes Hybrid";
  EXPECT_EQ(resolveUnit3DBLUCategoryID(fanres), "3");
  EXPECT_EQ(resolveUnit3DBLUCategoryID(fanresTV), "3");
  EXPECT_EQ(resolveUnit3DBLUCategoryID(Series()), "2");
  // Anime means different things per site: CBR moves only the series to "4" and leaves the movie
  // at "1", while IHD has one id for each.
  Meta animeTV = Series();
  animeTV.Anime = true;
  Meta animeMovie = Movie();
  animeMovie.Anime = true;
  EXPECT_EQ(resolveUnit3DCBRCategoryID(animeTV), "4");
  EXPECT_EQ(resolveUnit3DCBRCategoryID(animeMovie), "1");
  EXPECT_EQ(resolveUnit3DIHDCategoryID(animeTV), "3");
  EXPECT_EQ(resolveUnit3DIHDCategoryID(animeMovie), "4");
  EXPECT_EQ(resolveUnit3DIHDCategoryID(Series()), "2");

  Meta doc = Movie();
  // The TMDB data is optional and must be created before its fields are written.
  doc.ExternalMetadata.TMDB.emplace();
  doc.ExternalMetadata.TMDB->GenreIDs = "18, 99";
  Meta docTV = Series();
  docTV.ExternalMetadata.TMDB = doc.ExternalMetadata.TMDB;
  // The genre list changes the id in both categories: "66" against "70" for the movie and "2"
  // against "79" for the series. The blank after the comma checks that list entries are trimmed.
  EXPECT_EQ(resolveUnit3DR4ECategoryID(doc), "66");
  EXPECT_EQ(resolveUnit3DR4ECategoryID(docTV), "2");
  EXPECT_EQ(resolveUnit3DR4ECategoryID(Movie()), "70");
  EXPECT_EQ(resolveUnit3DR4ECategoryID(Series()), "79");

  // The subtitle tag is matched in any case and then split by kind: "9" for a pack, "7" for an
  // episode and "6" for a movie.
  Meta vostfrPack = Series();
  vostfrPack.Tag = "-VOSTFR";
  vostfrPack.TVPack = true;
  Meta subfrench = Movie();
  subfrench.Tag = "-SUBFRENCH";
  Meta vostfrEpisode = Series();
  vostfrEpisode.Tag = "-vostfr";
  EXPECT_EQ(resolveUnit3DTOSCategoryID(vostfrPack), "9");
  EXPECT_EQ(resolveUnit3DTOSCategoryID(subfrench), "6");
  EXPECT_EQ(resolveUnit3DTOSCategoryID(vostfrEpisode), "7");
  EXPECT_EQ(resolveUnit3DTOSCategoryID(Series()), "2");
  EXPECT_EQ(resolveUnit3DTOSCategoryID(Movie()), "1");
}

TEST(SiteCategoryIDsTest, LDU) {
  struct Row {
    const char* name;
    // Runs on a fresh Movie() or Series() for its row, so edits never add up across rows.
    std::function<void(Meta&)> edit;
    bool tv;
    std::string id;
  };
  // Several rows fix the order of the rules. An anime documentary series gives "9", not the
  // documentary's "40", so anime is tested earlier. A MAL id counts as anime without the flag. An
  // empty audio list counts as having no English. French audio alone gives "22", but with English
  // subtitles and "Dubbed" in the audio text it gives "27".
  const Row rows[] = {
      {"anime documentary series", [](Meta& m) { m.Anime = true; m.Release.Genre = "Documentary"; }, true, "9"},
      {"mal id movie", [](Meta& m) { m.ExternalIDs.MALID = 5; }, false, "8"},
      {"fan edit", [](Meta& m) { m.Edition = "FanEdit"; }, false, "12"},
      {"3d", [](Meta& m) { m.Is3D = "3D"; }, false, "21"},
      {"erotic english", [](Meta& m) { m.ExternalMetadata.TMDB.emplace(); m.ExternalMetadata.TMDB->Keywords = "erotic"; }, false, "6"},
      {"erotic no english", [](Meta& m) { m.AudioLanguages = {"French"}; m.ExternalMetadata.TMDB.emplace(); m.ExternalMetadata.TMDB->Keywords = "erotic"; }, false, "45"},
      {"documentary movie", [](Meta& m) { m.ExternalMetadata.IMDB.emplace(); m.ExternalMetadata.IMDB->Genres = "Documentary"; }, false, "17"},
      {"musical", [](Meta& m) { m.Release.Genre = "Musical"; }, false, "25"},
      {"no english movie", [](Meta& m) { m.AudioLanguages = {"French"}; }, false, "22"},
      {"french dubbed", [](Meta& m) { m.AudioLanguages = {"French"}; m.SubtitleLanguages = {"en"}; m.Audio = "French Dubbed"; }, false, "27"},
      {"plain movie", [](Meta&) {}, false, "1"},
      {"documentary tv", [](Meta& m) { m.Release.Genre = "documentary"; }, true, "40"},
      {"no english tv", [](Meta& m) { m.AudioLanguages = {}; }, true, "29"},
      {"season pack", [](Meta& m) { m.TVPack = true; }, true, "2"},
      {"dubbed episode", [](Meta& m) { m.AudioLanguages = {"German"}; m.SubtitleLanguages = {"English"}; m.Audio = "DUBBED"; }, true, "31"},
      {"plain episode", [](Meta&) {}, true, "41"},
  };
  for (const Row& r : rows) {
    Meta m = r.tv ? Series() : Movie();
    r.edit(m);
    EXPECT_EQ(resolveUnit3DLDUCategoryID(m), r.id) << r.name;
  }
}

TEST(SiteCategoryIDsTest, TIK) {
  // Takes the record by value, so the caller's copy stays as it was.
  auto withTMDB = [](Meta m, std::string language, std::vector<std::string> countries = {}) {
    m.ExternalMetadata.TMDB.emplace();
    m.ExternalMetadata.TMDB->OriginalLanguage = std::move(language);
    m.ExternalMetadata.TMDB->OriginCountry = std::move(countries);
    return m;
  };
  Meta korean = withTMDB(Movie(), "ko");
  EXPECT_EQ(resolveUnit3DTIKCategoryID(korean), "3");
  // The same record falls through to the Asian id "6" once the override denies "foreign", which
  // shows that foreign is tested ahead of Asian and that an override of false beats the language.
  korean.TrackerSiteOverrides.TIK.Foreign = false;
  EXPECT_EQ(resolveUnit3DTIKCategoryID(korean), "6");
  Meta opera = withTMDB(Movie(), "en");
  opera.Release.Genre = "Opera";
  EXPECT_EQ(resolveUnit3DTIKCategoryID(opera), "5");
  EXPECT_EQ(resolveUnit3DTIKCategoryID(withTMDB(Series(), "ja")), "4");
  // A country is enough to make a movie Asian, padded and in lower case. The series with "JP"
  // stays at the plain "2".
  Meta hk = withTMDB(Movie(), "en", {" hk "});
  EXPECT_EQ(resolveUnit3DTIKCategoryID(hk), "6");
  EXPECT_EQ(resolveUnit3DTIKCategoryID(withTMDB(Series(), "en", {"JP"})), "2");
  // Without TMDB data the audio languages decide, and a list without English makes the movie
  // foreign.
  Meta noEnglish = Movie();
  noEnglish.AudioLanguages = {"German"};
  EXPECT_EQ(resolveUnit3DTIKCategoryID(noEnglish), "3");
  Meta asianOverride = Movie();
  asianOverride.TrackerSiteOverrides.TIK.Asian = true;
  EXPECT_EQ(resolveUnit3DTIKCategoryID(asianOverride), "6");
  EXPECT_EQ(resolveUnit3DTIKCategoryID(Movie()), "1");
}

TEST(SiteCategoryIDsTest, LanguageAndAdultTests) {
  EXPECT_TRUE(hasEnglishLanguage({"French", " EN-us "}));
  // A region after a hyphen is accepted, but one in brackets is not, so "English (US)" does not
  // count as English.
  EXPECT_FALSE(hasEnglishLanguage({"English (US)", "fr"}));
  EXPECT_FALSE(hasAdultToken("  "));
  EXPECT_TRUE(hasAdultToken("Drama, HENTAI"));
  EXPECT_FALSE(hasAdultToken("drama,comedy"));
}

TEST(SiteResolutionIDsTest, Tables) {
  // The last three entries probe the fallback: no resolution, one that no table has, and an
  // upper-case spelling. A field value is matched by exact case, so "1080P" gets the fallback id,
  // "11" for UTP and "10" elsewhere.
  const std::vector<std::string> res{"8640p", "4320p", "2160p", "1440p", "1080p", "1080i", "720p",
                                     "576p",  "576i",  "540p",  "480p",  "480i",  "",      "900p", "1080P"};
  struct Row {
    const char* site;
    std::vector<std::string> ids;
  };
  const Row rows[] = {
      {"A4K", {"10", "1", "2", "10", "10", "10", "10", "10", "10", "10", "10", "10", "10", "10", "10"}},
      {"BLU", {"10", "11", "1", "2", "2", "3", "5", "6", "7", "10", "8", "9", "10", "10", "10"}},
      {"EMUW", {"10", "1", "2", "10", "3", "4", "5", "6", "10", "7", "8", "10", "10", "10", "10"}},
      {"IHD", {"10", "1", "2", "3", "3", "4", "10", "10", "10", "10", "10", "10", "10", "10", "10"}},
      {"PT", {"10", "1", "2", "13", "3", "4", "5", "6", "7", "11", "8", "9", "10", "10", "10"}},
      {"RF", {"10", "1", "2", "10", "3", "4", "5", "6", "7", "10", "8", "9", "10", "10", "10"}},
      {"UTP", {"11", "1", "2", "11", "3", "4", "11", "11", "11", "11", "11", "11", "11", "11", "11"}},
  };
  for (const Row& row : rows) {
    auto resolvers = unit3DSiteResolvers(row.site);
    ASSERT_TRUE(resolvers.resolutionID) << row.site;
    for (size_t i = 0; i < res.size(); ++i) {
      EXPECT_EQ(resolvers.resolutionID(AtResolution(res[i])), row.ids[i]) << row.site << " " << res[i];
    }
  }
  // With the field empty the resolution is read from the name, and there upper case is accepted.
  Meta fromName;
  fromName.ReleaseName = "Film.2160P.WEB";
  EXPECT_EQ(resolveUnit3DUTPResolutionID(fromName), "2");
}

TEST(SiteResolversTest, WhichSlotsEachSiteFills) {
  struct Row {
    const char* site;
    bool type, resolution, category;
  };
  // The padded lower-case id must still find its site. An unlisted id and an empty one leave all
  // slots empty, which keeps the generic rules.
  const Row rows[] = {
      {" blu ", true, true, true}, {"CBR", false, false, true}, {"IHD", false, true, true},
      {"TIK", true, false, true},  {"TLZ", true, false, false}, {"LST", false, false, false},
      {"", false, false, false},
  };
  for (const Row& r : rows) {
    auto got = unit3DSiteResolvers(r.site);
    // A std::function converts to bool only explicitly, so the comparison needs the cast.
    EXPECT_EQ(static_cast<bool>(got.typeID), r.type) << r.site;
    EXPECT_EQ(static_cast<bool>(got.resolutionID), r.resolution) << r.site;
    EXPECT_EQ(static_cast<bool>(got.categoryID), r.category) << r.site;
  }
}

TEST(ReleaseFactsTest, TypeCategoryAndResolution) {
  struct Row {
    const char* name;
    std::function<void(Meta&)> edit;
    std::string type, category;
  };
  // The rows follow the sources of the type. A Type that is really a category word, such as
  // "movie", is passed over and Release.Type is used. The source is a late hint: "WEB" gives
  // WEBDL, or WEBRIP once an encoder is set. For the category, an explicit value beats the S01 in
  // the name.
  const Row rows[] = {
      {"explicit web-dl", [](Meta& m) { m.Type = "Web-DL"; }, "WEBDL", "MOVIE"},
      {"category word skipped", [](Meta& m) { m.Type = "movie"; m.Release.Type = "uhdtv"; }, "HDTV", "MOVIE"},
      {"name remux", [](Meta& m) { m.ReleaseName = "Film 1080p BluRay REMUX"; }, "REMUX", "MOVIE"},
      {"disc folder", [](Meta& m) { m.DiscType = "BDMV"; }, "DISC", "MOVIE"},
      {"bluray source", [](Meta& m) { m.Source = "BluRay"; }, "ENCODE", "MOVIE"},
      {"web source encoded", [](Meta& m) { m.Release.Source = "WEB"; m.VideoEncode = "x264"; }, "WEBRIP", "MOVIE"},
      {"web source", [](Meta& m) { m.Release.Source = "WEB"; }, "WEBDL", "MOVIE"},
      {"nothing", [](Meta&) {}, "", "MOVIE"},
      {"season in name", [](Meta& m) { m.ReleaseName = "Show s1"; }, "", "TV"},
      {"explicit category wins", [](Meta& m) { m.ReleaseName = "Show S01"; m.ExternalIDs.Category = "movie"; }, "", "MOVIE"},
      {"episode number", [](Meta& m) { m.Release.Episode = 3; }, "", "TV"},
  };
  for (const Row& r : rows) {
    // Starts blank, so the edit is the only evidence the rule can use.
    Meta m;
    r.edit(m);
    EXPECT_EQ(inferUnit3DType(m), r.type) << r.name;
    EXPECT_EQ(resolveUnit3DCategory(m), r.category) << r.name;
  }
  // Both tests trim their input and ignore case.
  EXPECT_TRUE(isSDResolution(" 576I "));
  EXPECT_FALSE(isSDResolution("720p"));
  EXPECT_TRUE(isDiscType(" hddvd"));
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
