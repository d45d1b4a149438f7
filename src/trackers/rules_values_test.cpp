/*
 * Checks the value resolvers of the rules with small hand-built releases. Tables of cases hold a
 * setup function and the expected result, and a loop builds a release for each case and prints the
 * case name on a failure. The shorter tests build their releases inline. Much of the input has odd
 * case, outer blanks or competing sources, so that precedence and normalising show in the result.
 */
#include <gtest/gtest.h>

#include <functional>

#include "trackers/rules_internal.h"

namespace pomex::trackers {
namespace rules_values_test {

using MetaEdit = std::function<void(api::PreparedMetadata&)>;

// Builds a release with only the source path filled, then applies the edit. The path is set first
// because some edits read it to build file lists or recorded paths. A null edit leaves the release
// bare, and the check is needed because calling an empty std::function throws.
api::PreparedMetadata make(const MetaEdit& setup) {
  api::PreparedMetadata m;
  m.SourcePath = "/data/Release.2020.1080p-GRP";
  if (setup) setup(m);
  return m;
}

// Fills the category alone, so a blank one can show that an existing TMDB record without a
// category does not end the search.
api::TMDBMetadata tmdb(std::string category) {
  api::TMDBMetadata t;
  t.Category = std::move(category);
  return t;
}

struct CategoryCase {
  const char* name;
  MetaEdit setup;
  const char* want;
};

TEST(RuleValues, ResolveCategoryTakesTheFirstSourceThatBelongsToTheRelease) {
  // The cases roughly follow the order in which resolveCategory tries its sources, with a lower
  // source often set to a rival value to prove it loses.
  const CategoryCase cases[] = {
      {"external ids of this path", [](auto& m) {
         // Both ids and media report are filled with different answers; the ids win, and " TV "
         // comes back trimmed and lower-cased.
         m.ExternalIDs.SourcePath = m.SourcePath;
         m.ExternalIDs.Category = " TV ";
         m.DarodIrarCategory = "movie";
       }, "tv"},
      {"external ids of another path are ignored", [](auto& m) {
         // The ids say tv but belong to another path, so the answer drops through to the release
         // category.
         m.ExternalIDs.SourcePath = "/elsewhere";
         m.ExternalIDs.Category = "tv";
         m.Release.Category = "MOVIE";
       }, "movie"},
      {"external ids with a blank path count as the release's", [](auto& m) {
         // A path of blanks trims to empty, which sourceMatches accepts.
         m.ExternalIDs.SourcePath = "  ";
         m.ExternalIDs.Category = "tv";
       }, "tv"},
      {"source path compared ignoring case", [](auto& m) {
         m.ExternalIDs.SourcePath = "/DATA/release.2020.1080p-grp";
         m.ExternalIDs.Category = "tv";
       }, "tv"},
      {"media report category", [](auto& m) {
         // The media report stands above the parsed release category, so Movie beats TV.
         m.DarodIrarCategory = "Movie";
         m.Release.Category = "TV";
       }, "movie"},
      {"TMDB category", [](auto& m) { m.ExternalMetadata.TMDB = tmdb("tv"); }, "tv"},
      {"TVDB name means tv", [](auto& m) {
         // The TMDB record is there but blank, so the search goes on to TVDB, where the English
         // name alone is enough.
         m.ExternalMetadata.TMDB = tmdb("");
         m.ExternalMetadata.TVDB = api::TVDBMetadata{};
         m.ExternalMetadata.TVDB->NameEnglish = "Show";
       }, "tv"},
      {"TVDB with blank names says nothing", [](auto& m) {
         // A name of one blank counts as missing, so the record must not turn the parsed movie
         // into tv.
         m.ExternalMetadata.TVDB = api::TVDBMetadata{};
         m.ExternalMetadata.TVDB->Name = " ";
         m.Release.Category = "MOVIE";
       }, "movie"},
      {"TVmaze name means tv", [](auto& m) {
         m.ExternalMetadata.TVmaze = api::TVmazeMetadata{};
         m.ExternalMetadata.TVmaze->Name = "Show";
       }, "tv"},
      {"IMDb mini-series type", [](auto& m) {
         m.ExternalMetadata.IMDB = api::IMDBMetadata{};
         m.ExternalMetadata.IMDB->Type = "tvMiniSeries";
       }, "tv"},
      {"IMDb feature", [](auto& m) {
         m.ExternalMetadata.IMDB = api::IMDBMetadata{};
         m.ExternalMetadata.IMDB->Type = "Feature";
       }, "movie"},
      {"IMDb type of none of the words leaves it to the name", [](auto& m) {
         // "short" holds none of the tv or movie words, so the IMDb step gives no answer and the
         // release category is used.
         m.ExternalMetadata.IMDB = api::IMDBMetadata{};
         m.ExternalMetadata.IMDB->Type = "short";
         m.Release.Category = "TV";
       }, "tv"},
      {"external metadata of another source is skipped", [](auto& m) {
         // The recorded path guards the whole external block, so the TMDB tv is never read.
         m.ExternalMetadata.SourcePath = "/other";
         m.ExternalMetadata.TMDB = tmdb("tv");
         m.Release.Category = "MOVIE";
       }, "movie"},
      {"nothing at all", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveCategory(make(c.setup)), c.want) << c.name;
}

// For each value the first source is tried with a rival present and then the fallback. Types come
// back in upper case and resolutions in lower case, while groups keep their case.
TEST(RuleValues, TypeGroupAndResolution) {
  EXPECT_EQ(resolveType(make([](auto& m) { m.Type = " remux "; m.Release.Type = "ENCODE"; })), "REMUX");
  EXPECT_EQ(resolveType(make([](auto& m) { m.Release.Type = "web-dl"; })), "WEB-DL");
  EXPECT_EQ(resolveType(make(nullptr)), "");

  EXPECT_EQ(resolveGroup(make([](auto& m) { m.Release.Group = " Grp "; m.Tag = "-Other"; })), "Grp");
  EXPECT_EQ(resolveGroup(make([](auto& m) { m.Tag = " -GRP "; })), "GRP");
  // One hyphen is removed, not a run of them.
  EXPECT_EQ(resolveGroup(make([](auto& m) { m.Tag = "--x"; })), "-x");

  EXPECT_EQ(resolveResolution(make([](auto& m) { m.Release.Resolution = " 1080P "; })), "1080p");
  // The higher resolution wins although 1080p stands earlier in the name, and the capital P does
  // not matter.
  EXPECT_EQ(resolveResolution(make([](auto& m) { m.ReleaseName = "Show.1080p.remaster.2160P.x265"; })), "2160p");
  EXPECT_EQ(resolveResolution(make([](auto& m) { m.ReleaseName = "Show.SD.x264"; })), "");
  EXPECT_EQ(detectResolution("Film.720p.480p"), "720p");

  EXPECT_EQ(resolutionRank("480i"), 1);
  EXPECT_EQ(resolutionRank("720p"), 5);
  EXPECT_EQ(resolutionRank("8640p"), 11);
  EXPECT_EQ(resolutionRank("1080P"), 0);  // the table is lower case; callers lower-case first
  // A name outside the table gives 0, the same as a known name in the wrong case.
  EXPECT_EQ(resolutionRank("4k"), 0);
}

TEST(RuleValues, DiscTypesAndCodecs) {
  for (const char* yes : {"bdmv", "HDDVD", " DVD "}) EXPECT_TRUE(isDiscType(yes)) << yes;
  for (const char* no : {"Blu-ray", "", "ISO"}) EXPECT_FALSE(isDiscType(no)) << no;

  // VideoCodec outranks the parsed codecs, so the HEVC in the list must not be seen.
  EXPECT_FALSE(isHEVC(make([](auto& m) { m.VideoCodec = "AVC"; m.Release.Codec = {"HEVC"}; })));
  // With VideoCodec blank the whole list is searched, so a match in second place still counts.
  EXPECT_TRUE(isHEVC(make([](auto& m) { m.Release.Codec = {"x264", " h.265 "}; })));
  EXPECT_TRUE(isHEVC(make([](auto& m) { m.VideoCodec = " h.265"; })));
  // The comparison is with the codec names themselves, and the encoder name x265 is not one of
  // them.
  EXPECT_FALSE(isHEVC(make([](auto& m) { m.Release.Codec = {"x265"}; })));

  EXPECT_TRUE(hasTypeRequirement("ENCODE", {"remux", " encode "}));
  EXPECT_FALSE(hasTypeRequirement("", {"ENCODE"}));
  EXPECT_FALSE(hasTypeRequirement("ENCODE", {}));
}

TEST(RuleValues, SingleFileFolder) {
  // The file lies below the source path, so the source is a folder holding one file.
  EXPECT_TRUE(hasSingleFileFolder(make([](auto& m) { m.FileList = {m.SourcePath + "/a.mkv"}; })));
  EXPECT_FALSE(hasSingleFileFolder(make([](auto& m) {
    // Here the source is the file itself. The listed path differs only in case and outer blanks,
    // which must not make it look like a folder.
    m.SourcePath = "/data/a.mkv";
    m.FileList = {" /DATA/A.MKV "};
  })));
  EXPECT_FALSE(hasSingleFileFolder(make([](auto& m) {
    // Without the disc check this would pass as a folder with one file, since the stream path
    // differs from the source path.
    m.DiscType = "BDMV";
    m.FileList = {m.SourcePath + "/BDMV/STREAM/00000.m2ts"};
  })));
  EXPECT_FALSE(hasSingleFileFolder(make([](auto& m) { m.FileList = {"/a", "/b"}; })));
}

TEST(RuleValues, ReleaseTokensAreSubstringsOfTheJoinedTags) {
  EXPECT_TRUE(hasReleaseToken({"external subs"}, make([](auto& m) { m.ReleaseName = "Film 2020 External Subs"; })));
  // Dots in the name are not turned into blanks, so a token written with a blank does not match
  // it.
  EXPECT_FALSE(hasReleaseToken({"external subs"}, make([](auto& m) { m.ReleaseName = "Film.2020.External.Subs"; })));
  // The empty token is skipped and the search goes on to the next one.
  EXPECT_TRUE(hasReleaseToken({"", "hardsub"}, make([](auto& m) { m.Release.Other = {"HardSub"}; })));
  // The pieces are joined with blanks, so a token can span two of them.
  EXPECT_TRUE(hasReleaseToken({"extended hardcoded"}, make([](auto& m) {
    // The joined text is "x extended hardcoded", with the edition and the name side by side, so
    // the token matches across them.
    m.Release.Other = {"x"};
    m.Release.Edition = {"Extended"};
    m.ReleaseName = "Hardcoded";
  })));
  // If the empty token were not skipped, it would match this name and give true.
  EXPECT_FALSE(hasReleaseToken({""}, make([](auto& m) { m.ReleaseName = "Film"; })));
}

TEST(RuleValues, ListHelpers) {
  // Items are trimmed before the emptiness check, so the " " between the last two commas is
  // dropped like the empty item after a.
  EXPECT_EQ(splitCSV(" a,,b , ,"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(splitCSV("  ").empty());
  // Equality is judged after trimming and lower-casing, so the second English is a duplicate; the
  // order of first appearance stays.
  EXPECT_EQ(normalizeStrings({" English", "english", "", "FRENCH"}), (std::vector<std::string>{"english", "french"}));
  EXPECT_TRUE(containsAny({" Grp "}, {"other", "GRP"}));
  EXPECT_FALSE(containsAny({"GRP"}, {" ", "other"}));
  EXPECT_FALSE(containsAny({}, {"x"}));
}

// Covers where the words come from and whether the external ones belong to this release. TMDB
// keywords count like genres.
TEST(RuleValues, AdultContentIsAWholeGenreWord) {
  struct Case {
    const char* name;
    MetaEdit setup;
    bool want;
  };
  const Case cases[] = {
      {"parsed genre list", [](auto& m) { m.Release.Genre = "Drama, Adult"; }, true},
      {"two-word genre", [](auto& m) { m.Release.Genre = "Adult Animation"; }, true},
      {"a word containing one does not count", [](auto& m) { m.Release.Genre = "Adultery, Drama"; }, false},
      {"TMDB keywords of this release", [](auto& m) {
         m.ExternalMetadata.TMDB = api::TMDBMetadata{};
         m.ExternalMetadata.TMDB->Keywords = "softcore";
       }, true},
      {"TMDB keywords of another release", [](auto& m) {
         // Another recorded path shuts out the keyword that gave true in the case before.
         m.ExternalMetadata.SourcePath = "/data/Other";
         m.ExternalMetadata.TMDB = api::TMDBMetadata{};
         m.ExternalMetadata.TMDB->Keywords = "softcore";
       }, false},
      {"IMDb genres", [](auto& m) {
         // The extra "./" still names the same place. A plain text comparison would reject it and
         // lose the IMDb genres.
         m.ExternalMetadata.SourcePath = "/data/./Release.2020.1080p-GRP";
         m.ExternalMetadata.IMDB = api::IMDBMetadata{};
         m.ExternalMetadata.IMDB->Genres = "Hentai";
       }, true},
      {"none", [](auto& m) { m.Release.Genre = "Comedy"; }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAdultContent(make(c.setup)), c.want) << c.name;
}

TEST(RuleValues, OriginalLanguage) {
  auto m = make([](auto& m) {
    m.ExternalMetadata.TMDB = api::TMDBMetadata{};
    m.ExternalMetadata.TMDB->OriginalLanguage = "fr";
    m.ExternalMetadata.IMDB = api::IMDBMetadata{};
    m.ExternalMetadata.IMDB->OriginalLanguage = "de";
  });
  EXPECT_EQ(resolveOriginalLanguage(m), "french");
  // A blank TMDB language hands over to IMDb, so the answer moves from French to German.
  m.ExternalMetadata.TMDB->OriginalLanguage = " ";
  EXPECT_EQ(resolveOriginalLanguage(m), "german");
  // With TMDB blank and IMDb gone, the result is an empty string, which evaluateLanguageRule takes
  // as no original language.
  m.ExternalMetadata.IMDB.reset();
  EXPECT_EQ(resolveOriginalLanguage(m), "");
}

TEST(RuleValues, LanguageRules) {
  // Returns a setup for a film whose original language is French. The lists are captured by copy,
  // because the setup runs later, in the loop, when the arguments are gone.
  auto frenchFilm = [](std::vector<std::string> audio, std::vector<std::string> subs) {
    return [audio, subs](api::PreparedMetadata& m) {
      m.AudioLanguages = audio;
      m.SubtitleLanguages = subs;
      m.ExternalMetadata.TMDB = api::TMDBMetadata{};
      m.ExternalMetadata.TMDB->OriginalLanguage = "fr";
    };
  };
  // Starts from English as the wanted language and lets the edit set flags or replace the list, so
  // a case shows just what differs.
  auto rule = [](auto edit) {
    LanguageRule r;
    r.Languages = {"English"};
    edit(r);
    return std::optional<LanguageRule>(r);
  };
  struct Case {
    const char* name;
    std::optional<LanguageRule> rule;
    MetaEdit setup;
    bool satisfied;
    const char* reason;
  };
  // The failing cases pin the exact reason, as the branches differ mainly in that text. French
  // audio with German subtitles fails in two ways: with AllowOriginal the subtitles are demanded,
  // without it the message asks for audio or subtitles.
  const Case cases[] = {
      {"absent rule", std::nullopt, nullptr, true, ""},
      {"audio or subs: english subs are enough",
       rule([](auto& r) { r.RequireAudio = r.RequireSubs = true; }), frenchFilm({"French"}, {"English"}), true, ""},
      {"both: subs alone fail", rule([](auto& r) { r.RequireBoth = true; }), frenchFilm({"French"}, {"English"}), false,
       "requires audio and subtitles in english"},
      {"audio with original allowed", rule([](auto& r) { r.RequireAudio = r.AllowOriginal = true; }),
       frenchFilm({"French"}, {}), true, ""},
      {"original audio still needs the subtitles",
       rule([](auto& r) { r.RequireAudio = r.RequireSubs = r.AllowOriginal = true; }), frenchFilm({"French"}, {"German"}),
       false, "requires subtitles in english with original audio"},
      {"audio only", rule([](auto& r) { r.RequireAudio = true; }), frenchFilm({"French"}, {"English"}), false,
       "requires audio in english"},
      {"subtitles only", rule([](auto& r) { r.RequireSubs = true; }), frenchFilm({"English"}, {"French"}), false,
       "requires subtitles in english"},
      {"audio or subs: neither", rule([](auto& r) { r.RequireAudio = r.RequireSubs = true; }),
       frenchFilm({"French"}, {"German"}), false, "requires audio or subtitles in english"},
      {"no language data", rule([](auto& r) { r.RequireSubs = true; }), frenchFilm({}, {}), false,
       "missing language data"},
      {"empty language list", rule([](auto& r) { r.Languages = {" "}; r.RequireBoth = true; }), frenchFilm({}, {}), true,
       ""},
      {"no requirement flag", rule([](auto&) {}), frenchFilm({"French"}, {}), true, ""},
      {"several wanted languages are listed normalised",
       rule([](auto& r) { r.Languages = {"English", " SPANISH", "english"}; r.RequireAudio = true; }),
       frenchFilm({"French"}, {}), false, "requires audio in english, spanish"},
      {"skipped for BDMV", rule([](auto& r) { r.RequireAudio = r.ApplyIfNonBDMV = true; }),
       [](auto& m) { m.DiscType = " bdmv "; }, true, ""},
      {"not skipped for DVD by the BDMV flag", rule([](auto& r) { r.RequireAudio = r.ApplyIfNonBDMV = true; }),
       [](auto& m) { m.DiscType = "DVD"; m.AudioLanguages = {"French"}; }, false, "requires audio in english"},
      {"skipped for DVD by the disc flag", rule([](auto& r) { r.RequireAudio = r.ApplyIfNonDisc = true; }),
       [](auto& m) { m.DiscType = "DVD"; }, true, ""},
  };
  for (const auto& c : cases) {
    LanguageVerdict v = evaluateLanguageRule(c.rule, make(c.setup));
    EXPECT_EQ(v.satisfied, c.satisfied) << c.name;
    // Passing cases must have an empty reason, so a leftover text on a satisfied verdict also
    // fails the test.
    EXPECT_EQ(v.reason, c.reason) << c.name;
  }
}

}  // namespace rules_values_test
}  // namespace pomex::trackers
