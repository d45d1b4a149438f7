// Scene detection inside the media-details step: a hand-written report, a loopback srrDB, and
// the release name built before and after the scene facts arrive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/internal.h"
#include "metadata/service_for_test.h"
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

std::string srrdbSearch(const std::vector<std::string>& releases, std::string_view hasNFO, std::string_view imdb) {
  nlohmann::json results = nlohmann::json::array();
  for (const std::string& r : releases)
    results.push_back({{"release", r}, {"imdbId", imdb}, {"hasNFO", hasNFO}, {"isForeign", "no"}, {"size", 1}});
  return nlohmann::json{{"resultsCount", releases.size()}, {"results", results}}.dump();
}

// A WEB-DL release folder with one file, its report, and srrDB on loopback.
class MediaDetailsScene : public ::testing::Test {
 protected:
  static constexpr std::string_view kName = "Film.2020.1080p.WEB-DL.DDP5.1.H.264-GRP";

  void SetUp() override {
    fs::path folder = dir.Path() / kName;
    fs::create_directories(folder);
    std::string video = (folder / (std::string(kName) + ".mkv")).string();
    std::ofstream(video) << "x";
    nlohmann::json tracks = nlohmann::json::array(
        {{{"@type", "General"}, {"UniqueID", "1234567890"}},
         {{"@type", "Video"}, {"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"BitDepth", "8"}},
         {{"@type", "Audio"},
          {"Format", "E-AC-3"},
          {"Channels", "6"},
          {"ChannelLayout", "L R C LFE Ls Rs"},
          {"Language", "en"}}});
    std::string report = (dir.Path() / "report.json").string();
    std::ofstream(report) << nlohmann::json{{"media", {{"track", tracks}}}}.dump();

    meta.SourcePath = folder.string();
    meta.VideoPath = video;
    meta.FileList = {video};
    meta.DarodIrarJSONPath = report;
    meta.Release = ParseReleaseInfo(meta.SourcePath);
    meta.Tag = "-GRP";
    meta.ExternalMetadata.TMDB = api::TMDBMetadata{};
    meta.ExternalMetadata.TMDB->OriginalLanguage = "en";
    root.cfg().MainSettings.SceneDetection = true;
  }

  std::shared_ptr<Service> service() {
    return testsupport::NewTestService(root, nullptr, {WithSRRDBEndpoints(srrdb.BaseURL() + "/", srrdb.BaseURL())},
                                       logger);
  }
  // The record as an earlier run left it: a scene release with its NFO.
  void storedSceneFacts() {
    meta.Scene = true;
    meta.SceneName = std::string(kName);
    meta.SceneIMDB = 133;
    meta.SceneTMDBID = 603;
    meta.SceneNFOPath = "/old/film.nfo";
    meta.SceneRenamed = true;
    meta.SceneRenamedReason = std::string(kSceneRenamedReason);
  }
  std::vector<std::string> searchPaths() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : srrdb.Requests())
      if (r.path.starts_with("/v1/search/")) out.push_back(r.path);
    return out;
  }

  testsupport::DataRoot root;
  ::pomex::testing::TempDir dir;
  FakeServer srrdb;
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  api::PreparedMetadata meta;
};

// The NFO names the service, so the second name carries it; the ids reach the record.
TEST_F(MediaDetailsScene, AMatchFillsTheSceneFieldsAndTheNameTakesTheNFOService) {
  srrdb.Respond("GET", "/v1/search/r:*", FakeResponse::JSON(srrdbSearch({std::string(kName)}, "YES", "tt0000133")));
  srrdb.Respond("GET", "/v1/details/*",
                FakeResponse::JSON(
                    Sprintf(R"({"files":[{"name":"%s.nfo"}],"archived-files":[{"name":"%s.mkv"}]})", kName, kName)));
  srrdb.Respond("GET", "/download/file/*",
                FakeResponse::Text("Source: Netflix\nhttps://www.themoviedb.org/movie/603-film\n"));
  auto got = service()->ApplyMediaDetails(Context::Background(), meta);
  ASSERT_TRUE(got) << got.error().Message();

  EXPECT_TRUE(got->Scene);
  EXPECT_EQ(got->SceneName, kName);
  EXPECT_EQ(got->SceneIMDB, 133);
  EXPECT_EQ(got->SceneTMDBID, 603);
  EXPECT_FALSE(got->SceneRenamed);
  EXPECT_EQ(got->SceneRenamedReason, "");
  EXPECT_TRUE(got->SceneNFONew);
  EXPECT_EQ(fs::path(got->SceneNFOPath), root.root() / "nfo" / (strings::ToLower(kName) + ".nfo"));
  EXPECT_EQ(got->ExternalIDs.IMDBID, 133) << "an empty IMDb id takes the scene one";
  EXPECT_EQ(got->Service, "NF");
  EXPECT_EQ(got->ServiceLongName, "Netflix");
  EXPECT_EQ(got->ReleaseName, "Film 2020 1080p NF WEB-DL DD+ 5.1 H.264-GRP");
  EXPECT_EQ(got->ReleaseNameNoTag, "Film 2020 1080p NF WEB-DL DD+ 5.1 H.264");
  EXPECT_TRUE(got->LookupWarnings.empty());
  EXPECT_EQ(searchPaths(), (std::vector<std::string>{"/v1/search/r:" + std::string(kName)}));
  EXPECT_EQ(srrdb.LastRequest()->path, Sprintf("/download/file/%s/%s.nfo", kName, strings::ToLower(kName)));
  EXPECT_TRUE(logger->Has(api::LogLevel::kDebug, "metadata: scene nfo downloaded "));
}

// srrDB does not list the release: every scene field of an earlier run is cleared, the
// service stays, and the name is built as without a scene match.
TEST_F(MediaDetailsScene, NotFoundClearsStoredSceneFacts) {
  storedSceneFacts();
  srrdb.Respond("GET", "/v1/search/r:*", FakeResponse::JSON("{}", 404));
  auto got = service()->ApplyMediaDetails(Context::Background(), meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(got->Scene);
  EXPECT_EQ(got->SceneName, "");
  EXPECT_EQ(got->SceneIMDB, 0);
  EXPECT_EQ(got->SceneTMDBID, 0);
  EXPECT_EQ(got->SceneNFOPath, "");
  EXPECT_FALSE(got->SceneRenamed);
  EXPECT_EQ(got->SceneRenamedReason, "");
  EXPECT_EQ(got->Service, "");
  EXPECT_EQ(got->ReleaseName, "Film 2020 1080p WEB-DL DD+ 5.1 H.264-GRP");
  EXPECT_TRUE(got->LookupWarnings.empty());
  // A 404 is "not listed", so the file name is tried after the folder name.
  EXPECT_EQ(searchPaths().size(), 2u);
}

// An outage or a rate limit says nothing about the release: the stored facts stand, the user
// is warned, and the step still succeeds.
TEST_F(MediaDetailsScene, AFailingSRRDBKeepsStoredSceneFactsAndWarns) {
  storedSceneFacts();
  for (int status : {429, 503}) {
    SCOPED_TRACE(status);
    srrdb.ClearRequests();
    srrdb.Respond("GET", "/v1/search/r:*", FakeResponse::JSON(R"({"error":"slow down"})", status));
    auto got = service()->ApplyMediaDetails(Context::Background(), meta);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_TRUE(got->Scene);
    EXPECT_EQ(got->SceneName, kName);
    EXPECT_EQ(got->SceneIMDB, 133);
    EXPECT_EQ(got->SceneTMDBID, 603);
    EXPECT_EQ(got->SceneNFOPath, "/old/film.nfo");
    EXPECT_TRUE(got->SceneRenamed);
    EXPECT_EQ(got->LookupWarnings, (std::vector<std::string>{std::string(kSceneLookupWarning)}));
    EXPECT_EQ(got->ReleaseName, "Film 2020 1080p WEB-DL DD+ 5.1 H.264-GRP");
    EXPECT_EQ(searchPaths().size(), 1u) << "the first failing search ends the strategy";
  }
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: scene detect failed, scene fields kept"));
}

// A word search without the folder's own name picks by score: the 720p result contradicts
// the release, the 1080p one of the same group is chosen.
TEST_F(MediaDetailsScene, ATVWordSearchPicksTheBestScoredResult) {
  const std::string local = "Show.Name.S01E05.1080p.WEB.H.264-GRP";
  fs::path folder = dir.Path() / local;
  fs::create_directories(folder);
  meta.SourcePath = folder.string();
  meta.VideoPath = (folder / (local + ".mkv")).string();
  std::ofstream(meta.VideoPath) << "x";
  meta.FileList = {meta.VideoPath};
  meta.Release = ParseReleaseInfo(meta.SourcePath);
  ASSERT_EQ(meta.Release.Category, "TV");
  meta.SeasonInt = 1;
  meta.EpisodeInt = 5;
  meta.SeasonStr = "S01";
  meta.EpisodeStr = "E05";
  srrdb.Respond("GET", "/v1/search/word:*",
                FakeResponse::JSON(srrdbSearch(
                    {"Show.Name.S01E05.720p.WEB.h264-GRP", "Show.Name.S01E05.1080p.WEB.h264-GRP"}, "no", "tt0000077")));
  auto got = service()->ApplyMediaDetails(Context::Background(), meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->Scene);
  EXPECT_EQ(got->SceneName, "Show.Name.S01E05.1080p.WEB.h264-GRP");
  EXPECT_EQ(got->SceneIMDB, 77);
  EXPECT_EQ(got->SceneNFOPath, "") << "no NFO advertised";
  EXPECT_EQ(searchPaths(), (std::vector<std::string>{"/v1/search/word:Show Name S01E05"}));
  EXPECT_TRUE(logger->Has(api::LogLevel::kDebug, "via=score"));

  // Without a result of the same resolution nothing is picked, and the exact search follows.
  srrdb.ClearRequests();
  srrdb.Respond("GET", "/v1/search/word:*",
                FakeResponse::JSON(srrdbSearch({"Show.Name.S01E05.720p.WEB.h264-GRP"}, "no", "")));
  srrdb.Respond("GET", "/v1/search/r:*", FakeResponse::JSON(srrdbSearch({}, "no", "")));
  got = service()->ApplyMediaDetails(Context::Background(), meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(got->Scene);
  EXPECT_EQ(searchPaths().size(), 3u) << "word, then r for the folder and the file";
}

TEST_F(MediaDetailsScene, ACanceledSearchFailsTheStep) {
  FakeResponse slow = FakeResponse::JSON(srrdbSearch({}, "no", ""));
  slow.delay = std::chrono::minutes(1);
  srrdb.Respond("GET", "/v1/search/r:*", slow);
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The cancel comes once a search is with the server, however long it took to get there.
  std::thread stopper([this, c = cancel] {
    srrdb.WaitForRequests(1, std::chrono::minutes(1));
    c();
  });
  auto got = service()->ApplyMediaDetails(ctx, meta);
  stopper.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message().rfind("metadata: scene detect: ", 0), 0u) << got.error().Message();
  EXPECT_TRUE(errors::Is(got.error(), ErrCanceled));
}

// With the setting off no detector is built: srrDB is not asked and the record's scene facts
// are left as they were.
TEST_F(MediaDetailsScene, DetectionOffAsksNothing) {
  storedSceneFacts();
  root.cfg().MainSettings.SceneDetection = false;
  auto got = service()->ApplyMediaDetails(Context::Background(), meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(srrdb.RequestCount(), 0u);
  EXPECT_TRUE(got->Scene);
  EXPECT_EQ(got->SceneName, kName);
  EXPECT_EQ(got->ReleaseName, "Film 2020 1080p WEB-DL DD+ 5.1 H.264-GRP");
}

}  // namespace
}  // namespace pomex::metadata
