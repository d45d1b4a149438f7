// The description pieces: each site's text comes out of a choice of options.
#include "trackers/impl/commonhttp/description.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "paths/release.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

// Each style names only the leading members, so the first four cases take the default text and
// only the last replaces it. A size of 0 leaves the size tags out altogether.
TEST(SignatureTest, StylesGiveEachSitesLine) {
  const std::string page(kProjectPageURL);
  const std::pair<SignatureStyle, std::string> cases[] = {
      {{kRightFrame, 1}, "[right][url=" + page + "][size=1]Uploaded by pomex[/size][/url][/right]"},
      {{kCenterFrame, 2}, "[center][url=" + page + "][size=2]Uploaded by pomex[/size][/url][/center]"},
      {{kAlignRightFrame, 0}, "[align=right][url=" + page + "]Uploaded by pomex[/url][/align]"},
      {{kNoFrame, 0}, "[url=" + page + "]Uploaded by pomex[/url]"},
      {{kAlignCenterFrame, 0, "Upload realizado via pomex"},
       "[align=center][url=" + page + "]Upload realizado via pomex[/url][/align]"},
  };
  for (const auto& [style, want] : cases) EXPECT_EQ(SignatureLine(style), want);
}

// Two inputs lose their signature and three come back untouched. The first keeps its newline and
// the second keeps the spaces on both sides, because the stripper removes the block and does not
// trim. The other three each break one condition: a centre frame, another owner, and a link that
// goes deeper than the project page.
TEST(SignatureTest, OwnSignatureGoesUnderEitherOwnerAndNothingElseDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Notes\n" + SignatureLine({kRightFrame, 1}), "Notes\n"},
      {"a [ALIGN=RIGHT]\n [URL=https://github.com/pomex-project/pomex]old\nline[/URL] [/ALIGN] b", "a  b"},
      {"[center][url=https://github.com/pomex-app/pomex]centred[/url][/center]",
       "[center][url=https://github.com/pomex-app/pomex]centred[/url][/center]"},
      {"[right][url=https://github.com/someone/pomex]x[/url][/right]",
       "[right][url=https://github.com/someone/pomex]x[/url][/right]"},
      {"[right][url=https://github.com/pomex-app/pomex/issues]x[/url][/right]",
       "[right][url=https://github.com/pomex-app/pomex/issues]x[/url][/right]"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(StripOwnSignature(in), want) << in;
}

TEST(SignatureTest, FixedFormsGoInOrderTrimmingAfterEach) {
  const std::string line = SignatureLine({kAlignRightFrame, 0});
  std::vector<std::string> forms;
  // Two frames times three bodies give six forms, the [align=right] ones first. The signature in
  // line is the third of them.
  for (BlockFrame frame : {kAlignRightFrame, kRightFrame})
    for (std::string body : {ProjectLink("pomex"), std::string("Created by pomex"), ProjectLink(kSignatureText)})
      forms.push_back(std::string(frame.open) + body + std::string(frame.close));
  // Trimming first gives "Body", two newlines and the signature. Removing the third form leaves
  // the newlines at the end, and the trim after that removal takes them off.
  EXPECT_EQ(StripFixedForms("  Body\n\n" + line + "\n", forms), "Body");
  // The forms go in list order, not text order: the first form takes the link at the end, then the
  // fifth takes "Created by pomex" at the start, and the trim after it drops the space before
  // "Body".
  EXPECT_EQ(
      StripFixedForms("[right]Created by pomex[/right] Body [align=right]" + ProjectLink("pomex") + "[/align]", forms),
      "Body");
  EXPECT_EQ(StripFixedForms(" \n ", forms), "");
}

// One text holds a linked web image with spaces inside its link, a bare one in capitals, a bare
// one with a local path, and a web image whose link is local.
TEST(ImageStripTest, LinkedThenBareAndTheWebOnlyVariant) {
  const std::string text =
      "a [url=https://host/full.png] [img=250]https://host/thumb.png[/img] [/url] b [IMG]https://host/x.png[/IMG] "
      "c [img]/local/y.png[/img] d [url=/page][img]https://host/z.png[/img][/url]";
  // The linked pass takes the first and last images together with their links, then the bare pass
  // takes the other two. The spaces around them stay, hence the doubled ones and the one at the
  // end.
  EXPECT_EQ(StripImages(text), "a  b  c  d ");
  // The address "/page" keeps the linked pass off the last image, but the bare pass still removes
  // the image itself, so an empty link is left behind. The local image stays.
  EXPECT_EQ(StripImages(text, {.web_addresses_only = true}),
            "a  b  c [img]/local/y.png[/img] d [url=/page]"
            "[/url]");
  // With the bare pass off, an image outside a link stays whatever its address, while both linked
  // ones go, the one under "/page" included.
  EXPECT_EQ(StripImages(text, {.bare = false}), "a  b [IMG]https://host/x.png[/IMG] c [img]/local/y.png[/img] d ");
}

// The text has four blank blocks, two centred and two not, so the centre-only choice must leave
// exactly the right and left ones.
TEST(ImageStripTest, EmptyBlocksCentreOnlyOrAnyAlignment) {
  const std::string text = "[center] \n[/center]x[align=center][/align]y[right] [/right]z[align=left][/align]";
  EXPECT_EQ(StripEmptyBlocks(text, EmptyBlocks::kCentre), "xy[right] [/right]z[align=left][/align]");
  EXPECT_EQ(StripEmptyBlocks(text, EmptyBlocks::kAnyAlignment), "xyz");
  EXPECT_EQ(StripEmptyBlocks("[center]kept[/center]", EmptyBlocks::kAnyAlignment), "[center]kept[/center]");
}

// Sets the five ids but no category, season or episode, so the series rule says film until a test
// adds a hint.
api::PreparedMetadata linkedRelease() {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 12345;
  m.ExternalIDs.TMDBID = 1399;
  m.ExternalIDs.TVDBID = 121361;
  m.ExternalIDs.TVmazeID = 82;
  m.ExternalIDs.MALID = 5114;
  return m;
}

TEST(DatabaseLinksTest, EachStyleGivesItsLines) {
  api::PreparedMetadata m = linkedRelease();
  // A film by default: no TVDB link, TMDB under "movie", IMDb from the id.
  EXPECT_EQ(ResolveDatabaseLinks(m).Joined(),
            "https://www.imdb.com/title/tt0012345\n"
            "https://www.themoviedb.org/movie/1399\n"
            "https://www.tvmaze.com/shows/82\n"
            "https://myanimelist.net/anime/5114");

  // This one hint does two jobs: it makes the release a series, which brings in the TVDB link,
  // and, trimmed and lower-cased, it becomes the "tv" in the TMDB address.
  m.ExternalIDs.Category = " TV ";
  DatabaseLinks series = ResolveDatabaseLinks(m, {.imdb_trailing_slash = true, .tvdb_series_tab = true});
  EXPECT_EQ(series.imdb, "https://www.imdb.com/title/tt0012345/");
  EXPECT_EQ(series.tmdb, "https://www.themoviedb.org/tv/1399");
  EXPECT_EQ(series.tvdb, "https://www.thetvdb.com/?id=121361&tab=series");

  // A site that names the kind itself and gives TVDB by its own rule.
  DatabaseLinks own = ResolveDatabaseLinks(m, {.category = "movie", .tv = true, .anime = false});
  // The category hint is still " TV " here, so "movie" shows that the style's kind goes before the
  // release's own.
  EXPECT_EQ(own.tmdb, "https://www.themoviedb.org/movie/1399");
  EXPECT_EQ(own.tvdb, "https://www.thetvdb.com/?id=121361");
  EXPECT_EQ(own.anime, "");
  // Five ids are set and only the anime link is switched off, which leaves IMDb, TMDB, TVDB and
  // TVmaze.
  EXPECT_EQ(own.Lines().size(), 4u);
}

TEST(DatabaseLinksTest, IMDbSourceChoices) {
  api::PreparedMetadata m = linkedRelease();
  m.ExternalMetadata.IMDB.emplace();
  // A record that is there but blank is what tells the first two choices apart: kRecordThenID
  // moves on to the id, kRecordWhenPresent stops at the blank.
  m.ExternalMetadata.IMDB->IMDbURL = "  ";
  const std::pair<IMDbLink, std::string> blankRecord[] = {
      {IMDbLink::kRecordThenID, "https://www.imdb.com/title/tt0012345"},
      {IMDbLink::kRecordWhenPresent, ""},
      {IMDbLink::kRecordOnly, ""},
      {IMDbLink::kIDOnly, "https://www.imdb.com/title/tt0012345"},
  };
  for (const auto& [source, want] : blankRecord)
    EXPECT_EQ(ResolveDatabaseLinks(m, {.imdb = source}).imdb, want) << static_cast<int>(source);
  // The record now names another title than the id does, so each result shows which source it came
  // from. The spaces check that the record's address is trimmed.
  m.ExternalMetadata.IMDB->IMDbURL = " https://www.imdb.com/title/tt7654321/ ";
  EXPECT_EQ(ResolveDatabaseLinks(m, {.imdb = IMDbLink::kRecordOnly}).imdb, "https://www.imdb.com/title/tt7654321/");
  EXPECT_EQ(ResolveDatabaseLinks(m, {.imdb = IMDbLink::kIDOnly}).imdb, "https://www.imdb.com/title/tt0012345");
  // Only the ids are cleared. The record still holds an address, so the empty result also shows
  // that kIDOnly does not fall back to it.
  m.ExternalIDs = {};
  EXPECT_EQ(ResolveDatabaseLinks(m, {.imdb = IMDbLink::kIDOnly}).Joined(), "");
  // Seven digits is a minimum width: 12345 is padded to 0012345, while a nine-digit id passes
  // through whole.
  EXPECT_EQ(IMDbTitleURL(123456789), "https://www.imdb.com/title/tt123456789");
}

TEST(DatabaseLinksTest, SeriesRule) {
  // The strings ids, report and parsed fill the three category hints in the order ExternalIDs,
  // DarodIrarCategory, Release. The hints come in both cases, and a movie hint in a later field
  // still beats "TV" in an earlier one.
  struct Case {
    const char* name;
    std::string ids, report, parsed;
    bool pack;
    int64_t season;
    bool want;
  };
  const Case cases[] = {
      {"tv id category", "TV", "", "", false, 0, true},
      {"movie hint wins over a season", "", "movie", "", false, 3, false},
      {"movie hint wins over a tv hint", "TV", "", "MOVIE", false, 0, false},
      {"season pack", "", "", "", true, 0, true},
      {"season number", "", "", "", false, 2, true},
      {"nothing", "", "", "", false, 0, false},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.ExternalIDs.Category = c.ids;
    m.DarodIrarCategory = c.report;
    m.Release.Category = c.parsed;
    m.TVPack = c.pack;
    m.SeasonInt = c.season;
    EXPECT_EQ(IsTVRelease(m), c.want) << c.name;
  }
}

struct ReportRelease {
  // Must stay declared before db: members are initialised in declaration order, and db's
  // initialiser calls dir.Join.
  testing::TempDir dir;
  std::string db = dir.Join("db.sqlite").string();
  api::PreparedMetadata meta;

  explicit ReportRelease(std::string discType) {
    meta.SourcePath = dir.Join("media/Release").string();
    meta.DiscType = std::move(discType);
  }
  // The file name must stay in step with writeSummary, which writes the summary for 00800.MPLS, in
  // capitals.
  void selectPlaylist() {
    meta.SelectedBDMVPlaylists.push_back({});
    meta.SelectedBDMVPlaylists[0].File = "00800.mpls";
  }
  // The folder comes from the same function and the "tmp" root beside the database, so the summary
  // lands where the reader looks. The ASSERT only leaves this helper on failure; the calling test
  // runs on.
  void writeSummary(std::string_view text) {
    auto folder = paths::ReleaseTempDir(dir.Join("tmp").string(), meta.SourcePath, meta);
    ASSERT_TRUE(folder);
    dir.WriteFile("tmp/" + folder->Base + "/BD_SUMMARY_00800.MPLS.txt", text);
  }
};

TEST(ReportTest, SummaryForDiscsReportOtherwiseAndTheVOBTextIsText) {
  ReportRelease dvd("DVD");
  // A file holding only white space counts as no report, so the VOB text is given, trimmed.
  dvd.meta.DarodIrarTextPath = dvd.dir.WriteFile("r/empty.txt", "  \n").string();
  dvd.meta.DVDVOBDarodIrarText = "\nVOB report\n";
  EXPECT_EQ(ReadBDinfoOrDarodIrar(dvd.db, dvd.meta), "VOB report");
  dvd.meta.DarodIrarTextPath = dvd.dir.WriteFile("r/main.txt", "main report").string();
  EXPECT_EQ(ReadBDinfoOrDarodIrar(dvd.db, dvd.meta), "main report");
  // Both texts are present at this point, so the rule alone decides, and the VOB report now wins
  // over the file.
  auto vobFirst = ReadReleaseReport(dvd.db, dvd.meta, {.dvd_vob_first = true});
  ASSERT_TRUE(vobFirst);
  EXPECT_EQ(vobFirst->kind, ReportKind::kDVDVOB);
  EXPECT_EQ(vobFirst->text, "VOB report");

  ReportRelease bd("bdmv");
  // This file lies in dvd's folder and has text, yet the next check expects "": by default a
  // Blu-ray without a summary does not go on to the report file.
  bd.meta.DarodIrarTextPath = dvd.meta.DarodIrarTextPath;
  EXPECT_EQ(ReadBDinfoOrDarodIrar(bd.db, bd.meta), "");  // no playlist selected
  bd.selectPlaylist();
  // A selected playlist whose summary was never written is a success with empty text, not an
  // error.
  auto missing = ReadBDInfo(bd.db, bd.meta);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "");
  auto fallback = ReadReleaseReport(bd.db, bd.meta, {.bdmv_falls_back = true});
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->kind, ReportKind::kDarodIrar);
  EXPECT_EQ(fallback->text, "main report");

  bd.writeSummary(" Disc Title: X \n");
  EXPECT_EQ(ReadBDinfoOrDarodIrar(bd.db, bd.meta), "Disc Title: X");
  EXPECT_EQ(ReadBDinfoOrDarodIrar("", bd.meta), "");  // no database: no summary looked for

  // The record and the summary file now differ, so the text shows the source: the record when the
  // rule asks for it, the file under the default rules.
  bd.meta.BDInfo = api::AnyMap::FromValue(json::Value{{"summary", " From the record "}});
  auto record = ReadReleaseReport(bd.db, bd.meta, {.bdinfo_record_first = true});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text, "From the record");
  EXPECT_EQ(ReadBDinfoOrDarodIrar(bd.db, bd.meta), "Disc Title: X");
}

TEST(ReportTest, AnUnreadableReportFailsOnlyAStrictRead) {
  ReportRelease film("");
  // A folder where the report file should be: it exists but cannot be read as one.
  film.meta.DarodIrarTextPath = film.dir.Join("r/folder.txt").string();
  // Writing a file below the path turns r/folder.txt itself into a folder.
  film.dir.WriteFile("r/folder.txt/inner", "x");
  film.meta.DVDVOBDarodIrarText = "vob";
  // The lenient read takes the unreadable path as empty and goes on to the VOB text. The strict
  // read below fails although that same text is at hand.
  auto lenient = ReadReleaseReport(film.db, film.meta);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->text, "vob");
  auto strict = ReadReleaseReport(film.db, film.meta, {.strict = true});
  ASSERT_FALSE(strict);
  const auto* read = errors::As<ReportReadError>(strict.error());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->kind(), ReportKind::kDarodIrar);

  film.meta.DarodIrarTextPath = film.dir.Join("r/absent.txt").string();
  // The VOB fallback is off because its text is still set and would otherwise fill the report,
  // hiding that a missing file gives an empty success even in a strict read.
  auto absent = ReadReleaseReport(film.db, film.meta, {.vob_fallback = false, .strict = true});
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->empty());
}

TEST(EpisodeHeaderTest, StylesAndLocalisedTexts) {
  EXPECT_EQ(EpisodeHeader(" Pilot ", " It begins. "),
            (std::vector<std::string>{"[center]Pilot[/center]", "[center]It begins.[/center]"}));
  // A blank title still gives an empty framed line by default; a blank overview, checked last,
  // drops the title line too.
  EXPECT_EQ(EpisodeHeader("", "It begins."),
            (std::vector<std::string>{"[center][/center]", "[center]It begins.[/center]"}));
  EXPECT_EQ(EpisodeHeader("", "It begins.", {.frame = kAlignCenterFrame, .title_when_blank = false}),
            (std::vector<std::string>{"[align=center]It begins.[/align]"}));
  EXPECT_EQ(EpisodeHeader("Pilot", "It begins.", {kNoFrame, "Title: ", "Overview: "}),
            (std::vector<std::string>{"Title: Pilot", "Overview: It begins."}));
  EXPECT_TRUE(EpisodeHeader("Pilot", "  ").empty());

  api::PreparedMetadata m;
  m.EpisodeTitle = " Pilot ";
  m.EpisodeOverview = "It begins.";
  m.ExternalMetadata.TMDB.emplace();
  api::TMDBLocalizedData local;
  // Only the overview has a localised text. With ptBR asked for, the blank localised title leaves
  // "Pilot" in place, so each text falls back on its own.
  local.EpisodeOverview = " Começa. ";
  m.ExternalMetadata.TMDB->Localized["pt-BR"] = local;
  EXPECT_EQ(EpisodeTexts(m), (std::pair<std::string, std::string>{"Pilot", "It begins."}));
  EXPECT_EQ(EpisodeTexts(m, true), (std::pair<std::string, std::string>{"Pilot", "Começa."}));
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
