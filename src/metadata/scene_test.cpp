/*
 * Exercises scene detection at two levels: helpers that work on plain values, then the detector
 * against a local fake server. The SRRDB fixture supplies a temporary directory, the server, a
 * recording logger and a context, and SceneDetection adds a listed movie with details and an NFO.
 * A test changes the site's behaviour by registering a route again, then judges by the result, the
 * requests received and the files left on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "metadata/metautil/logger_for_test.h"
#include "metadata/srrdb.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;
using metautil::testing::RecordingLogger;
using testing::FakeResponse;
using testing::FakeServer;
using testing::RecordedRequest;

// The count is given apart from the releases so that a test can make the two disagree, for
// instance a count of 0 beside a listed item.
std::string searchAnswer(int64_t count, const std::vector<std::string>& releases, std::string_view hasNFO = "no",
                         std::string_view imdb = "") {
  std::string items;
  for (const std::string& r : releases) {
    if (!items.empty()) items += ",";
    items += Sprintf(R"({"release":%q,"imdbId":%q,"hasNFO":%q,"isForeign":"no","size":1})", r, imdb, hasNFO);
  }
  return Sprintf(R"({"resultsCount":%d,"results":[%s]})", count, items);
}

TEST(SceneLocalNames, ComeFromTheFolderAndTheMediaFile) {
  // The media name keeps extension and case while the file stem loses the extension. The ".mkv"
  // row shows a bare extension taken for a folder name.
  struct Case {
    std::string source, video;
    std::vector<std::string> folders, files;
    std::string media;
  } cases[] = {
      {"/r/Show.Name.S01E05.1080p.WEB.h264-GRP", "/r/Show.Name.S01E05.1080p.WEB.h264-GRP/show.name.s01e05.1080p.web.h264-grp.mkv",
       {"Show.Name.S01E05.1080p.WEB.h264-GRP"}, {"show.name.s01e05.1080p.web.h264-grp"},
       "show.name.s01e05.1080p.web.h264-grp.mkv"},
      {"/r/Film.2020-GRP.mkv", "/r/Film.2020-GRP.mkv", {}, {"Film.2020-GRP"}, "Film.2020-GRP.mkv"},
      {"/r/Film.2020-GRP.MKV", "", {}, {"Film.2020-GRP"}, "Film.2020-GRP.MKV"},
      {"/r/.mkv", "", {".mkv"}, {}, ""},
      {".", "", {}, {}, ""},
      {"", "", {}, {}, ""},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.SourcePath = c.source;
    m.VideoPath = c.video;
    sceneLocalNames n = sceneLocalCandidates(m);
    EXPECT_EQ(n.folders, c.folders) << c.source;
    EXPECT_EQ(n.files, c.files) << c.source;
    EXPECT_EQ(n.media, c.media) << c.source;
  }
  // The backslash counts as a separator on every platform, since the name comes from an archive
  // listing.
  EXPECT_EQ(archivedMediaName("Sample\\x-sample.mkv"), "x-sample.mkv");
  EXPECT_EQ(archivedMediaName("x.sfv"), std::nullopt);
}

TEST(SceneWordQuery, NeedsATVTitleAndASeason) {
  api::PreparedMetadata m;
  m.Release.Category = "TV";
  m.Release.Title = "  Show   Name ";
  m.Release.Season = 1;
  EXPECT_EQ(srrdbTVWordQuery(m), "Show Name S01");
  m.EpisodeInt = 5;
  EXPECT_EQ(srrdbTVWordQuery(m), "Show Name S01E05");
  // SeasonInt is unset, so no season is left, and the episode set above does not rescue the query.
  m.Release.Season = 0;
  EXPECT_EQ(srrdbTVWordQuery(m), "");
  m.Release.Season = 1;
  m.Release.Category = "MOVIE";
  EXPECT_EQ(srrdbTVWordQuery(m), "");
}

TEST(SceneSelection, NamesComeBeforeScoresAndScoresRuleOutContradictions) {
  api::PreparedMetadata m;
  m.Release.Resolution = "1080p";
  m.Release.Year = 2020;
  m.Release.Group = "GRP";
  // Folder and file names differ only in case, and the media name is empty because selection does
  // not read it.
  sceneLocalNames names{{"Film.2020.1080p.BluRay.x264-GRP"}, {"film.2020.1080p.bluray.x264-grp"}, ""};
  auto result = [](std::string release) {
    srrdbSearchResult r;
    r.Release = std::move(release);
    r.IsForeign = "no";
    return r;
  };
  // In the first case both results would score 9, and the earlier PROPER entry would win the tie.
  // Expecting the second one proves that a name match is tried before scoring. In the "no valid
  // candidate" case one result fails on resolution and the other on group.
  struct Case {
    const char* name;
    std::vector<std::string> releases;
    std::string want, via;  // want "" when nothing is picked
  } cases[] = {
      {"folder in other case before a better score",
       {"Film.2020.1080p.BluRay.x264.PROPER-GRP", "FILM.2020.1080P.BLURAY.X264-GRP"},
       "FILM.2020.1080P.BLURAY.X264-GRP", "folder"},
      {"scored: the other resolution is ruled out",
       {"Film.2020.720p.BluRay.x264-GRP", "Film.2020.1080p.WEB.x264-GRP"},
       "Film.2020.1080p.WEB.x264-GRP", "score"},
      {"scored: equal scores go to the first", {"Film.2020.1080p.A-GRP", "Film.2020.1080p.B-GRP"},
       "Film.2020.1080p.A-GRP", "score"},
      {"no valid candidate", {"Film.2020.2160p.BluRay.x265-GRP", "Film.2020.1080p.BluRay.x264-OTHER"}, "", ""},
      {"no candidates", {}, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<srrdbSearchResult> results;
    for (const std::string& r : c.releases) results.push_back(result(r));
    auto picked = selectSceneRelease(results, names, m);
    // For these cases nothing may be picked, so there is no pair to inspect.
    if (c.want.empty()) {
      EXPECT_FALSE(picked.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(picked) << c.name;
    EXPECT_EQ(picked->first.Release, c.want) << c.name;
    EXPECT_EQ(picked->second, c.via) << c.name;
  }
}

TEST(SceneIdsAndFilters, ReadIMDbIdsAndLanguages) {
  // Blanks, the tt prefix and leading zeros fall away; text without digits gives 0, the value for
  // "no id".
  EXPECT_EQ(parseSRRDBIMDbID(" tt0000123 "), 123);
  EXPECT_EQ(parseSRRDBIMDbID("456"), 456);
  EXPECT_EQ(parseSRRDBIMDbID("ttx"), 0);
  api::PreparedMetadata m;
  EXPECT_EQ(srrdbIMDBForeignFilterPath(m), "/foreign:no");
  // Blank entries and the different spellings of English leave the filter at "no". One other
  // language, as in the next list, turns it to "yes".
  m.Release.Language = {"", "ENG", " English "};
  EXPECT_EQ(srrdbIMDBForeignFilterPath(m), "/foreign:no");
  m.Release.Language = {"en", "de"};
  EXPECT_EQ(srrdbIMDBForeignFilterPath(m), "/foreign:yes");
}

TEST(SceneNFOText, GivesTheServiceAndTheFirstIdOfEachKind) {
  // Holds several competing lines on purpose. The amazon line must decide the service despite its
  // capitals and the blank before the colon, and the first of three IMDb links gives the id, with
  // 0133093 read as 133093.
  sceneNFOIDs ids = parseNFOExternalIDsText(
      "Release Info\r\nSource.....: Netflix\r\nSource: WEB\n SOURCE : amazon\n"
      "IMDb (https://www.imdb.com/title/tt0133093/),\nhttps://www.imdb.com/title/tt9999999/\n"
      "TMDB: https://www.themoviedb.org/movie/603-name\nHTTPS://www.imdb.com/title/tt1111111/\n");
  EXPECT_EQ(ids.Service, "AMZN");
  EXPECT_EQ(ids.ServiceLongName, "Amazon Prime");
  EXPECT_EQ(ids.IMDBID, 133093);
  EXPECT_EQ(ids.TMDBID, 603);
  EXPECT_EQ(ids.TVDBID, 0);
  // Text without links or a source line gives zero ids and an empty service, not an error.
  sceneNFOIDs none = parseNFOExternalIDsText("nothing here\n");
  EXPECT_EQ(none.IMDBID, 0);
  EXPECT_EQ(none.Service, "");
}

// Shared set-up for tests that talk to the fake server. The detector gets both of its addresses
// from that server, so search and download requests land in one request list.
class SRRDB : public ::testing::Test {
 protected:
  // One address ends in a slash and the other does not; the paths checked in the tests come out
  // with single slashes either way.
  srrdbDetector detector(std::string_view cache, std::string_view nfo) {
    srrdbDetector d(std::nullopt, server.BaseURL() + "/", server.BaseURL(), cache, nfo);
    d.setLogger(logger);
    return d;
  }
  // The fixture only names the cache and NFO directories and does not create them, so the tests
  // also cover their creation by the detector.
  std::string cacheDir() const { return (dir.Path() / "cache" / "srrdb").string(); }
  std::string nfoDir() const { return (dir.Path() / "nfo").string(); }

  testing::TempDir dir;
  FakeServer server;
  // Shared with the detector, so that a test can read what was logged after the call.
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  Context ctx = Context::Background();
};

TEST_F(SRRDB, SearchesReadTheirAnswersAsTheSiteSendsThem) {
  auto d = detector(cacheDir(), nfoDir());
  // For an exact search a count of 0 means no match, even though the answer lists a release.
  server.Respond("GET", "/v1/search/r:Zero", FakeResponse::JSON(searchAnswer(0, {"Zero-GRP"})));
  server.Respond("GET", "/v1/search/r:Two", FakeResponse::JSON(searchAnswer(2, {"One-GRP", "Two-GRP"})));
  // The word search goes by the listed items instead: the same zero count still yields both
  // releases.
  server.Respond("GET", "/v1/search/word:*", FakeResponse::JSON(searchAnswer(0, {"A-GRP", "B-GRP"})));
  EXPECT_EQ(*d.searchExactR(ctx, "Zero"), std::nullopt);
  // The name is trimmed before the request, and the first listed release is returned when there
  // are several.
  EXPECT_EQ((*d.searchExactR(ctx, " Two "))->Release, "One-GRP");
  auto words = d.searchWord(ctx, "Show Name S01");
  ASSERT_TRUE(words);
  EXPECT_EQ(words->size(), 2u);
  // The raw target is checked because it still shows the blanks encoded as %20.
  EXPECT_EQ(server.LastRequest()->target, "/v1/search/word:Show%20Name%20S01");
  EXPECT_EQ(server.LastRequest()->Header("User-Agent"), kSRRDBUserAgent);
  // Not listed is "nothing"; any other status is a failure, never "nothing".
  server.Respond("GET", "/v1/search/r:Missing", FakeResponse::JSON("{}", 404));
  server.Respond("GET", "/v1/search/r:Busy", FakeResponse::JSON("{}", 429));
  EXPECT_EQ(*d.searchExactR(ctx, "Missing"), std::nullopt);
  auto busy = d.searchExactR(ctx, "Busy");
  ASSERT_FALSE(busy);
  // The status appears in the message, which makes a busy server distinguishable in the log.
  EXPECT_NE(busy.error().Message().find("status 429"), std::string::npos);
}

TEST_F(SRRDB, IMDbPagesStopAtAShortPageOrTheTotalAndKeepWhatCameBeforeAFailure) {
  auto d = detector(cacheDir(), nfoDir());
  // Builds a page of n releases that reports the given total, so page length and total can be
  // varied independently.
  auto page = [](int n, int total) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("R" + std::to_string(i));
    return searchAnswer(total, names);
  };
  server.Handle("GET", "/v1/search/imdb:*", [&](const RecordedRequest& r) {
    // Two full pages of 40 and a last one of 12 make the total of 92, so exactly three requests
    // are expected.
    if (r.path.ends_with("page:3")) return FakeResponse::JSON(page(12, 92));
    return FakeResponse::JSON(page(40, 92));
  });
  api::PreparedMetadata m;
  auto all = d.fetchIMDBReleases(ctx, 123, m);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 92u);
  EXPECT_EQ(server.RequestCount(), 3u);
  // The id is padded to seven digits, 123 becoming tt0000123. The eight-digit id further down goes
  // out unchanged.
  EXPECT_EQ(server.Requests()[0].path, "/v1/search/imdb:tt0000123/foreign:no/order:date/page:1");

  // Emptied so that the first entry checked below belongs to the second run.
  server.ClearRequests();
  server.Handle("GET", "/v1/search/imdb:*", [&](const RecordedRequest&) { return FakeResponse::JSON(page(40, 1500)); });
  auto capped = d.fetchIMDBReleases(ctx, 12345678, m);
  ASSERT_TRUE(capped);
  // The total of 1500 is never reached: 25 pages of 40 stop at 1000. This counts as success, and
  // the shortfall is noted in the debug log.
  EXPECT_EQ(capped->size(), 1000u);
  EXPECT_TRUE(logger->Has(api::LogLevel::kDebug, "collected=1000 total=1500 cap=25"));
  EXPECT_EQ(server.Requests()[0].path, "/v1/search/imdb:tt12345678/foreign:no/order:date/page:1");

  server.Handle("GET", "/v1/search/imdb:*", [&](const RecordedRequest& r) {
    if (r.path.ends_with("page:2")) return FakeResponse::JSON("oops", 500);
    return FakeResponse::JSON(page(40, 92));
  });
  // Receives what was collected before the failure: page 1 brought 40 releases, page 2 answers
  // with status 500.
  std::vector<srrdbSearchResult> partial;
  auto failed = d.fetchIMDBReleases(ctx, 5, m, &partial);
  ASSERT_FALSE(failed);
  EXPECT_EQ(partial.size(), 40u);
}

TEST_F(SRRDB, DetailsAreCachedByReleaseName) {
  auto d = detector(cacheDir(), nfoDir());
  server.Respond("GET", "/v1/details/*",
                 FakeResponse::JSON(R"({"files":[{"name":"a.nfo"}],"archived-files":[{"name":"a.mkv","crc":"1","size":3}]})"));
  auto first = d.fetchDetails(ctx, "Show Name-GRP");
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->ArchivedFiles.at(0).Name, "a.mkv");
  // The cache file name has a dot in place of the blank in the release name.
  fs::path cached = fs::path(cacheDir()) / "Show.Name-GRP.json";
  struct stat st{};
  ASSERT_EQ(::stat(cached.c_str(), &st), 0);
  // Readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(d.fetchDetails(ctx, "Show Name-GRP"));
  // The second call was served from the cache, so the count stays at one.
  EXPECT_EQ(server.RequestCount(), 1u);

  // A damaged cache file must not fail the call. It is fetched again, which makes the second
  // request, and overwritten with good content.
  ASSERT_TRUE(files::WriteFileAtomic(cached, "{broken", 0600));
  ASSERT_TRUE(d.fetchDetails(ctx, "Show Name-GRP"));
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_TRUE(logger->Has(api::LogLevel::kDebug, "metadata: scene details cache invalid"));
  EXPECT_NE(files::ReadFile(cached, 1 << 20)->find("a.mkv"), std::string::npos);

  server.Respond("GET", "/v1/details/Gone", FakeResponse::JSON("{}", 404));
  auto gone = d.fetchDetails(ctx, "Gone");
  // A release that is not listed gives empty details rather than an error, and that answer is not
  // cached.
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->ArchivedFiles.empty());
  EXPECT_FALSE(fs::exists(fs::path(cacheDir()) / "Gone.json"));
  // A slash in the name must not turn into a subdirectory of the cache; the details are still
  // delivered.
  ASSERT_TRUE(d.fetchDetails(ctx, "a/b"));
  EXPECT_FALSE(fs::exists(fs::path(cacheDir()) / "a"));
}

// A movie folder that srrDB lists, with its NFO.
class SceneDetection : public SRRDB {
 protected:
  // The paths are just names here; no media file is created. With no category set and 133 as the
  // Arr id, Detect takes the IMDb search first.
  void SetUp() override {
    meta.SourcePath = (dir.Path() / "Film.2020.1080p.BluRay.x264-GRP").string();
    meta.VideoPath = meta.SourcePath + "/film.2020.1080p.bluray.x264-grp.mkv";
    meta.ExternalIDs.IMDBID = 0;
    meta.ArrIMDBID = 133;
    // The wrong release comes first and the right one is in lower case, so a correct pick needs
    // the case-insensitive name match, not the position.
    server.Handle("GET", "/v1/search/imdb:*", [](const RecordedRequest&) {
      return FakeResponse::JSON(
          searchAnswer(2, {"Film.2020.720p.BluRay.x264-OTHER", "film.2020.1080p.bluray.x264-grp"}, "YES", "tt0000133"));
    });
    // The sample stands before the main file, so the renaming check must look past the first media
    // entry. The NFO is listed in another case than the release in the search answer.
    server.Respond("GET", "/v1/details/*",
                   FakeResponse::JSON(R"({"files":[{"name":"x.sfv"},{"name":"Film.2020.1080p.BluRay.x264-GRP.NFO"}],
                     "archived-files":[{"name":"Sample/film-sample.mkv"},{"name":"film.2020.1080p.bluray.x264-grp.mkv"}]})"));
    server.Respond("GET", "/download/file/*",
                   FakeResponse::Text("Source: Netflix\nhttps://www.themoviedb.org/movie/603\n"));
  }
  api::PreparedMetadata meta;
};

TEST_F(SceneDetection, PicksTheFolderByNameAndStoresItsNFOOnce) {
  auto d = detector(cacheDir(), nfoDir());
  auto r = d.Detect(ctx, meta);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->IsScene);
  EXPECT_EQ(r->SceneName, "film.2020.1080p.bluray.x264-grp");
  EXPECT_EQ(r->IMDBID, 133);
  EXPECT_EQ(r->TMDBID, 603);
  EXPECT_EQ(r->Service, "NF");
  // The second archived name equals the local file exactly, so the sample's different name does
  // not count as renaming.
  EXPECT_FALSE(r->Renamed);
  EXPECT_TRUE(r->NFONew);
  // The NFO is stored under the release name as the search answer spells it.
  EXPECT_EQ(fs::path(r->NFOPath), fs::path(nfoDir()) / "film.2020.1080p.bluray.x264-grp.nfo");
  EXPECT_EQ(server.Requests()[0].path, "/v1/search/imdb:tt0000133/foreign:no/order:date/page:1");
  // The requested file is in lower case like the picked release, not in the mixed case of the
  // details listing.
  EXPECT_EQ(server.LastRequest()->path,
            "/download/file/film.2020.1080p.bluray.x264-grp/film.2020.1080p.bluray.x264-grp.nfo");
  size_t before = server.RequestCount();

  auto again = d.Detect(ctx, meta);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->NFONew);
  EXPECT_EQ(again->NFOPath, r->NFOPath);
  EXPECT_EQ(server.RequestCount(), before + 1);  // only the search: details cached, NFO stored

  // Case matters for the renaming test.
  meta.VideoPath = meta.SourcePath + "/Film.2020.1080p.bluray.x264-grp.mkv";
  // The folder still matches, so the pick is unchanged. Only the capital F in the media file now
  // differs from the archived name.
  auto renamed = d.Detect(ctx, meta);
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->Renamed);
  EXPECT_EQ(renamed->RenamedReason, kSceneRenamedReason);
}

TEST_F(SceneDetection, AnOversizedNFOIsRefusedButTheMatchStands) {
  // The body is 5 << 20 bytes, that is 5 MiB.
  server.Respond("GET", "/download/file/*", FakeResponse::Text(std::string(size_t{5} << 20, 'x')));
  auto d = detector(cacheDir(), nfoDir());
  auto r = d.Detect(ctx, meta);
  ASSERT_FALSE(r);
  // The call fails, yet the error carries the result with the match, and its NFO path stays empty.
  const auto* nfo = errors::As<sceneNFOError>(r.error());
  ASSERT_NE(nfo, nullptr) << r.error().Message();
  EXPECT_TRUE(nfo->result().IsScene);
  EXPECT_TRUE(nfo->result().NFOPath.empty());
  // No partly written file may stay behind; the check also needs the directory to exist.
  EXPECT_TRUE(fs::is_empty(nfoDir()));

  // The step accepts the match from the error, and its IMDb id fills the record's empty one.
  api::PreparedMetadata out = *applySceneDetectionWith(ctx, &d, *logger, meta);
  EXPECT_TRUE(out.Scene);
  EXPECT_EQ(out.ExternalIDs.IMDBID, 133);
}

TEST_F(SceneDetection, OnlyARealNotFoundClearsStoredSceneFacts) {
  // Facts from an earlier run, which the outcomes below must either keep or clear.
  meta.Scene = true;
  meta.SceneName = "Film.2020.1080p.BluRay.x264-GRP";
  meta.SceneIMDB = 133;
  meta.Service = "NF";
  meta.ArrIMDBID = 0;  // straight to the exact-release search
  auto d = detector(cacheDir(), nfoDir());

  // Both statuses mean that srrDB gave no usable answer, so the stored facts stay and the user
  // gets a warning.
  for (int status : {500, 429}) {
    server.Respond("GET", "/v1/search/r:*", FakeResponse::JSON("{}", status));
    auto kept = applySceneDetectionWith(ctx, &d, *logger, meta);
    ASSERT_TRUE(kept) << status;
    EXPECT_TRUE(kept->Scene) << status;
    EXPECT_EQ(kept->SceneName, meta.SceneName);
    EXPECT_EQ(kept->LookupWarnings, (std::vector<std::string>{std::string(kSceneLookupWarning)}));
  }
  // A 404 says that the release is not listed. Detect then returns an empty result without an
  // error, and applying it clears the facts.
  server.Respond("GET", "/v1/search/r:*", FakeResponse::JSON("{}", 404));
  auto cleared = applySceneDetectionWith(ctx, &d, *logger, meta);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->Scene);
  EXPECT_EQ(cleared->SceneName, "");
  EXPECT_EQ(cleared->SceneIMDB, 0);
  // The service is not cleared along with the scene facts.
  EXPECT_EQ(cleared->Service, "NF");
  EXPECT_TRUE(cleared->LookupWarnings.empty());
}

TEST_F(SceneDetection, ACanceledContextFailsTheStepAndLeavesTheRecord) {
  server.Handle("GET", "/v1/search/imdb:*", [](const RecordedRequest&) {
    FakeResponse r = FakeResponse::JSON(searchAnswer(0, {}));
    // Far longer than the test should take, so the canceled context ends the call and not the
    // answer.
    r.delay = std::chrono::minutes(1);
    return r;
  });
  auto [child, cancel] = WithCancel(ctx);
  // The cancel comes once the search is with the server, however long it took to get there.
  std::thread stopper([this, c = cancel] {
    server.WaitForRequests(1, std::chrono::minutes(1));
    c();
  });
  auto d = detector(cacheDir(), nfoDir());
  auto out = applySceneDetectionWith(child, &d, *logger, meta);
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable would end the program.
  stopper.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message().rfind("metadata: scene detect: ", 0), 0u) << out.error().Message();
  // The step's message is put in front, but the cause stays wrapped inside and can still be
  // recognised.
  EXPECT_TRUE(errors::Is(out.error(), ErrCanceled));
}

TEST_F(SceneDetection, NFOFolderSettingsMustBeGiven) {
  // An empty NFO directory is reported as an error, not replaced by a default place.
  auto d = detector(cacheDir(), "");
  sceneNFOFetch f = d.fetchNFO(ctx, "Film.2020.1080p.BluRay.x264-GRP");
  EXPECT_TRUE(f.path.empty());
  ASSERT_TRUE(f.err);
  EXPECT_NE(f.err.Message().find("scene: nfo cache: missing nfo dir"), std::string::npos);
  // An NFO that the site does not have is a normal outcome, with neither a path nor an error.
  server.Respond("GET", "/download/file/*", FakeResponse::Text("", 404));
  auto ok = detector(cacheDir(), nfoDir()).fetchNFO(ctx, "Film.2020.1080p.BluRay.x264-GRP");
  EXPECT_TRUE(ok.path.empty());
  EXPECT_FALSE(ok.err);
}

}  // namespace
}  // namespace pomex::metadata
