/*
 * Checks, for a set of trackers, the exact release name that buildUnit3DName returns, along with
 * the language helpers and findZNTHReleaseGroupStart. The tests with many cases share one pattern:
 * start from a release name, set on the Meta the facts that matter, build the name through the
 * Name helper, and compare the whole string. Because the match is exact, a rule that moves a
 * blank, a hyphen or a letter's case shows up here. Rows where the name must stay unchanged matter
 * as much as the others, since they mark where a rule has to stop.
 */
#include "trackers/impl/unit3d/names.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/strings.h"
#include "trackers/impl/unit3d/meta_test.h"

namespace pomex::trackers::impl::unit3d {
namespace {

// Fills in just the name and the tag and leaves the other facts at their defaults, so a test's
// result hangs on what it sets itself. An empty tag says that the release has no known group.
Meta Named(std::string name, std::string tag = "") {
  Meta m;
  m.ReleaseName = std::move(name);
  m.Tag = std::move(tag);
  return m;
}

// Each call gets a fresh config in which the custom release tag is the one value set, so no
// setting carries over from one expectation to the next.
std::string Name(std::string_view tracker, const Meta& m, std::string customTag = "") {
  config::TrackerConfig cfg;
  cfg.TagForCustomRelease = std::move(customTag);
  return buildUnit3DName(tracker, m, cfg);
}

TEST(Unit3DNameTest, DispatchAndBaseName) {
  Meta noTag;
  // ReleaseName stays empty here, so the result has to come from ReleaseNameNoTag. The runs of
  // blanks shrink to one, and BLU adds no group placeholder.
  noTag.ReleaseNameNoTag = "Movie  2020   1080p BluRay x264";
  EXPECT_EQ(Name("BLU", noTag), "Movie 2020 1080p BluRay x264");
  Meta empty;
  // Languages are set although there is no name, so that a site which adds language words has
  // something to add. With nothing to attach them to, the result must still be empty, not a lone
  // marker or placeholder group.
  empty.AudioLanguages = {"Portuguese", "English"};
  for (const char* id : {"BLU", "OE", "ACM", "AITHER", "CBR", "LCD", "SAM", "DP", "ZNTH"}) EXPECT_EQ(Name(id, empty), "") << id;

  Meta m = Named("Movie 2020 1080p BluRay x264");
  // The tracker id is matched after trimming and without regard to case, so " oe " reaches the OE
  // rule, which gives a name without a tag the group "-NOGRP".
  EXPECT_EQ(Name(" oe ", m), "Movie 2020 1080p BluRay x264-NOGRP");
  EXPECT_EQ(Name("RF", m), "Movie 2020 1080p BluRay x264-NoGroup");
  // RF has its own spelling of the placeholder: a "-NOGRP" tag already in the name is replaced by
  // "-NoGroup", not followed by it.
  EXPECT_EQ(Name("RF", Named("Movie 2020 1080p WEB-DL H 264-NOGRP", "-NOGRP")), "Movie 2020 1080p WEB-DL H 264-NoGroup");
  EXPECT_EQ(Name("OE", Named("Movie 2020 1080p BluRay x264-GRP", "-GRP")), "Movie 2020 1080p BluRay x264-GRP");
  // The tag is empty but the name already ends in the placeholder, which must not be added a
  // second time.
  EXPECT_EQ(Name("OE", Named("Movie 2020 1080p BluRay x264-NOGRP", "")), "Movie 2020 1080p BluRay x264-NOGRP");
  // An unknown-group marker in front of the real tag goes away with its extra hyphens:
  // "x264--UNK--GRP" becomes "x264-GRP".
  EXPECT_EQ(Name("OE", Named("Movie 2020 x264--UNK--GRP", "-GRP")), "Movie 2020 x264-GRP");
}

TEST(LanguageOpsTest, CodesAndTags) {
  struct Row {
    const char* text;
    std::string code;
    bool english, found;
  };
  // Names, two- and three-letter codes and region tags lead to the same upper-case three-letter
  // code: "ger" and "de" both give DEU, and "pt-BR" drops its region to give POR. A remark in
  // brackets is ignored. "und", empty text and unknown words give an empty code with found false.
  const Row rows[] = {
      {"English", "ENG", true, true}, {"fre", "FRA", false, true}, {"ger", "DEU", false, true},
      {"de", "DEU", false, true},     {"pt-BR", "POR", false, true}, {"Japanese", "JPN", false, true},
      {"English (Forced)", "ENG", true, true}, {"und", "", false, false}, {"", "", false, false},
      {"Klingonese-ish", "", false, false},
  };
  for (const Row& r : rows) {
    LanguageCode c = languageCode(r.text);
    EXPECT_EQ(c.code, r.code) << r.text;
    EXPECT_EQ(c.english, r.english) << r.text;
    EXPECT_EQ(c.found, r.found) << r.text;
  }
  // The empty entry is skipped and German, the next one, decides the code. The bool is true for
  // German but false for English alone and for an empty list, so a caller can't take false to mean
  // that no code was found.
  EXPECT_EQ(firstAudioLanguageCode({"", "German", "English"}), (std::pair<std::string, bool>{"DEU", true}));
  EXPECT_EQ(firstAudioLanguageCode({"English"}), (std::pair<std::string, bool>{"ENG", false}));
  EXPECT_EQ(firstAudioLanguageCode({}), (std::pair<std::string, bool>{"", false}));
  EXPECT_TRUE(isEnglishLanguageToken("en"));
  EXPECT_FALSE(isEnglishLanguageToken("ja"));
  EXPECT_EQ(languageTagBase(*parseLanguageTag("Portuguese")), "pt");

  Meta m;
  m.ExternalMetadata.TMDB.emplace();
  m.ExternalMetadata.IMDB.emplace();
  // TMDB is present but holds no language, so the value falls through to IMDB and comes back
  // trimmed. Once TMDB has a language of its own, as set below, it wins over IMDB.
  m.ExternalMetadata.IMDB->OriginalLanguage = " ja ";
  EXPECT_EQ(resolveOriginalLanguage(m), "ja");
  m.ExternalMetadata.TMDB->OriginalLanguage = "ko";
  EXPECT_EQ(resolveOriginalLanguage(m), "ko");
}

TEST(LanguageOpsTest, FallbackLookupIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  // The vector gets its full size before the threads start and never grows, so each thread writes
  // to its own string without a lock. The index is captured by value because the loop goes on
  // changing it.
  std::vector<std::string> got(4);
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, i] { got[i] = languageCode("French (Canada) SDH").code; });
  }
  // The results may be read only after the joins, which order the writes before the reads. A
  // thread destroyed while still joinable would also end the program.
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "FRA");
}

TEST(DPULCXLDUNameTest, Cases) {
  // Holds the "Dual-Audio" marker that the DP rule rewrites. Rows that expect this same string
  // back check that the marker is left alone.
  const std::string dual = "Movie 2020 1080p BluRay Dual-Audio DTS-HD MA 5.1 x264-GRP";
  struct Row {
    const char* name;
    const char* tracker;
    std::string base;
    // ULCX drops "Hybrid" when the type is WEBDL, in any case, and either the edition says Hybrid
    // or WebDV is set. A WEBRIP keeps the word, and so does a name that ends in it.
    std::function<void(Meta&)> edit;
    std::string want;
  };
  // DP picks the marker by the number of audio languages: three turn "Dual-Audio" into "MULTi",
  // two keep it, and a single " english " becomes "ENGLISH". Languages are compared as text, so
  // "English" and "ENG" count as two. With no languages, or no marker in the name, nothing
  // changes.
  const Row rows[] = {
      {"dp multi", "DP", dual, [](Meta& m) { m.AudioLanguages = {"English", "French", "German"}; },
       "Movie 2020 1080p BluRay MULTi DTS-HD MA 5.1 x264-GRP"},
      {"dp dual", "DP", dual, [](Meta& m) { m.AudioLanguages = {"English", "French"}; }, dual},
      {"dp single", "DP", dual, [](Meta& m) { m.AudioLanguages = {" english "}; },
       "Movie 2020 1080p BluRay ENGLISH DTS-HD MA 5.1 x264-GRP"},
      {"dp text compare", "DP", dual, [](Meta& m) { m.AudioLanguages = {"English", "ENG"}; }, dual},
      {"dp none", "DP", dual, [](Meta&) {}, dual},
      {"dp no marker", "DP", "Movie 2020 1080p BluRay x264-GRP", [](Meta& m) { m.AudioLanguages = {"a", "b", "c"}; },
       "Movie 2020 1080p BluRay x264-GRP"},
      {"ulcx hybrid", "ULCX", "Show 2021 S01 1080p Hybrid WEB-DL DDP5.1 H 264-GRP",
       [](Meta& m) { m.Type = "webdl"; m.Edition = "Hybrid"; }, "Show 2021 S01 1080p WEB-DL DDP5.1 H 264-GRP"},
      {"ulcx webdv", "ULCX", "Show 2021 S01 1080p Hybrid WEB-DL-GRP", [](Meta& m) { m.Type = "WEBDL"; m.WebDV = true; },
       "Show 2021 S01 1080p WEB-DL-GRP"},
      {"ulcx webrip", "ULCX", "Show 2021 1080p Hybrid WEBRip-GRP", [](Meta& m) { m.Type = "WEBRIP"; m.Edition = "Hybrid"; },
       "Show 2021 1080p Hybrid WEBRip-GRP"},
      {"ulcx trailing", "ULCX", "Show 2021 1080p WEB-DL Hybrid", [](Meta& m) { m.Type = "WEBDL"; m.Edition = "Hybrid"; },
       "Show 2021 1080p WEB-DL Hybrid"},
      {"ldu english", "LDU", "Movie 2020 1080p BluRay x264-GRP",
       [](Meta& m) { m.ExternalMetadata.TMDB.emplace(); m.ExternalMetadata.TMDB->OriginalLanguage = "en";
                     // English audio on an English original adds no tags at all, not even for the
                     // French subtitles.
                     m.AudioLanguages = {"English"}; m.SubtitleLanguages = {"French"}; },
       "Movie 2020 1080p BluRay x264-GRP"},
      {"ldu foreign audio", "LDU", "Movie 2020 1080p BluRay x264-GRP",
       [](Meta& m) { m.ExternalMetadata.TMDB.emplace(); m.ExternalMetadata.TMDB->OriginalLanguage = "en";
                     // French is listed first and differs from the English original, so the name
                     // gains [FRA], and the subtitles then add [Subs ENG].
                     m.AudioLanguages = {"French", "English"}; m.SubtitleLanguages = {"English"}; },
       "Movie 2020 1080p BluRay x264-GRP [FRA] [Subs ENG]"},
      {"ldu japanese original", "LDU", "Movie 2020 1080p BluRay x264-GRP",
       [](Meta& m) { m.ExternalMetadata.IMDB.emplace(); m.ExternalMetadata.IMDB->OriginalLanguage = "ja";
                     // The original language comes from IMDB because TMDB is not set. English
                     // audio is tagged here since the original is Japanese, and without subtitles
                     // there is no Subs part. In the row after this one "zzzz" has no code, so
                     // just the subtitle tag appears.
                     m.AudioLanguages = {"English"}; },
       "Movie 2020 1080p BluRay x264-GRP [ENG]"},
      {"ldu unknown original", "LDU", "Movie 2020 1080p BluRay x264-GRP",
       [](Meta& m) { m.AudioLanguages = {"zzzz"}; m.SubtitleLanguages = {"German"}; },
       "Movie 2020 1080p BluRay x264-GRP [Subs DEU]"},
  };
  for (const Row& r : rows) {
    Meta m = Named(r.base);
    // The edit is called for every row, so a row without facts still needs an empty lambda:
    // calling an empty std::function throws.
    r.edit(m);
    EXPECT_EQ(Name(r.tracker, m), r.want) << r.name;
  }
}

TEST(ZNTHNameTest, EpisodeTitles) {
  // The season number is what marks the Meta as an episode. The title gives the words to remove,
  // and the resolution gives the place in the name that they must lead up to.
  auto tv = [](std::string name, std::string title, std::string resolution) {
    Meta m = Named(std::move(name));
    m.SeasonInt = 1;
    m.EpisodeTitle = std::move(title);
    m.Release.Resolution = std::move(resolution);
    return Name("ZNTH", m);
  };
  EXPECT_EQ(tv("Show 2021 S01E02 The Long Night 1080p WEB-DL DDP5.1 H 264-GRP", "The Long Night", "1080p"),
            "Show 2021 S01E02 1080p WEB-DL DDP5.1 H 264-GRP");
  // The stored title has a colon that the name lacks, yet the words still match, so punctuation
  // doesn't count in the comparison.
  EXPECT_EQ(tv("Show S01E01 Chapter One The End 720p HDTV x264-GRP", "Chapter One: The End", "720p"),
            "Show S01E01 720p HDTV x264-GRP");
  // "Again" stands between the title and the resolution, so "The End" may be just part of a longer
  // title and the name stays whole.
  EXPECT_EQ(tv("Show S01E01 The End Again 720p HDTV-GRP", "The End", "720p"), "Show S01E01 The End Again 720p HDTV-GRP");
  EXPECT_EQ(tv("Show S01E01 Pilot 720p-GRP", "", "720p"), "Show S01E01 Pilot 720p-GRP");
  // The resolution is found without regard to case and keeps the spelling it has in the name. In
  // the next line "x1080p" isn't the resolution as a word of its own, so nothing is removed.
  EXPECT_EQ(tv("Show S01E01 Pilot 1080P WEB-GRP", "Pilot", "1080p"), "Show S01E01 1080P WEB-GRP");
  EXPECT_EQ(tv("Show S01E01 Pilot x1080p WEB-GRP", "Pilot", "1080p"), "Show S01E01 Pilot x1080p WEB-GRP");
  // A movie never loses a title.
  Meta movie = Named("Movie Pilot 1080p-GRP");
  // The title stands right before the resolution, as in the episode cases. The missing season
  // number is the one thing that keeps it in the name.
  movie.EpisodeTitle = "Pilot";
  movie.Release.Resolution = "1080p";
  EXPECT_EQ(Name("ZNTH", movie), "Movie Pilot 1080p-GRP");
}

TEST(ZNTHNameTest, MovieYears) {
  // A parsed year of 0 and an empty imdb value both stand for an unknown year, and in either case
  // the name must stay as it is.
  auto movie = [](std::string name, int64_t parsed, std::optional<int64_t> imdb, std::string resolution = "1080p",
                  std::string group = "GRP") {
    Meta m = Named(std::move(name));
    m.Release.Year = parsed;
    m.Release.Resolution = std::move(resolution);
    m.Release.Group = std::move(group);
    // The IMDB record is created only when a year is given, so the nullopt case covers a missing
    // record and not one with an empty year.
    if (imdb) {
      m.ExternalMetadata.IMDB.emplace();
      m.ExternalMetadata.IMDB->Year = *imdb;
    }
    return Name("ZNTH", m);
  };
  EXPECT_EQ(movie("Movie 2019 1080p BluRay x264-GRP", 2019, 2020), "Movie 2020 1080p BluRay x264-GRP");
  // The year must match as a whole number: "20190" contains 2019 but is not touched, while the
  // brackets in the next case are no obstacle.
  EXPECT_EQ(movie("Movie 20190 1080p BluRay x264-GRP", 2019, 2020), "Movie 20190 1080p BluRay x264-GRP");
  EXPECT_EQ(movie("Movie (2019) 1080p", 2019, 2020), "Movie (2020) 1080p");
  // The year nearest before the resolution is the one replaced, so a 2019 that opens the title
  // survives.
  EXPECT_EQ(movie("2019 Movie 2019 1080p BluRay x264-GRP", 2019, 2020), "2019 Movie 2020 1080p BluRay x264-GRP");
  EXPECT_EQ(movie("Movie 2019 DVDRip x264-GRP", 2019, 2020, ""), "Movie 2020 DVDRip x264-GRP");
  // Without a resolution the release group bounds the search. The group is itself "2019" here and
  // must not be taken for the year.
  EXPECT_EQ(movie("Movie 2019 DVDRip x264-2019", 2019, 2020, "", "2019"), "Movie 2020 DVDRip x264-2019");
  EXPECT_EQ(movie("Movie 2019 1080p BluRay x264-GRP", 2019, 2019), "Movie 2019 1080p BluRay x264-GRP");
  EXPECT_EQ(movie("Movie 2019 1080p BluRay x264-GRP", 0, 2020), "Movie 2019 1080p BluRay x264-GRP");
  EXPECT_EQ(movie("Movie 2019 1080p BluRay x264-GRP", 2019, std::nullopt), "Movie 2019 1080p BluRay x264-GRP");
  // A year that comes after the resolution is not the release year's usual place, so it is left
  // alone.
  EXPECT_EQ(movie("Movie 1080p 2019 BluRay-GRP", 2019, 2020), "Movie 1080p 2019 BluRay-GRP");
  // Offset 11 is the hyphen: "Movie x264" fills 0 to 9 and a blank sits at 10. Blanks around the
  // hyphen and at the end are accepted, and the group's case is ignored.
  EXPECT_EQ(findZNTHReleaseGroupStart("Movie x264 - GRP  ", "grp"), 11u);
  EXPECT_FALSE(findZNTHReleaseGroupStart("Movie x264-GRP", "NoGroup"));
}

TEST(AitherNameTest, Cases) {
  struct Row {
    const char* name;
    std::string release;
    std::function<void(Meta&)> edit;
    std::string want;
  };
  // A foreign language goes in upper case before the resolution: "2010 1080p" becomes "2010 FRENCH
  // 1080p". English among the languages, or a BDMV disc in any case, prevents that. For a DVDRIP
  // the "NTSC" source drops out, "480p" goes in before "DVDRip", and x264 moves behind the audio.
  const Row rows[] = {
      {"french", "Film 2010 1080p BluRay DTS 5.1 x264-GRP", [](Meta& m) { m.Release.Language = {"FRENCH"}; m.Release.Resolution = "1080p"; },
       "Film 2010 FRENCH 1080p BluRay DTS 5.1 x264-GRP"},
      {"french and english", "Film 2010 1080p BluRay DTS 5.1 x264-GRP",
       [](Meta& m) { m.Release.Language = {"French", "English"}; m.Release.Resolution = "1080p"; },
       "Film 2010 1080p BluRay DTS 5.1 x264-GRP"},
      {"bdmv", "Film 2010 1080p BluRay AVC-GRP", [](Meta& m) { m.DiscType = "bdmv"; m.Release.Language = {"German"}; m.Release.Resolution = "1080p"; },
       "Film 2010 1080p BluRay AVC-GRP"},
      {"dvdrip", "Movie 1999 NTSC x264 DVDRip DD 2.0-GRP",
       [](Meta& m) { m.Type = "DVDRIP"; m.Source = "NTSC"; m.VideoEncode = "x264"; m.Audio = "DD 2.0"; m.Release.Resolution = "480p"; },
       "Movie 1999 480p DVDRip DD 2.0 x264-GRP"},
      {"dvd remux", "Film 2001 PAL DVD REMUX DD 5.1-GRP",
       [](Meta& m) { m.Type = "REMUX"; m.Source = "PAL DVD"; m.Release.Year = 2001; m.Release.Language = {"German"};
                     // The upper-case language and the resolution follow the year, and the video
                     // codec goes in before the audio: "2001 PAL DVD REMUX DD 5.1" becomes "2001
                     // GERMAN 576i PAL DVD REMUX MPEG-2 DD 5.1". The next row has no year to
                     // follow and stays unchanged.
                     m.Release.Resolution = "576i"; m.VideoCodec = "MPEG-2"; m.Audio = "DD 5.1"; },
       "Film 2001 GERMAN 576i PAL DVD REMUX MPEG-2 DD 5.1-GRP"},
      {"dvd remux no year", "Film PAL DVD REMUX DD 5.1-GRP",
       [](Meta& m) { m.Type = "REMUX"; m.Source = "PAL DVD"; m.Release.Language = {"German"}; },
       "Film PAL DVD REMUX DD 5.1-GRP"},
  };
  for (const Row& r : rows) {
    Meta m = Named(r.release);
    r.edit(m);
    EXPECT_EQ(Name("AITHER", m), r.want) << r.name;
  }
}

// The parser's dotted edition words reach the name sent as words; dots of channels and codecs stay.
TEST(Unit3DNameTest, DottedEditionWordsAreSpelledWithBlanks) {
  struct Row {
    const char* tracker;
    std::string release, edition, want;
  };
  const Row rows[] = {
      {"AITHER", "Harbour Lights 2019 Open.Matte 720p BluRay DD 5.1 x264-GRP", "Open.Matte",
       "Harbour Lights 2019 Open Matte 720p BluRay DD 5.1 x264-GRP"},
      {"BLU", "Harbour Lights 2019 Open.Matte 720p BluRay DD 5.1 H.264-GRP", "Open.Matte",
       "Harbour Lights 2019 Open Matte 720p BluRay DD 5.1 H.264-GRP"},
      {"OE", "Harbour Lights 2019 Fan.Edit 1080p BluRay DTS 5.1 x264", "Fan.Edit",
       "Harbour Lights 2019 Fan Edit 1080p BluRay DTS 5.1 x264-NOGRP"},
      {"CBR", "Harbour Lights 2019 Noir.Edition.Cut 1080p BluRay DD+ 5.1 x264-GRP", "Noir.Edition.Cut",
       "Harbour Lights 2019 Noir Edition Cut 1080p BluRay DDP5.1 x264-GRP"},
      // An edition the name does not hold, and one without a dot, change nothing.
      {"AITHER", "Harbour Lights 2019 720p BluRay DD 5.1 x264-GRP", "Open.Matte",
       "Harbour Lights 2019 720p BluRay DD 5.1 x264-GRP"},
      {"AITHER", "Harbour Lights 2019 Extended 720p BluRay DD 5.1 x264-GRP", "Extended",
       "Harbour Lights 2019 Extended 720p BluRay DD 5.1 x264-GRP"},
  };
  for (const Row& r : rows) {
    // The tag is taken from the name itself. The OE row has no group, so it gets an empty tag and
    // the placeholder "-NOGRP".
    Meta m = Named(r.release, strings::Contains(r.release, "-GRP") ? "-GRP" : "");
    // The edition tells which dots may turn into blanks, so "Open.Matte" changes while "H.264" and
    // "5.1" keep theirs.
    m.Edition = r.edition;
    EXPECT_EQ(Name(r.tracker, m), r.want) << r.tracker << " " << r.release;
  }
}

TEST(CBRNameTest, Cases) {
  // The emplace call replaces a TMDB record that is already there, so a row which also sets
  // RetrievedAKA has to call this first or lose that value.
  auto portugueseOriginal = [](Meta& m) {
    m.ExternalMetadata.TMDB.emplace();
    m.ExternalMetadata.TMDB->OriginalLanguage = "pt";
  };
  struct Row {
    const char* name;
    std::string release, tag, custom;
    std::function<void(Meta&)> edit;
    std::string want;
  };
  // The marker goes in before the group and needs Portuguese among the languages: two give DUAL,
  // three give MULTI, and French, English and Spanish give none. A "Dubbed" in the name gives way
  // to DUAL but stays when no languages are known. Audio is also closed up, so "DD+ 5.1" becomes
  // "DDP5.1".
  const Row rows[] = {
      {"dual", "Filme 2020 1080p WEB-DL DD+ 5.1 H.264-GRP", "-GRP", "",
       [&](Meta& m) { m.AudioLanguages = {"Portuguese", "English"}; portugueseOriginal(m); },
       "Filme 2020 1080p WEB-DL DDP5.1 H.264 DUAL-GRP"},
      {"multi", "Filme 2020 1080p WEB-DL AAC 2.0-GRP", "-GRP", "",
       [](Meta& m) { m.AudioLanguages = {"pt-BR", "English", "Spanish"}; }, "Filme 2020 1080p WEB-DL AAC2.0 MULTI-GRP"},
      {"no portuguese", "Filme 2020 1080p WEB-DL-GRP", "-GRP", "",
       [](Meta& m) { m.AudioLanguages = {"French", "English", "Spanish"}; }, "Filme 2020 1080p WEB-DL-GRP"},
      {"dubbed removed", "Filme 2020 1080p WEB-DL Dubbed DD+ 5.1 H.264-GRP", "-GRP", "",
       [](Meta& m) { m.AudioLanguages = {"Portuguese", "English"}; }, "Filme 2020 1080p WEB-DL DDP5.1 H.264 DUAL-GRP"},
      {"dubbed kept", "Filme 2020 1080p WEB-DL Dubbed-GRP", "-GRP", "", [](Meta&) {}, "Filme 2020 1080p WEB-DL Dubbed-GRP"},
      {"series year", "Serie (2019) S01E01 1080p WEB-DL AAC 2.0 H.264-GRP", "-GRP", "",
       [](Meta& m) { m.Release.Year = 2019; }, "Serie S01E01 1080p WEB-DL AAC2.0 H.264-GRP"},
      {"source group", "Filme 2020 1080p BluRay DTS 5.1 x264-MYTAG", "-MYTAG", "-MYTAG",
       [](Meta& m) { m.Release.Group = "MYTAG"; m.Filename = "Filme.2020.1080p.BluRay.DTS.5.1.x264-ORIG.DUAL-MYTAG.mkv";
                     // The release group equals the custom tag, so the source group ORIG has to
                     // come from the file name. The DUAL already in that file name must not lead
                     // to a second one.
                     m.AudioLanguages = {"Portuguese", "English"}; },
       "Filme 2020 1080p BluRay DTS 5.1 x264-ORIG DUAL-MYTAG"},
      {"no hyphen", "Filme 2020 1080p BluRay x264", "", "", [](Meta& m) { m.AudioLanguages = {"Portuguese", "English"}; },
       "Filme 2020 1080p BluRay x264 DUAL-NoGroup"},
      {"bdmv", "Filme 2020 1080p BluRay AVC-GRP", "-GRP", "",
       [](Meta& m) { m.DiscType = "BDMV"; m.AudioLanguages = {"Portuguese", "English"}; }, "Filme 2020 1080p BluRay AVC-GRP"},
      {"aka dropped", "Film AKA Other 2020 1080p-GRP", "-GRP", "",
       [](Meta& m) { m.ExternalMetadata.TMDB.emplace(); m.ExternalMetadata.TMDB->RetrievedAKA = "AKA Other"; },
       "Film 2020 1080p-GRP"},
      {"portuguese aka title", "Title AKA Titulo 2020 1080p-GRP", "-GRP", "",
       [&](Meta& m) { portugueseOriginal(m); m.ExternalMetadata.TMDB->RetrievedAKA = "AKA Titulo"; m.Release.Title = "Title"; },
       "Titulo 2020 1080p-GRP"},
  };
  // The last two rows differ by original language. Normally "AKA Other" is cut out, but with a
  // Portuguese original the other title takes over, so "Title AKA Titulo" becomes "Titulo".
  for (const Row& r : rows) {
    Meta m = Named(r.release, r.tag);
    r.edit(m);
    EXPECT_EQ(Name("CBR", m, r.custom), r.want) << r.name;
    // SAM and LCD are compared with each other and not with the CBR result, which holds them to
    // one shared set of rules.
    EXPECT_EQ(Name("sam", m, r.custom), Name("LCD", m, r.custom)) << r.name;
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
