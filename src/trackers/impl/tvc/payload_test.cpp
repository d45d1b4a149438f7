/*
 * Checks each step of building a TVC upload on its own, from category and name to description and
 * validation, and then the whole through prepareUploadState. The single steps run on tables or on
 * the stock records film() and episode(), with tmdbOf giving access to the TMDB record. The state
 * tests need real files, so their fixture writes a media file and a torrent into a temporary
 * directory. No image repository is set up there, so the state of an otherwise good episode still
 * carries the reason that screenshots are missing.
 */
#include "trackers/impl/tvc/payload.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "testing/temp_dir.h"
#include "trackers/impl/tvc/test_records.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::tvc {
namespace {

using testrecords::episode;
using testrecords::film;
using testrecords::tmdbOf;

// The arguments stand in the order in which screenshotAddress prefers them: web link, image
// address, raw address.
api::ScreenshotImage shot(std::string web, std::string img, std::string raw = "") {
  api::ScreenshotImage s;
  s.WebURL = std::move(web);
  s.ImgURL = std::move(img);
  s.RawURL = std::move(raw);
  return s;
}

// Only the image address is set, on an approved host, so these pass the host check and just their
// number matters.
std::vector<api::ScreenshotImage> approvedShots(int n) {
  std::vector<api::ScreenshotImage> out;
  for (int i = 0; i < n; ++i)
    out.push_back(shot("", "https://img1.pixhost.to/images/1/" + std::to_string(i) + ".png"));
  return out;
}

// Follows the stages of resolveCategory: language, genre words, kind of release. The parsed genre
// matters only where TMDB's genres are blank or there is no record.
TEST(TVCCategoryTest, LanguageThenGenreThenKind) {
  struct Case {
    const char* name;
    bool hasTMDB;
    std::string language, tmdbGenres, parsedGenre;
    bool tv;
    std::string want;
  };
  // In the last row comedy stands earlier in the table but drama earlier in the text, which shows
  // that the order of the text decides.
  const Case cases[] = {
      {"french is foreign whatever the genres", true, "fr", "Drama, Comedy", "", false, "43"},
      {"english in any case searches genres", true, "EN", "Drama", "", false, "11"},
      {"irish", true, "ga", "Documentary", "", false, "5"},
      {"scottish gaelic", true, "gd", "Reality", "", true, "52"},
      {"welsh", true, "cy", "Kids", "", true, "32"},
      {"empty language", true, "", "Comedy", "", false, "29"},
      {"sci-fi and fantasy", true, "en", "Sci-Fi & Fantasy", "", true, "33"},
      {"parsed genre without TMDB", false, "", "", "News", true, "54"},
      {"blank TMDB genres fall back to the parsed genre", true, "en", "  ", "Sport", false, "42"},
      {"no genre word for an episode", true, "en", "Action & Adventure", "", true, "53"},
      {"no genre word for a film", true, "en", "Action & Adventure", "", false, "44"},
      {"the word foreign in the genres is not searched", false, "", "", "Foreign", false, "44"},
      {"the genre named first wins", true, "en", "Drama, Comedy", "", false, "11"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m = c.tv ? episode() : film();
    // Rows without TMDB leave the record alone, which is a different path from a record whose
    // genres are blank.
    if (c.hasTMDB) {
      tmdbOf(m).OriginalLanguage = c.language;
      tmdbOf(m).Genres = c.tmdbGenres;
    }
    m.Release.Genre = c.parsedGenre;
    EXPECT_EQ(resolveCategory(m), c.want) << c.name;
  }
}

// Starts as TV and turns into a film once one of the category texts says movie, though the season
// and episode stay set. The padded small letters also test trimming and case.
TEST(TVCCategoryTest, MovieCategoryWinsOverTVFacts) {
  api::PreparedMetadata m = episode();
  EXPECT_TRUE(isTVCategory(m));
  m.DarodIrarCategory = " movie ";
  EXPECT_TRUE(isMovieCategory(m));
  EXPECT_FALSE(isTVCategory(m));
  // The next records start from empty metadata, so a single fact speaks for TV each time.
  api::PreparedMetadata pack;
  pack.TVPack = true;
  EXPECT_TRUE(isTVCategory(pack)) << "a season pack is TV without any category";
  api::PreparedMetadata ep;
  ep.EpisodeInt = 1;
  EXPECT_TRUE(isTVCategory(ep));
  EXPECT_FALSE(isTVCategory(api::PreparedMetadata{}));
}

// Each case changes a stock record and expects the full name. The episode is Borgen S02E03 in
// HEVC, and the film is Some Film with a parsed year of 2019.
TEST(TVCNameTest, Names) {
  struct Case {
    const char* name;
    api::PreparedMetadata meta;
    std::string want;
  };
  std::vector<Case> cases;
  {
    api::PreparedMetadata m = episode();
    // The code is put in capitals before the lookup, so "dk" still finds DNK.
    tmdbOf(m).OriginCountry = {"dk"};
    cases.push_back({"danish episode", m, "Borgen S02E03 [1080p WEB-DL EVC HEVC] [DNK]"});
  }
  {
    api::PreparedMetadata m = film();
    // The parsed year is 2019, so the 2020 in the expected name can only come from TMDB.
    tmdbOf(m).Year = 2020;
    cases.push_back({"larger year", m, "Some Film (2020) [1080p ENCODE AVC]"});
  }
  cases.push_back({"no TMDB: parsed year, no tag", film(), "Some Film (2019) [1080p ENCODE AVC]"});
  {
    api::PreparedMetadata m = episode();
    // The pack mark alone picks the "Series" pattern, which has no place for an episode number.
    // The codec "VC-1" leaves "C-1" as its last three characters.
    m.TVPack = true;
    m.SeasonInt = 3;
    m.EpisodeInt = 0;
    m.Release.Year = 2021;
    m.Release.Resolution = "720p";
    m.Type = "HDTV";
    m.VideoCodec = "VC-1";
    cases.push_back({"season pack", m, "Borgen - Series 3 (2021) [720p HDTV C-1]"});
  }
  {
    api::PreparedMetadata m = episode();
    // With the numbers at 0 and no pack mark, the "tv" category set below is what keeps this on
    // the episode pattern.
    m.SeasonInt = 0;
    m.EpisodeInt = 0;
    m.Release.Category = "";
    m.TVPack = false;
    m.ExternalIDs.Category = "tv";
    cases.push_back({"season and episode 0 name as 1", m, "Borgen S01E01 [1080p WEB-DL EVC HEVC]"});
  }
  {
    api::PreparedMetadata m = film();
    // US and GB have no tag and are passed over, so the third origin supplies it once its blanks
    // are trimmed.
    tmdbOf(m).OriginCountry = {"US", "GB", " ie "};
    cases.push_back({"first listed country", m, "Some Film (2019) [1080p ENCODE AVC] [IRL]"});
  }
  {
    api::PreparedMetadata m = film();
    tmdbOf(m).OriginCountry = {"US", "GB"};
    cases.push_back({"british and american only", m, "Some Film (2019) [1080p ENCODE AVC]"});
  }
  {
    api::PreparedMetadata m = film();
    // A blank title brings in the trimmed release name. The codec is recognized as HEVC despite
    // its blanks and small letters.
    m.Release.Title = "  ";
    m.ReleaseName = " Some.Film.2019.1080p-GRP ";
    m.VideoCodec = " hevc ";
    cases.push_back({"release name as title", m, "Some.Film.2019.1080p-GRP (2019) [1080p ENCODE EVC HEVC]"});
  }
  for (const Case& c : cases) EXPECT_EQ(resolveName(c.meta), c.want) << c.name;
}

// Texts of up to three characters come back whole, longer ones lose their front. GB and US give ""
// because the table has no row for them.
TEST(TVCNameTest, VideoSuffixAndCountries) {
  EXPECT_EQ(videoSuffix("AVC"), "AVC");
  EXPECT_EQ(videoSuffix(" hevc "), "EVC");
  EXPECT_EQ(videoSuffix("VC-1"), "C-1");
  EXPECT_EQ(videoSuffix(""), "");
  EXPECT_EQ(countryTag("DE"), "GER");
  EXPECT_EQ(countryTag("PT"), "POR");
  EXPECT_EQ(countryTag("ES"), "SPA");
  EXPECT_EQ(countryTag("GB"), "");
  EXPECT_EQ(countryTag("US"), "");
}

// The resolution picks the name and the pack mark only adds the ending. "1080P" is in the table to
// show that case matters here.
TEST(TVCTypeTest, TypeNames) {
  struct Case {
    std::string resolution;
    bool pack;
    std::string want;
  };
  const Case cases[] = {
      {"720p", false, "HD720p"},   {"720p", true, "HD720p Pack"},   {"1080i", false, "HD1080p"},
      {"1080p", true, "HD1080p Pack"}, {"2160p", false, "SD"},     {"", true, "SD Pack"},
      {"576p", false, "SD"},       {"1080P", false, "SD"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.Release.Resolution = c.resolution;
    m.TVPack = c.pack;
    EXPECT_EQ(typeName(m), c.want) << c.resolution << " pack=" << c.pack;
  }
}

// Each row breaks at most one rule, so the reason returned belongs to the rule under test. The
// disc type and the type are matched without regard to case, and " remux " shows that blanks are
// trimmed.
TEST(TVCValidationTest, Reasons) {
  struct Case {
    const char* name;
    std::string resolution, discType, type;
    int64_t imageCount;
    std::vector<api::ScreenshotImage> shots;
    std::string want;
  };
  // The messages are written out and not taken from the constants in payload.h, so a changed
  // wording fails here.
  const std::string uhd = "TVC disallows UHD, disc, and remux uploads";
  const std::string host = "TVC screenshots must use an approved image host";
  // An image count of 0 or 1 still asks for two screenshots, and 6 asks for six, so five are too
  // few. The last row uses all three address fields and domains such as ibb.co, which pass only if
  // they are brought to the short names of the approved list.
  const Case cases[] = {
      {"2160p", "2160p", "", "WEBDL", 0, approvedShots(2), uhd},
      {"blu-ray disc", "1080p", "bdmv", "DISC", 0, approvedShots(2), uhd},
      {"remux", "1080p", "", " remux ", 0, approvedShots(2), uhd},
      {"DVD disc with approved screenshots", "576p", "DVD", "DISC", 0, approvedShots(2), ""},
      {"image_count 1 still wants two", "1080p", "", "WEBDL", 1, approvedShots(1), "TVC requires at least 2 screenshots"},
      {"image_count 6 with five", "1080p", "", "WEBDL", 6, approvedShots(5), "TVC requires at least 6 screenshots"},
      {"the web link decides the host", "1080p", "", "WEBDL", 0,
       {shot("https://imgur.com/a", "https://imgbox.com/b.png"), approvedShots(1)[0]}, host},
      {"a screenshot without address", "1080p", "", "WEBDL", 0, {shot("", ""), approvedShots(1)[0]}, host},
      {"every approved host", "1080p", "", "WEBDL", 0,
       {shot("https://ibb.co/x", ""), shot("", "https://images2.imgbox.com/a.png"),
        shot("", "", "https://www.imagebam.com/view/1"), shot("https://onlyimage.org/i/2", "")},
       ""},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.Release.Resolution = c.resolution;
    m.DiscType = c.discType;
    m.Type = c.type;
    config::TrackerConfig tc;
    tc.ImageCount = c.imageCount;
    DescriptionAssets assets;
    assets.Screenshots = c.shots;
    EXPECT_EQ(validateUpload(m, tc, assets), c.want) << c.name;
  }
}

// Compares the complete text, which fixes the order of the parts and the blank lines between them.
TEST(TVCDescriptionTest, AllPartsInOrder) {
  api::PreparedMetadata m = episode();
  m.ExternalIDs.TMDBID = 1234;
  m.ExternalIDs.IMDBID = 98765;
  m.ExternalIDs.TVDBID = 555;
  m.EpisodeTitle = " The Pilot ";
  // A blank overview on the episode makes TMDB's overview appear in its place.
  m.EpisodeOverview = "  ";
  tmdbOf(m).Logo = " https://image.tmdb.org/t/p/original/logo.png ";
  tmdbOf(m).Overview = "A Danish drama.";
  config::TrackerConfig tc;
  // Two of the three screenshots below are wanted, so the third must not show up. The second has
  // just a raw address, which serves as both link and image.
  tc.ImageCount = 2;
  DescriptionAssets assets;
  assets.Description = " [pre]notes[/pre] ";
  assets.Screenshots = {shot("https://pixhost.to/show/1", "https://img1.pixhost.to/t/1.png"),
                        shot("", "", "https://img1.pixhost.to/2.png"), approvedShots(1)[0]};
  // The logo keeps its width of 300 because the image count is smaller, and the IMDb id 98765 is
  // padded to seven digits.
  std::string want =
      "[center][img=300]https://image.tmdb.org/t/p/original/logo.png[/img][/center]\n\n"
      "[center][b]Episode Title:[/b] The Pilot[/center]\n\n"
      "[center]A Danish drama.[/center]\n\n"
      "[center][url=https://www.themoviedb.org/tv/1234]TMDB[/url] | "
      "[url=https://www.imdb.com/title/tt0098765]IMDb[/url] | "
      "[url=https://www.thetvdb.com/?id=555&tab=series]TVDB[/url][/center]\n\n"
      "[center][b]Screenshots[/b] "
      "[url=https://pixhost.to/show/1][img=350]https://img1.pixhost.to/t/1.png[/img][/url] "
      "[url=https://img1.pixhost.to/2.png][img=350]https://img1.pixhost.to/2.png[/img][/url][/center]\n\n"
      "[center][b]Notes / Extra Info[/b]\n[code]notes[/code][/center]";
  EXPECT_EQ(buildDescription(m, tc, assets), want);

  // A wider logo with a larger image_count, and no screenshot block when too few.
  tc.ImageCount = 400;
  std::string wide = buildDescription(m, tc, assets);
  EXPECT_TRUE(strings::HasPrefix(wide, "[center][img=400]")) << wide;
  EXPECT_FALSE(strings::Contains(wide, "Screenshots")) << wide;
}

// The film is given a TVDB id on purpose: that link depends on the kind of release, not on the id
// being known.
TEST(TVCDescriptionTest, FilmLinksAndEmptyParts) {
  api::PreparedMetadata m = film();
  m.ExternalIDs.TMDBID = 77;
  m.ExternalIDs.TVDBID = 9;
  EXPECT_EQ(externalLinks(m), "[url=https://www.themoviedb.org/movie/77]TMDB[/url]") << "no TVDB link for a film";
  m.EpisodeOverview = "Own overview";
  tmdbOf(m).Overview = "TMDB overview";
  // The record's own overview wins over TMDB's, and default assets add neither screenshots nor
  // notes.
  EXPECT_EQ(buildDescription(m, {}, {}),
            "[center]Own overview[/center]\n\n[center][url=https://www.themoviedb.org/movie/77]TMDB[/url][/center]");
  // With no part to show, the result is an empty text and not a lone separator.
  EXPECT_EQ(buildDescription(film(), {}, {}), "");
}

// The first screenshot has a web link but no image, so it is skipped though it counts toward the
// two wanted. The second has no web link, so its image address is used for the link as well, ahead
// of the raw one.
TEST(TVCDescriptionTest, ScreenshotBlock) {
  EXPECT_EQ(screenshotBlock(approvedShots(1), 2), "");
  EXPECT_EQ(screenshotBlock({shot("https://w/1", "", ""), shot("", "https://i/2", "https://r/2")}, 2),
            "[b]Screenshots[/b] [url=https://i/2][img=350]https://i/2[/img][/url]")
      << "a screenshot without an image is left out";
}

// Gives each test a request that gets past the key and torrent checks: an API key, an episode, a
// media file and a torrent made for the same file name.
class TVCStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    req.Tracker = "TVC";
    req.AppConfig.MainSettings.DBPath = dir.Join("db.sqlite").string();
    req.TrackerConfig.APIKey = "key";
    req.Meta = episode();
    req.Meta.SourcePath = dir.WriteFile("media/Borgen.S02E03.mkv", "x").string();
    req.Meta.TorrentPath =
        dir.WriteFile("in/b.torrent", testfakes::BuildTorrent("Borgen.S02E03.mkv", std::string(100, 'x')).bytes)
            .string();
  }
  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  UploadRequest req;
};

// Sets a distinct value for nearly every input, so that a field filled from the wrong source shows
// up.
TEST_F(TVCStateTest, FieldsOfAnEpisode) {
  // The ids are cleared first, so just those set here reach the form.
  req.Meta.ExternalIDs = {};
  req.Meta.ExternalIDs.TMDBID = 1234;
  req.Meta.ExternalIDs.IMDBID = 98765;
  req.Meta.ExternalIDs.TVDBID = 555;
  req.Meta.ExternalIDs.MALID = 7;
  req.Meta.StreamOptimized = 1;
  req.Meta.PersonalRelease = true;
  // The path is padded because it is trimmed before reading. The report's text goes into the form
  // unchanged, with its last line break.
  req.Meta.DarodIrarTextPath = " " + dir.WriteFile("media/report.txt", "General\nFormat : Matroska\n").string() + " ";
  tmdbOf(req.Meta).Keywords = " london, politics ";
  tmdbOf(req.Meta).Genres = "Drama";
  req.TrackerConfig.Anon = true;
  auto st = prepareUploadState(ctx, req);
  ASSERT_TRUE(st) << st.error().Message();
  // The whole map is compared, so a field added or dropped fails the test. The description is
  // taken from the result itself, since its text is tested elsewhere.
  std::map<std::string, std::string> want = {
      {"name", "Borgen S02E03 [1080p WEB-DL EVC HEVC]"},
      {"description", st->description},
      {"darodirar", "General\nFormat : Matroska\n"},
      {"bdinfo", ""},
      {"category_id", "11"},
      {"type", "HD1080p"},
      {"tmdb", "1234"},
      {"imdb", "98765"},
      {"mal", "7"},
      {"tvdb", "555"},
      {"season_number", "2"},
      {"episode_number", "3"},
      {"anonymous", "1"},
      {"stream", "1"},
      {"sd", "0"},
      {"keywords", "london, politics"},
      {"personal_release", "1"},
      {"igdb", "0"},
      {"internal", "0"},
      {"featured", "0"},
      {"free", "0"},
      {"doubleup", "0"},
      {"sticky", "0"},
  };
  EXPECT_EQ(st->fields, want);
  EXPECT_EQ(st->validationReason, "TVC requires at least 2 screenshots") << "no repository, no screenshots";
  // The torrent is named after the media file and not after the b.torrent of the request.
  EXPECT_EQ(std::filesystem::path(st->torrentPath).filename(), "Borgen.S02E03.mkv.torrent");
}

// Runs a film and then an episode with no usable numbers through the same request, to show which
// fields are left out and which are sent as 0.
TEST_F(TVCStateTest, FieldsOfAFilmAndOfSeasonZero) {
  req.Meta = film();
  req.Meta.SourcePath = dir.Join("media/Borgen.S02E03.mkv").string();
  req.Meta.TorrentPath = dir.Join("in/b.torrent").string();
  // "576i" starts with 576, which sets the sd flag, and matches none of the HD names, which gives
  // the type "SD".
  req.Meta.Release.Resolution = "576i";
  req.Meta.DarodIrarTextPath = dir.Join("missing.txt").string();
  auto st = prepareUploadState(ctx, req);
  ASSERT_TRUE(st) << st.error().Message();
  // The counts add up to 0 only if all three keys are absent; a value of "0" would not do.
  EXPECT_EQ(st->fields.count("tvdb") + st->fields.count("season_number") + st->fields.count("episode_number"), 0u);
  EXPECT_EQ(st->fields.at("tmdb"), "0");
  EXPECT_EQ(st->fields.at("imdb"), "0");
  EXPECT_EQ(st->fields.at("sd"), "1");
  EXPECT_EQ(st->fields.at("type"), "SD");
  EXPECT_EQ(st->fields.at("anonymous"), "0");
  EXPECT_EQ(st->fields.at("stream"), "0");
  EXPECT_EQ(st->fields.at("darodirar"), "") << "an unreadable report gives an empty field";
  EXPECT_EQ(st->fields.at("keywords"), "");
  EXPECT_EQ(st->fields.at("category_id"), "44");

  // The metadata is replaced as a whole, so the two paths of the fixture have to be set again.
  req.Meta = episode();
  req.Meta.SourcePath = dir.Join("media/Borgen.S02E03.mkv").string();
  req.Meta.TorrentPath = dir.Join("in/b.torrent").string();
  // Season 0 and episode -1 are both sent as "0", while the name raises them to S01E01.
  req.Meta.SeasonInt = 0;
  req.Meta.EpisodeInt = -1;
  st = prepareUploadState(ctx, req);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->fields.at("season_number"), "0");
  EXPECT_EQ(st->fields.at("episode_number"), "0");
  EXPECT_TRUE(strings::Contains(st->name, "S01E01")) << st->name;
}

// The user's answer replaces the name in the state and in the form, without its outer blanks,
// while the question still offers the resolved name.
TEST_F(TVCStateTest, NameOverrideAndQuestionnaire) {
  req.Meta.TrackerQuestionnaireAnswers["TVC"]["name_override"] = "  My Own Name  ";
  auto st = prepareUploadState(ctx, req);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->name, "My Own Name");
  EXPECT_EQ(st->fields.at("name"), "My Own Name");
  ASSERT_EQ(st->questionnaire.Fields.size(), 1u);
  EXPECT_EQ(st->questionnaire.Tracker, "TVC");
  const api::TrackerQuestionnaireField& f = st->questionnaire.Fields[0];
  EXPECT_EQ(f.Key, "name_override");
  EXPECT_EQ(f.Label, "Upload Name");
  EXPECT_EQ(f.Kind, "text");
  EXPECT_EQ(f.Value, "Borgen S02E03 [1080p WEB-DL EVC HEVC]") << "the questionnaire keeps the resolved name";
  EXPECT_TRUE(f.Required);

  // An answer made of blanks counts as none, so the resolved name returns.
  req.Meta.TrackerQuestionnaireAnswers["TVC"]["name_override"] = "   ";
  st = prepareUploadState(ctx, req);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->name, "Borgen S02E03 [1080p WEB-DL EVC HEVC]");
}

TEST_F(TVCStateTest, Failures) {
  req.TrackerConfig.APIKey = "  ";
  auto st = prepareUploadState(ctx, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "trackers: TVC missing api_key");

  // The key is put back first, because its check comes before the torrent's and would hide the
  // error wanted here.
  req.TrackerConfig.APIKey = "key";
  req.Meta.TorrentPath = dir.Join("in/none.torrent").string();
  st = prepareUploadState(ctx, req);
  ASSERT_FALSE(st);
  EXPECT_TRUE(errors::Is(st.error(), ErrTorrentFileNotFound)) << st.error().Message();
  // The prefix stands twice because prepareUploadState adds its own in front of the wrapped
  // message; the wrapping keeps the cause, so errors::Is still finds it.
  EXPECT_EQ(st.error().Message(), "trackers: trackers: torrent file not found");
}

}  // namespace
}  // namespace pomex::trackers::impl::tvc
