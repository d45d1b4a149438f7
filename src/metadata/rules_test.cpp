// The service's pure rules: fingerprints, release info, name and tag overrides, report ids and
// the report reader.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "metadata/internal.h"
#include "metadata/metautil/logger_for_test.h"
#include "metadata/service.h"
#include "testing/temp_dir.h"

namespace pomex::metadata {
namespace {

// Checks the metadata functions mostly on values built in place, with small files in a temporary
// folder where a function reads the disk. Several tests loop over a table of cases and print the
// case's name or input on failure, so the failing row can be told apart. ASSERT guards a result
// before it is dereferenced, while EXPECT lets the remaining checks run. Some tests change one
// object step by step, so the order of their statements matters. No state is shared between tests.
api::FileMetadata rowFor(std::string path) {
  api::FileMetadata r;
  r.Path = std::move(path);
  return r;
}

// Paths compare byte for byte once cleaned: letter case makes another file.
TEST(FingerprintTest, Matches) {
  api::PreparedMetadata m;
  m.DiscType = "bdmv";
  m.SourceSize = 100;
  m.FileList = {"/r/b.mkv", "/r/a.mkv"};
  // The row describes the same source in other spellings: "/r//./" cleans to "/r", the disc type
  // differs in case and spaces, and the file list has another order and a "x/.." detour.
  api::FileMetadata row = rowFor("/r//./");
  row.DiscType = " BDMV ";
  row.FileList = {"/r/a.mkv", "/r/x/../b.mkv"};
  EXPECT_TRUE(metadataFingerprintMatches("/r", m, row));

  // Each case starts from the matching pair above and makes one change, so the expected result can
  // be put down to that change.
  struct Case {
    const char* name;
    std::function<void(api::PreparedMetadata&, api::FileMetadata&)> change;
    bool match;
  };
  const std::vector<Case> cases = {
      {"path in other case", [](auto&, auto& r) { r.Path = "/R"; }, false},
      {"backslashes", [](auto&, auto& r) { r.Path = "\\r\\"; }, true},
      {"stored size unknown", [](auto&, auto& r) { r.SourceSize = 0; }, true},
      {"size differs", [](auto&, auto& r) { r.SourceSize = 101; }, false},
      {"video differs",
       [](auto& mm, auto& r) {
         mm.VideoPath = "/r/a.mkv";
         r.VideoPath = "/r/A.mkv";
       },
       false},
      {"list shorter", [](auto&, auto& r) { r.FileList.pop_back(); }, false},
      {"list entry differs", [](auto&, auto& r) { r.FileList[0] = "/r/c.mkv"; }, false},
      {"list missing on one side", [](auto& mm, auto&) { mm.FileList.clear(); }, true},
      {"disc type differs", [](auto&, auto& r) { r.DiscType = "DVD"; }, false},
  };
  for (const auto& c : cases) {
    api::PreparedMetadata mm = m;
    api::FileMetadata r = row;
    // Set before the change runs, so the size cases can overwrite it with 0 or 101 while the
    // others compare equal sizes.
    r.SourceSize = 100;
    c.change(mm, r);
    EXPECT_EQ(metadataFingerprintMatches("/r", mm, r), c.match) << c.name;
  }
}

TEST(SelectionTest, CollapseRulesAndPreferredVideo) {
  testing::TempDir dir;
  // The three files are 2, 4 and 100 bytes long, so a choice by size can be told from a choice by
  // name.
  std::string folder = (dir.Path() / "Movie (2020)").string();
  std::string named = dir.WriteFile("Movie (2020)/Movie (2020).mkv", "aa").string();
  std::string extras = dir.WriteFile("Movie (2020)/Movie (2020) - Extras.mkv", "aaaa").string();
  std::string trailer = dir.WriteFile("Movie (2020)/Trailer.mkv", std::string(100, 'x')).string();
  api::PreparedMetadata m;
  m.Mode = "cli";
  m.FileList = {extras, named, trailer};
  m.VideoPath = extras;
  EXPECT_TRUE(shouldCollapseCLIFolderToVideo(folder, m));
  // The file named like its folder wins although it is the smallest and another file is the listed
  // video.
  EXPECT_EQ(preferredCLIFolderVideo(folder, m), named);
  // With the namesake gone, the listed video of 4 bytes still beats the trailer of 100.
  m.FileList = {extras, trailer};
  EXPECT_EQ(preferredCLIFolderVideo(folder, m), extras) << "the listed video itself";
  m.VideoPath = "/nowhere.mkv";
  EXPECT_EQ(preferredCLIFolderVideo(folder, m), trailer) << "else the largest";

  // Each of these conditions alone must stop the collapse: another mode, the keep-folder option, a
  // TV pack, a disc, or no video.
  for (auto change : std::vector<std::function<void(api::PreparedMetadata&)>>{
           [](auto& x) { x.Mode = "gui"; }, [](auto& x) { x.Options.KeepFolder = true; },
           [](auto& x) { x.TVPack = true; }, [](auto& x) { x.DiscType = "DVD"; }, [](auto& x) { x.VideoPath = ""; }}) {
    api::PreparedMetadata x = m;
    // m now points at a file that does not exist, so the real video is put back; otherwise the
    // refusal could come from that path instead of the change under test.
    x.VideoPath = extras;
    change(x);
    EXPECT_FALSE(shouldCollapseCLIFolderToVideo(folder, x));
  }

  api::PreparedMetadata daily;
  daily.DailyEpisodeDate = "2024-03-05";
  std::string d4 = dir.WriteFile("Show.2024.03.04.mkv", "x").string();
  std::string d5 = dir.WriteFile("Show.2024.03.05.mkv", "x").string();
  // The record's date has hyphens and the file names have dots, so the match must not depend on
  // the separator.
  EXPECT_EQ(seasonEpisodeMatchedVideoFile({d4, d5}, daily), d5);
}

TEST(SelectionTest, ScreenshotOverridesAndTrackerIDs) {
  api::ScreenshotOverrides o;
  o.ManualFrames = {0, 5, -1, 7};
  o.ComparisonPaths = {"a.png", " a.png ", "", "b.png"};
  o.ComparisonPrimaryIndex = 0;
  auto n = normalizeScreenshotOverrides(o);
  // Frames must be above zero: 0 and -1 are dropped, and the rest keep their order.
  EXPECT_EQ(n.ManualFrames, (std::vector<int64_t>{5, 7}));
  // " a.png " is the same path as "a.png" once trimmed, and the empty entry is dropped, which
  // leaves two of four. The next check shows that bare names gain a folder.
  ASSERT_EQ(n.ComparisonPaths.size(), 2u);
  EXPECT_TRUE(n.ComparisonPaths[0].ends_with("/a.png"));
  EXPECT_FALSE(n.ComparisonPrimaryIndex);
  o.ComparisonPaths = {"a.png", "A.PNG"};
  EXPECT_EQ(normalizeScreenshotOverrides(o).ComparisonPaths.size(), 2u) << "two files on this system";

  // A blank tracker name or a blank ID makes an entry useless; with both entries dropped there is
  // nothing left to return.
  EXPECT_FALSE(cloneTrackerIDs({{" ", "1"}, {"X", " "}}));
}

TEST(ReleaseInfoTest, TypesSourcesGroups) {
  struct Case {
    const char* name;
    const char* type;
    const char* source;
    const char* group;
  };
  // The names contain hyphens that do not start a group, as in WEB-DL and DTS-HD; the group must
  // still be the token after the last one.
  for (const auto& c : std::vector<Case>{
           {"Show.S01E01.1080p.WEB-DL.DDP5.1.H.264-GRP.mkv", "WEBDL", "Web", "GRP"},
           {"Show.S01E01.1080p.WEBRip.x264-GRP.mkv", "WEBRIP", "Web", "GRP"},
           {"Film.2010.1080p.BluRay.REMUX.AVC.DTS-HD.MA.5.1-GRP", "REMUX", "BluRay", "GRP"},
           {"Film.2010.720p.HDTV.x264-GRP.mkv", "ENCODE", "HDTV", "GRP"},
       }) {
    api::ReleaseInfo r = ParseReleaseInfo(std::string("/x/") + c.name);
    EXPECT_EQ(r.Type, c.type) << c.name;
    EXPECT_EQ(r.Source, c.source) << c.name;
    EXPECT_EQ(r.Group, c.group) << c.name;
  }
  // A path made only of separators has no name to parse and must equal a default record.
  EXPECT_EQ(ParseReleaseInfo("///"), api::ReleaseInfo{});
  // The trailing slash must not hide the file name before it.
  EXPECT_EQ(ParseReleaseInfo("/x/Show.S02E03.mkv/").Episode, 3);
  // With no group at the end, a leading tag in brackets serves as the group.
  EXPECT_EQ(ParseReleaseInfo("[SITE] Some Film 2010 1080p").Group, "SITE");
}

// The group is what a reader of scene names would say: the token after the last hyphen (past the
// year), or none; never the last word of a title, a language or a suffix added by a rename.
TEST(ReleaseInfoTest, GroupOnlyFromAGroupToken) {
  struct Case {
    const char* name;
    const char* group;
  };
  // The rows pair near misses: "x264.GRP" has no hyphen and gives none, while "x264-GRP" does. The
  // hyphen in "Spider-Man" belongs to the title before the year, a ".renamed" suffix voids the
  // group, and an added tag in brackets is cut off. The last row shows that a year is not
  // required.
  for (const auto& c : std::vector<Case>{
           {"The Quiet Orchard (1998) L'Été du Verger PAL DVD5", ""},
           {"Film.2019.1080p.BluRay.x264-REN.renamed", ""},
           {"Film (2019) Extended", ""},
           {"The Quiet Orchard", ""},
           {"Film.2019.1080p.BluRay.x264.GRP", ""},
           {"Spider-Man.2002.1080p.BluRay", ""},
           {"Film.2019.1080p.BluRay.x264-GRP", "GRP"},
           {"Film.2019.1080p.BluRay.x264-GRP.mkv", "GRP"},
           {"Film.2019.1080p.BluRay.x264-GRP[rartv]", "GRP"},
           {"The Quiet Orchard 1998 PAL DVD5-MENU", "MENU"},
           {"Game.Title.PS4-CODEX", "CODEX"},
       }) {
    EXPECT_EQ(ParseReleaseInfo(std::string("/x/") + c.name).Group, c.group) << c.name;
  }
}

TEST(NameOverridesTest, MergeAndApply) {
  api::ReleaseNameOverrides stored, req;
  stored.Tag = "GRP";
  req.NoTag = true;
  auto merged = mergeReleaseNameOverrides(stored, req);
  // Merging does not settle the conflict: the stored tag and the requested NoTag both survive, and
  // applying them decides.
  EXPECT_EQ(merged.Tag, "GRP");
  EXPECT_EQ(merged.NoTag, true);
  EXPECT_TRUE(hasReleaseNameOverrides(req));
  EXPECT_FALSE(hasReleaseNameOverrides({}));

  NamingRequest n;
  n.Tag = "-OLD";
  api::ReleaseNameOverrides o;
  o.Tag = "GRP";
  // The override is given without a hyphen and gains one, as tags carry it in names.
  EXPECT_EQ(applyReleaseNameOverrides(nullptr, n, o).Tag, "-GRP");
  // An override set to empty is not the same as none: it removes the old tag.
  o.Tag = "";
  EXPECT_EQ(applyReleaseNameOverrides(nullptr, n, o).Tag, "");
  o.Tag = "GRP";
  // NoTag wins over a tag given alongside it.
  o.NoTag = true;
  EXPECT_EQ(applyReleaseNameOverrides(nullptr, n, o).Tag, "");

  metautil::testing::RecordingLogger log;
  NamingRequest daily;
  daily.DailyDate = "2024-03-05";
  api::ReleaseNameOverrides se;
  // Asking for season and episode without giving an episode must not lose the date: daily naming
  // stays and a warning is logged. Once an episode is set below, daily naming ends.
  se.UseSeasonEpisode = true;
  EXPECT_TRUE(applyReleaseNameOverrides(&log, daily, se).DailyDateNaming);
  EXPECT_TRUE(log.Has(api::LogLevel::kWarn, "keeping daily-date naming"));
  se.Episode = "E05";
  EXPECT_FALSE(applyReleaseNameOverrides(nullptr, daily, se).DailyDateNaming);

  api::ReleaseNameOverrides audio;
  audio.DualAudio = true;
  // The marker is already there, so it must not be added a second time.
  EXPECT_EQ(applyAudioOverrides("DD+ 5.1 Dual Audio", audio), "DD+ 5.1 Dual Audio");
  audio.NoDual = true;
  // The hyphenated spelling stays in the text even with NoDual set; only the double space is
  // collapsed.
  EXPECT_EQ(applyAudioOverrides("DD+  5.1 Dual-Audio", audio), "DD+ 5.1 Dual-Audio");
  api::ReleaseNameOverrides dub;
  dub.NoDub = true;
  // The space after the removed word goes too, so the result does not start with a blank.
  EXPECT_EQ(applyAudioOverrides("Dubbed DD 2.0", dub), "DD 2.0");
}

class TagOverridesTest : public ::testing::Test {
 protected:
  // Reuses one file name, so a later write in the same test replaces the earlier content. The
  // folder is new for each test, as gtest builds a fresh fixture.
  std::string write(std::string_view content) { return dir.WriteFile("tags.json", content).string(); }
  testing::TempDir dir;
};

TEST_F(TagOverridesTest, NamesOverridesAndForms) {
  std::string path = write(R"({"GRP": {"in_name": "GRP", "type": " ENCODE ", "personalrelease": true},
                              "ABC": {"in_name": "abc", "source": "Web"}})");
  // Without a tag of its own, the file takes the entry whose in_name occurs in its name, and gets
  // both the "-GRP" tag and the trimmed override values.
  auto renamed = ApplyTagOverrides("/x/Film.GRP.mkv", "", path);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->Tag, "-GRP");
  ASSERT_TRUE(renamed->Override);
  EXPECT_EQ(renamed->Override->Type, "ENCODE");
  EXPECT_TRUE(renamed->Override->PersonalRelease);

  // Here the entry is found by the tag without its hyphen, as the file name does not contain
  // "abc".
  auto keyed = ApplyTagOverrides("/x/Film.mkv", "-ABC", path);
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->Override->Source, "Web");
  // Tag keys are compared with their letter case, so "-abc" does not find "ABC".
  auto caseDiffers = ApplyTagOverrides("/x/Film.mkv", "-abc", path);
  ASSERT_TRUE(caseDiffers);
  EXPECT_FALSE(caseDiffers->Override);

  struct Form {
    const char* value;
    bool ok;
    bool personal;
  };
  // The flag may be a JSON boolean, null or a string. Strings are trimmed and only "true" in any
  // case counts as true, so "yes" is accepted but false; a number is refused as an error.
  for (const auto& f : std::vector<Form>{{"\"TRUE\"", true, true},
                                         {"\" true \"", true, true},
                                         {"\"yes\"", true, false},
                                         {"false", true, false},
                                         {"null", true, false},
                                         {"1", false, false}}) {
    std::string p = write(std::string(R"({"GRP": {"personalrelease": )") + f.value + "}}");
    auto r = ApplyTagOverrides("/x", "-GRP", p);
    ASSERT_EQ(r.has_value(), f.ok) << f.value;
    if (r) {
      EXPECT_EQ(r->Override->PersonalRelease, f.personal) << f.value;
    } else {
      EXPECT_NE(r.error().Message().find("metadata: unmarshal tag overrides:"), std::string::npos);
    }
  }
  // A missing file means there are no overrides: the call succeeds and the tag passes through
  // unchanged.
  auto missing = ApplyTagOverrides("/x", "-GRP", (dir.Path() / "none.json").string());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Tag, "-GRP");
}

TEST(SeasonPackTest, MixedGroups) {
  auto pack = [](std::vector<std::string> files) {
    api::PreparedMetadata m;
    m.TVPack = true;
    m.FileList = std::move(files);
    return DetectSeasonPackGroupTags(m);
  };
  // Groups that differ only in letter case are one group, and in the next check the placeholder
  // "NoGroup" does not count as a second.
  EXPECT_FALSE(pack({"Show.S01E01.720p.WEB-GRP.mkv", "Show.S01E02.720p.WEB-grp.mkv"}).Mixed);
  EXPECT_FALSE(pack({"Show.S01E01.720p.WEB-GRP.mkv", "Show.S01E02.720p.WEB-NoGroup.mkv"}).Mixed);
  auto mixed = pack({"Show.S01E01.720p.WEB-BEE.mkv", "Show.S01E02.720p.WEB-ant.mkv"});
  EXPECT_TRUE(mixed.Mixed);
  // Sorted without regard to case: by byte value "BEE" would come before "ant". The spelling from
  // the file names is kept.
  EXPECT_EQ(mixed.Groups, (std::vector<std::string>{"ant", "BEE"}));
  EXPECT_EQ(mixed.Notice,
            "Season pack contains mixed group tags (ant, BEE); trackers with mixed-origin support will use Mixed.");
}

TEST(ReportIDsTest, ValuesAndReports) {
  // The pair is category and ID. A trailing slash or a title after the number must not disturb it,
  // and a bare number leaves the category empty.
  EXPECT_EQ(parseTMDBValue("movie/603"), (std::pair<std::string, int64_t>{"movie", 603}));
  EXPECT_EQ(parseTMDBValue("tv/1399/"), (std::pair<std::string, int64_t>{"tv", 1399}));
  EXPECT_EQ(parseTMDBValue("https://www.themoviedb.org/tv/1399-some-title"),
            (std::pair<std::string, int64_t>{"tv", 1399}));
  EXPECT_EQ(parseTMDBValue("603"), (std::pair<std::string, int64_t>{"", 603}));
  EXPECT_EQ(parseIMDBValue("https://www.imdb.com/title/tt0000604/?ref=x_1"), 604);
  // On the same kind of input the general parser gives the 1 of "x_1", not 604, so IMDb values
  // need the parser checked above.
  EXPECT_EQ(parseNumericID("tt0000604/?ref=x_1"), 1);
  // Twenty nines do not fit in 64 signed bits, whose maximum has 19 digits; the result is 0 and
  // not a clamped number.
  EXPECT_EQ(parseNumericID("99999999999999999999"), 0);

  testing::TempDir dir;
  // TVDB is blank here, so the ID must come from the second key: "series/812" gives 812.
  std::string js = dir.WriteFile("a.json", R"({"media":{"track":[{"@type":"General","extra":
      {"TMDB":"movie/603","IMDB":"tt0000604","TVDB":" ","TVDB2":"series/812"}}]}})")
                       .string();
  auto ids = loadDarodIrarIDs(js, "");
  // Two levels are checked: the call succeeded, and it found IDs.
  ASSERT_TRUE(ids && ids->has_value());
  EXPECT_EQ((*ids)->Category, "movie");
  EXPECT_EQ((*ids)->TMDBID, 603);
  EXPECT_EQ((*ids)->IMDBID, 604);
  EXPECT_EQ((*ids)->TVDBID, 812);

  // Valid JSON without IDs is not the end of the search; the text report is read next.
  std::string noExtra = dir.WriteFile("b.json", R"({"media":{"track":[{"@type":"General"}]}})").string();
  std::string text = dir.WriteFile("b.txt", "General\nIMDb      : tt0000604\n").string();
  auto fromText = loadDarodIrarIDs(noExtra, text);
  ASSERT_TRUE(fromText && fromText->has_value());
  EXPECT_EQ((*fromText)->IMDBID, 604);

  std::string broken = dir.WriteFile("c.json", "{").string();
  std::string plain = dir.WriteFile("c.txt", "General\n").string();
  // Broken JSON is forgiven when a text report can be read, even one without IDs: the call
  // succeeds with an empty value. Without the text, the last check expects an error.
  auto none = loadDarodIrarIDs(broken, plain);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(loadDarodIrarIDs(broken, ""));
}

TEST(ReportIDsTest, MismatchesWithTrackers) {
  testing::TempDir dir;
  auto svc = NewService(nullptr);
  api::PreparedMetadata m;
  m.DarodIrarJSONPath =
      dir.WriteFile("a.json", R"({"media":{"track":[{"@type":"General","extra":{"TMDB":"604"}}]}})").string();
  api::TrackerMetadata t0, t1;
  t1.TMDBID = 603;
  // t0 has no ID and t1 has 603, so the 604 from the report disagrees with the one tracker that
  // has an opinion. The mismatch field holds the report's ID, not the tracker's.
  m.TrackerData = {t0, t1};
  auto got = svc->ApplyDarodIrarIDs(Context::Background(), m);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->DarodIrarTMDBID, 604);
  EXPECT_EQ(got->MismatchedDarodIrarTMDBID, 604);
  // For a disc the report's IDs are not applied at all, though the same file is still named in the
  // record.
  m.DiscType = "DVD";
  auto disc = svc->ApplyDarodIrarIDs(Context::Background(), m);
  ASSERT_TRUE(disc);
  EXPECT_EQ(disc->DarodIrarTMDBID, 0);
}

TEST(ReportReaderTest, DVDFactsAndResolution) {
  struct Case {
    const char* tracks;
    const char* path;
    const char* text;
    const char* resolution;
    int64_t width;
    bool hfr;
  };
  // In turn: a plain interlaced size; a scan letter taken from the path because ScanType is
  // absent; 352x240 snapped up to 720x480, with 59.940 counted as high frame rate; and a width
  // found only in the text report.
  for (const auto& c : std::vector<Case>{
           {R"({"@type":"Video","Width":"720","Height":"480","ScanType":"Interlaced"})", "/d", "", "480i", 720, false},
           {R"({"@type":"Video","Width":"720","Height":"576"})", "/Film.576i.DVD", "", "576i", 720, false},
           {R"({"@type":"Video","Width":"352","Height":"240","ScanType":"Progressive","FrameRate":"59.940"})", "/d", "",
            "480p", 720, true},
           {R"({"@type":"Video","Height":"576"})", "/d", "Width : 720 pixels\n", "576p", 720, false},
       }) {
    api::PreparedMetadata m;
    m.DiscType = "dvd";
    m.SourcePath = c.path;
    // The General track comes first, so the video track has to be found by its type and not by its
    // position.
    m.DVDVOBDarodIrarJSON = std::string(R"({"media":{"track":[{"@type":"General"},)") + c.tracks + "]}}";
    m.DVDVOBDarodIrarText = c.text;
    auto d = extractDVDDarodIrar(m);
    EXPECT_EQ(d.Resolution, c.resolution) << c.tracks;
    EXPECT_EQ(d.Width, c.width) << c.tracks;
    EXPECT_EQ(d.HighFrameRate, c.hfr) << c.tracks;
  }
  api::PreparedMetadata none;
  none.DiscType = "DVD";
  // With no report at all, the frame rate still gets its default.
  EXPECT_EQ(extractDVDDarodIrar(none).FrameRate, "24.000");
  auto tracks = loadDarodIrarDocFromJSONPayload(R"({"media":{"track":[{"@type":"Video","Width":"1280","Height":"720",
                                                     "ScanType":"Interlaced"}]}})");
  ASSERT_TRUE(tracks);
  // 1280x720 with "i" has no entry, and neither has "1280i", so the label is "OTHER" and comes
  // back as "".
  EXPECT_EQ(resolutionFromDarodIrar(*tracks, "/x"), "");
  // 20000 is wider than the widest standard and snaps to 0, so no key fits. The next line shows
  // the release's own label rescuing the same size.
  EXPECT_EQ(snapAndMapResolution(20000, 1080, "p", "").Label, "OTHER");
  EXPECT_EQ(snapAndMapResolution(20000, 1080, "p", "1080p").Label, "1080p");
}

TEST(ReportReaderTest, LanguagesAndUniqueID) {
  auto tracks = loadDarodIrarDocFromJSONPayload(R"({"media":{"track":[
      {"@type":"General","UniqueID":"123"},
      {"@type":"Audio","Language":"en"},{"@type":"Audio","Language":"english"},
      {"@type":"Audio","Language":"de","Title":"Director's Commentary"},
      {"@type":"Text","Language":"fr"}]}})");
  ASSERT_TRUE(tracks);
  // "en" and "english" normalize to one entry, and German is absent because its only track is a
  // commentary.
  auto [audio, subs] = extractDarodIrarLanguages(*tracks);
  EXPECT_EQ(audio, std::vector<std::string>{"English"});
  EXPECT_EQ(subs, std::vector<std::string>{"French"});
  api::PreparedMetadata m;
  // One .mkv among other files is enough to require an ID, and its extension may be in upper case.
  m.FileList = {"a.mp4", "b.MKV"};
  EXPECT_EQ(validateDarodIrarUniqueID(*tracks, m), (std::pair<std::string, bool>{"123", true}));
  EXPECT_EQ(validateDarodIrarUniqueID({}, m), (std::pair<std::string, bool>{"", false}));
  // The same empty track list that failed above now passes, because a disc needs no ID.
  m.DiscType = "BDMV";
  EXPECT_EQ(validateDarodIrarUniqueID({}, m), (std::pair<std::string, bool>{"", true}));
  // A path that cannot be read is an error, while the blank path on the next line means no report
  // and gives an empty list.
  EXPECT_FALSE(loadDarodIrarDoc("/no/such.json"));
  EXPECT_TRUE(loadDarodIrarDoc(" ") && loadDarodIrarDoc(" ")->empty());
}

TEST(SafeWriteTest, RefusesPathsOutsideTheFolder) {
  testing::TempDir dir;
  std::string base = (dir.Path() / "work").string();
  std::filesystem::create_directories(base);
  EXPECT_TRUE(safeWriteFile(base, base + "/a.txt", "x"));
  // Masked to the permission bits and compared for equality, so the file must be readable and
  // writable by its owner and open to nobody else.
  EXPECT_EQ(std::filesystem::status(base + "/a.txt").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The text of this path begins with the base folder although it leads out of it, so comparing
  // prefixes without resolving ".." would accept it.
  auto out = safeWriteFile(base, base + "/../b.txt", "x");
  ASSERT_FALSE(out);
  // The message quotes the path as it was passed in, with the ".." still in it.
  EXPECT_EQ(out.error().Message(), "path traversal detected: " + base + "/../b.txt is not within " + base);
}

}  // namespace
}  // namespace pomex::metadata
