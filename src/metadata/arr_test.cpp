/*
 * Runs ApplyArrData against local fake HTTP servers and checks which ids, genres and flags reach
 * the returned record and which warnings are logged. A test first registers the canned answers and
 * edits the Arr settings held by the fixture's data root, then builds a service from those
 * settings and passes it a record for a show or a film. Requests kept by the fake server show what
 * was asked, while the recording logger shows how a failed lookup was reported.
 */
#include <gtest/gtest.h>

#include "metadata/internal.h"
#include "metadata/service.h"
#include "metadata/service_for_test.h"
#include "testing/fake_server.h"

namespace pomex::metadata {
namespace {

using testing::FakeResponse;
using testing::FakeServer;
using testing::RecordedRequest;
using testsupport::DataRoot;

// gtest makes a new fixture object for each test, so settings and log lines of one test do not
// reach the next.
class ArrTest : public ::testing::Test {
 protected:
  // Builds another service at each call from the settings as they stand then; the logger is
  // shared, so lines from several calls of one test pile up in it.
  std::shared_ptr<Service> service(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return testsupport::NewTestService(root, nullptr, {WithConfig(root.cfg()), WithArrRequestTimeout(timeout)}, logger);
  }
  api::PreparedMetadata show() {
    api::PreparedMetadata m;
    m.SourcePath = "/tv/Some.Show.S01E02.1080p.WEB-DL-GRP.mkv";
    m.Release = ParseReleaseInfo(m.SourcePath);
    m.SeasonInt = 1;
    m.EpisodeInt = 2;
    return m;
  }
  api::PreparedMetadata movie() {
    api::PreparedMetadata m;
    m.SourcePath = "/movies/Film.2019.1080p.BluRay.x264-GRP.mkv";
    m.Release = ParseReleaseInfo(m.SourcePath);
    return m;
  }

  DataRoot root;
  std::shared_ptr<metautil::testing::RecordingLogger> logger = std::make_shared<metautil::testing::RecordingLogger>();
};

// A switched-off service is not asked; an instance without a key is skipped; a failing instance
// gives way to the next, whose ids are taken.
TEST_F(ArrTest, SonarrInstancesInOrder) {
  FakeServer first, second;
  first.Respond("GET", "/sonarr/api/v3/parse",
                FakeResponse::JSON(R"({"error":"apikey=abcdef0123456789abcdef0123456789"})", 401));
  second.Respond("GET", "/api/v3/parse",
                 FakeResponse::JSON(R"({"series":{"tvdbId":812,"imdbId":"tt0000604","tvMazeId":7,"tmdbId":1399,
                   "genres":["Anime","anime","Drama"],"year":2011},"parsedEpisodeInfo":{"releaseGroup":" GRP "}})"));
  auto& a = root.cfg().ArrIntegration;
  // This address has no key, and the warning checked below says instance=1: a skipped instance
  // still keeps its number.
  a.SonarrURL = first.URL("/nokey/");
  a.SonarrURL1 = first.URL("/sonarr/");
  a.SonarrAPIKey1 = "k1";
  // The slash at the end and the blanks around the key must go: the server knows the path
  // /api/v3/parse, and the header is compared with a bare k2.
  a.SonarrURL2 = second.BaseURL() + "/";
  a.SonarrAPIKey2 = " k2 ";

  // UseSonarr is not set yet, so addresses and keys alone must cause no request.
  auto off = service()->ApplyArrData(Context::Background(), show());
  ASSERT_TRUE(off);
  EXPECT_EQ(first.RequestCount() + second.RequestCount(), 0u);

  a.UseSonarr = true;
  auto got = service()->ApplyArrData(Context::Background(), show());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ArrSource, "sonarr");
  EXPECT_EQ(got->ArrTVDBID, 812);
  // The id arrives as the text tt0000604 and is kept as a number, without prefix and leading
  // zeros.
  EXPECT_EQ(got->ArrIMDBID, 604);
  EXPECT_EQ(got->ArrTMDBID, 1399);
  EXPECT_EQ(got->ArrTVmazeID, 7);
  EXPECT_EQ(got->ArrYear, 2011);
  // Anime and anime count as one genre, and the spelling that came first stays.
  EXPECT_EQ(got->ArrGenres, (std::vector<std::string>{"Anime", "Drama"}));
  EXPECT_EQ(got->ArrReleaseGroup, "GRP");
  EXPECT_TRUE(got->Anime);

  auto req = first.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/sonarr/api/v3/parse");
  EXPECT_EQ(req->query[0].first, "path");
  EXPECT_EQ(req->query[1].first, "title");
  EXPECT_EQ(req->Header("X-Api-Key"), "k1");
  EXPECT_EQ(second.LastRequest()->Header("X-Api-Key"), "k2");
  bool warned = false;
  for (const auto& line : logger->Lines(api::LogLevel::kWarn)) {
    if (line.find("metadata: sonarr lookup failed instance=1: status 401:") != std::string::npos) {
      warned = true;
      EXPECT_EQ(line.find("abcdef0123456789abcdef0123456789"), std::string::npos) << "the body is redacted";
    }
  }
  EXPECT_TRUE(warned);
}

// A parse answer without ids falls back to the series endpoint by the known TVDB id.
TEST_F(ArrTest, SonarrSeriesFallback) {
  FakeServer server;
  server.Respond("GET", "/api/v3/parse", FakeResponse::JSON(R"({"series":{"title":"x"}})"));
  server.Respond("GET", "/api/v3/series", FakeResponse::JSON(R"([{"tvdbId":812,"tmdbId":5}])"));
  auto& a = root.cfg().ArrIntegration;
  a.UseSonarr = true;
  a.SonarrURL = server.BaseURL();
  a.SonarrAPIKey = "k";
  api::PreparedMetadata m = show();
  m.DarodIrarTVDBID = 812;
  auto got = service()->ApplyArrData(Context::Background(), m);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ArrTMDBID, 5);
  auto last = server.LastRequest();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->path, "/api/v3/series");
  EXPECT_EQ(last->QueryValue("tvdbId"), "812");
  EXPECT_EQ(last->QueryValue("includeSeasonImages"), "false");
}

// Radarr's lookup takes the movie whose file is the release's; an override of the anime flag
// keeps the flag as the user set it.
TEST_F(ArrTest, RadarrPicksTheReleaseFile) {
  FakeServer server;
  // Of the three films, the first names another file and the third names none; the second matches
  // although its path has a doubled slash. Its imdbId N/A must read as 0.
  server.Respond("GET", "/api/v3/movie/lookup", FakeResponse::JSON(R"([
      {"tmdbId":1,"imdbId":"tt0000001","movieFile":{"originalFilePath":"/other/x.mkv"}},
      {"tmdbId":2,"imdbId":"N/A","genres":["anime"],
       "movieFile":{"originalFilePath":"/movies//Film.2019.1080p.BluRay.x264-GRP.mkv","releaseGroup":"GRP"}},
      {"tmdbId":3}])"));
  auto& a = root.cfg().ArrIntegration;
  a.UseRadarr = true;
  a.RadarrURL = server.BaseURL();
  a.RadarrAPIKey = "k";
  api::PreparedMetadata m = movie();
  // The chosen film carries the genre anime, which speaks for the flag; the override has to win.
  m.MetadataOverrides.Anime = false;
  auto got = service()->ApplyArrData(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ArrSource, "radarr");
  EXPECT_EQ(got->ArrTMDBID, 2);
  EXPECT_EQ(got->ArrIMDBID, 0);
  EXPECT_EQ(got->ArrReleaseGroup, "GRP");
  EXPECT_FALSE(got->Anime);
  EXPECT_EQ(server.LastRequest()->QueryValue("term"), "Film.2019.1080p.BluRay.x264-GRP.mkv");
}

// A stalled instance ends at the request limit with a warning; the record passes on unchanged.
TEST_F(ArrTest, StalledInstanceTimesOut) {
  FakeServer server;
  FakeResponse slow = FakeResponse::JSON("[]");
  // The answer comes after 20 s while the service below waits 300 ms, so the limit ends the
  // request long before the server replies.
  slow.delay = std::chrono::seconds(20);
  server.Respond("GET", "/api/v3/movie/lookup", slow);
  auto& a = root.cfg().ArrIntegration;
  a.UseRadarr = true;
  a.RadarrURL = server.BaseURL();
  a.RadarrAPIKey = "k";
  api::PreparedMetadata m = movie();
  auto got = service(std::chrono::milliseconds(300))->ApplyArrData(Context::Background(), m);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, m);
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: arr lookup failed category=MOVIE"));
  server.Stop();
}

// No usable instance: the client cannot be made, which is a warning and no failure.
TEST_F(ArrTest, NoInstances) {
  root.cfg().ArrIntegration.UseRadarr = true;
  // An address without a key does not count as an instance, so none is left.
  root.cfg().ArrIntegration.RadarrURL = "http://127.0.0.1:1";
  auto got = service()->ApplyArrData(Context::Background(), movie());
  ASSERT_TRUE(got);
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn,
                          "metadata: arr client unavailable category=MOVIE: no radarr instances configured"));
}

}  // namespace
}  // namespace pomex::metadata
