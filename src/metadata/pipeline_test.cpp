// The service end to end: a Matroska file made by mkvmerge with global tags goes through
// Prepare, the report ids, Sonarr/Radarr and the id resolution against loopback providers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/regex.h"
#include "httpclient/client.h"
#include "metadata/internal.h"
#include "metadata/service.h"
#include "metadata/service_for_test.h"
#include "metadata/tvdb/fake_tvdb_for_test.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeServer;
using testing::RecordedRequest;
using testsupport::DataRoot;

// Stands in for the media analyser on Matroska files: the file's global tags, as mkvextract
// reads them, become the General track's extra members.
class tagReadingAnalyzer final : public darodirar::Analyzer {
 public:
  // The scratch folder must already exist, because mkvextract writes its output there. In these
  // tests it is the media folder, so the extracted tags.xml replaces the input copy that
  // makeTaggedMKV left under the same name, and what is parsed comes from the Matroska file
  // itself.
  explicit tagReadingAnalyzer(std::string mkvextract, fs::path scratch)
      : mkvextract_(std::move(mkvextract)), scratch_(std::move(scratch)) {}
  // Runs mkvextract on the file, scrapes name and value pairs out of the XML, and wraps them in
  // the JSON shape of a media report. A tool that cannot be run and a tool that exits with a
  // non-zero code both come back as errors, so an empty tag set means that the file really yielded
  // no pairs.
  pomex::Result<darodirar::Analysis> Analyze(const Context&, const std::string& path) override {
    std::string out = (scratch_ / "tags.xml").string();
    POMEX_ASSIGN_OR_RETURN(auto run, testing::RunTool({mkvextract_, path, "tags", out}));
    if (run.exit_code != 0) return Unexpected(errors::New("mkvextract failed: " + run.stderr_text));
    std::ifstream in(out);
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Static, so the pattern is compiled once. It needs String to follow Name directly, with
    // nothing but whitespace between: the TMDB entry written below gives the pair TMDB and
    // movie/603, while an entry with another element in between would be skipped.
    static const Regexp pair = Regexp::MustCompile(R"(<Name>([^<]*)</Name>\s*<String>([^<]*)</String>)");
    json::Value extra = json::Value::object();
    // A tag name that occurs twice keeps its last value, since each match assigns to the same key.
    for (const auto& m : pair.FindAllStringSubmatch(xml, -1)) extra[m[1]] = m[2];
    // The explicit array call keeps the track list a JSON array; left to nested braces, the
    // library decides between array and object from the shape of the elements. The result reads
    // media, then track, then one General entry with the tags under extra.
    json::Value doc = {{"media", {{"track", json::Value::array({{{"@type", "General"}, {"extra", extra}}})}}}};
    return darodirar::Analysis{"General\nComplete name : " + path + "\n", doc.dump()};
  }

 private:
  std::string mkvextract_;
  fs::path scratch_;
};

// Holds what the tests share: a tagged sample file, provider clients pointed at a loopback server,
// and a runner for the whole chain of service steps.
class PipelineTest : public ::testing::Test {
 protected:
  // ffmpeg and mkvmerge run once per program; each test gets its own copy of the folder.
  static void TearDownTestSuite() { taggedCache_.reset(); }
  // Leaves the sample in this test's media folder and its path in mkv. It returns void because the
  // fatal ASSERT macros need that, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop when it
  // fails.
  void makeTaggedMKV() {
    POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
    POMEX_REQUIRE_TOOL(mkvmerge, "mkvmerge");
    const std::string name = "The.Matrix.1999.1080p.BluRay.x264-GRP.mkv";
    // The cache is assigned after both tools have succeeded. A failed run therefore leaves it
    // empty, and the next test tries again rather than copying half-made files.
    if (!taggedCache_) {
      auto dir = std::make_unique<testing::TempDir>();
      // A tiny clip is enough: 0.4 s at 25 frames per second is 10 frames.
      ASSERT_NO_FATAL_FAILURE(
          testing::RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "0.4",
                              "-c:v", "mpeg4", dir->Join("in.mkv").string()}));
      // Each value carries its own prefix, which the id step has to take apart: movie/603 is
      // expected to become category movie and id 603, tt0133093 becomes 133093, and movies/169
      // becomes 169.
      dir->WriteFile("tags.xml", R"(<?xml version="1.0"?>
<Tags><Tag><Targets><TargetTypeValue>50</TargetTypeValue></Targets>
<Simple><Name>TMDB</Name><String>movie/603</String></Simple>
<Simple><Name>IMDB</Name><String>tt0133093</String></Simple>
<Simple><Name>TVDB2</Name><String>movies/169</String></Simple>
</Tag></Tags>)");
      ASSERT_NO_FATAL_FAILURE(testing::RunToolOk({mkvmerge, "-q", "-o", dir->Join(name).string(), "--global-tags",
                                                  dir->Join("tags.xml").string(), dir->Join("in.mkv").string()}));
      taggedCache_ = std::move(dir);
    }
    // copy_file without options refuses to overwrite, so this can run once per test; a second call
    // would fail on in.mkv. The media folder is new for each test, which keeps the copies apart.
    for (const char* file : {"in.mkv", "tags.xml", name.c_str()}) {
      std::error_code ec;
      fs::copy_file(taggedCache_->Join(file), media.Join(file), ec);
      ASSERT_FALSE(ec) << file << ": " << ec.message();
    }
    mkv = media.Join(name).string();
  }

  // Real TMDB and IMDb clients aimed at one loopback server.
  std::vector<Option> loopbackProviders(FakeServer& server, std::chrono::milliseconds timeout) {
    // The same limit goes to the shared HTTP client and to the TVDB and TVmaze clients, so a test
    // that passes a short one bounds the waiting at both levels.
    httpclient::ClientOptions options;
    options.total_timeout = timeout;
    auto http = std::make_shared<httpclient::Client>(options);
    // Each provider gets its own path prefix on the server, which lets a test answer or break one
    // without touching the others. The image and video hosts lie under the reserved test domain
    // and are not served here.
    auto t = std::make_shared<tmdb::Client>(http, logger, "key",
                                            tmdb::Addresses{server.URL("/3"), "https://images.test/t/p/original",
                                                            "https://video.test", server.URL("/anilist")});
    auto i = std::make_shared<imdb::Client>(http, logger, server.URL("/graphql"), server.URL("/site"));
    // Without this the client would wait between searches and slow the tests down.
    i->SetSearchPauseForTest(std::chrono::milliseconds(0));
    auto tv = tvdb::NewClient(http, logger, "key", "",
                              {tvdb::WithBaseURL(server.URL("/v4")), tvdb::WithRequestTimeout(timeout)});
    auto maze = std::make_shared<tvmaze::Client>(server.URL("/tvmaze"), http, logger, timeout);
    // The one TMDB client is adapted twice, since it also holds the AniList address.
    return {WithTMDBClient(AdaptTMDB(t)), WithAniListClient(AdaptAniList(t)), WithIMDBClient(AdaptIMDB(i)),
            WithTVDBClient(AdaptTVDB(tv)), WithTVmazeClient(AdaptTVmaze(maze))};
  }

  // Runs Prepare and then the later steps in a fixed order, feeding each step the record returned
  // by the one before. The order matters: the ids read from the reports have to be on the record
  // before ResolveExternalIDs looks for them.
  Result<api::PreparedMetadata> runPipeline(Service& svc, const std::string& path) {
    api::Request req;
    req.Paths = {path};
    req.Mode = "gui";
    POMEX_ASSIGN_OR_RETURN(auto meta, svc.Prepare(Context::Background(), req));
    for (auto step : {&Service::EnrichTrackerData, &Service::ApplyDarodIrarIDs, &Service::ApplyArrData,
                      &Service::ResolveExternalIDs, &Service::ApplyMediaDetails, &Service::ApplyTrackerClaims}) {
      // The record is moved into the step and replaced by its result. On an error the macro
      // returns at once, so the moved-from record is not used again.
      POMEX_ASSIGN_OR_RETURN(meta, (svc.*step)(Context::Background(), std::move(meta)));
    }
    return meta;
  }

  DataRoot root;
  testing::TempDir media;
  std::string mkv;
  // Shared by the tests of the suite and therefore static; TearDownTestSuite releases it, which
  // removes the need to wait for program exit.
  static inline std::unique_ptr<testing::TempDir> taggedCache_;
  std::shared_ptr<metautil::testing::RecordingLogger> logger = std::make_shared<metautil::testing::RecordingLogger>();
};

// The tags' ids reach the record and fetch the providers' records; nothing is searched.
TEST_F(PipelineTest, TaggedMatroskaResolvesAgainstLoopbackProviders) {
  ASSERT_NO_FATAL_FAILURE(makeTaggedMKV());
  POMEX_REQUIRE_TOOL(mkvextract, "mkvextract");
  FakeServer server;
  // The server knows two routes, the film by its TMDB id and the IMDb title query. A lookup by
  // name would have no canned answer to succeed with.
  server.Handle("GET", "/3/movie/603", [](const RecordedRequest&) {
    return FakeResponse::JSON(R"({"id":603,"title":"The Matrix","original_title":"The Matrix",
      "release_date":"1999-03-30","runtime":136,"original_language":"en","overview":"A hacker."})");
  });
  server.Handle("POST", "/graphql", [](const RecordedRequest&) {
    return FakeResponse::JSON(R"({"data":{"title":{"id":"tt0133093","titleText":{"text":"The Matrix"},
      "titleType":{"text":"Movie"},"releaseYear":{"year":1999}}}})");
  });
  auto opts = loopbackProviders(server, std::chrono::seconds(5));
  auto svc =
      testsupport::NewTestService(root, std::make_shared<tagReadingAnalyzer>(mkvextract, media.Path()), opts, logger);
  auto got = runPipeline(*svc, mkv);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Release.Title, "The Matrix");
  EXPECT_EQ(got->DarodIrarCategory, "movie");
  EXPECT_EQ(got->DarodIrarTMDBID, 603);
  EXPECT_EQ(got->DarodIrarIMDBID, 133093);
  // The report id stays on the record as it was read, although the resolved ids further down leave
  // TVDB at 0 for a film.
  EXPECT_EQ(got->DarodIrarTVDBID, 169);
  EXPECT_EQ(got->ExternalIDs.TMDBID, 603);
  EXPECT_EQ(got->ExternalIDs.SourceTMDB, "darodirar");
  EXPECT_EQ(got->ExternalIDs.IMDBID, 133093);
  EXPECT_EQ(got->ExternalIDs.TVDBID, 0) << "a film keeps no TVDB id";
  EXPECT_EQ(got->Release.Category, "MOVIE");
  ASSERT_TRUE(got->ExternalMetadata.TMDB);
  EXPECT_EQ(got->ExternalMetadata.TMDB->Title, "The Matrix");
  ASSERT_TRUE(got->ExternalMetadata.IMDB);
  EXPECT_EQ(got->ExternalMetadata.IMDB->Title, "The Matrix");
  // Checks the requests themselves and not just the outcome, because a needless search could go
  // unnoticed when the final ids are right.
  for (const auto& r : server.Requests()) {
    EXPECT_EQ(r.path.find("/search/"), std::string::npos) << r.path << " was searched";
  }
  auto row = root.repo()->GetByPath(Context::Background(), mkv);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Category.value, "MOVIE");
}

// A TV release resolves across TMDB, TVDB and TVmaze on loopback servers, episode texts included.
TEST_F(PipelineTest, TVReleaseAgainstLoopbackProviders) {
  tvdb::testkit::FakeTVDB tvdbFake;
  tvdbFake.Route("/series/121361/extended", R"({"data":{"id":121361,"name":"Game of Thrones","firstAired":"2011-04-17",
    "originalLanguage":"eng"}})");
  tvdbFake.Route("/series/121361/episodes/default", R"({"data":{"episodes":[{"id":3254641,"seasonNumber":1,"number":2,
    "name":"The Kingsroad","overview":"The road north.","aired":"2011-04-24"}]}})");
  tvdbFake.Route("/episodes/3254641/translations/eng",
                 R"({"data":{"name":"The Kingsroad","overview":"The road north."}})");
  FakeServer server;
  // The lookups form a chain from the single id given below: TMDB show 1399 names IMDb 944947 and
  // TVDB 121361, and the TVmaze lookup then leads to show 82.
  server.Respond("GET", "/3/tv/1399", FakeResponse::JSON(R"({"id":1399,"name":"Game of Thrones",
    "first_air_date":"2011-04-17","type":"Scripted","original_language":"en"})"));
  server.Respond("GET", "/3/tv/1399/external_ids", FakeResponse::JSON(R"({"imdb_id":"tt0944947","tvdb_id":121361})"));
  server.Respond("GET", "/3/tv/1399/season/1/episode/2", FakeResponse::JSON(R"({"name":"The Kingsroad - TMDB",
    "overview":"From TMDB.","air_date":"2011-04-24","season_number":1,"episode_number":2})"));
  std::string show = R"({"id":82,"name":"Game of Thrones","premiered":"2011-04-17","externals":{"thetvdb":121361,
    "imdb":"tt0944947"}})";
  server.Respond("GET", "/tvmaze/lookup/shows", FakeResponse::JSON(show));
  server.Respond("GET", "/tvmaze/shows/82", FakeResponse::JSON(show));
  // The raw string is split in two so that the show link can carry the server's run-time address;
  // it has to point back to the show served above.
  server.Respond("GET", "/tvmaze/shows/82/episodebynumber",
                 FakeResponse::JSON(R"({"id":4952,"name":"The Kingsroad","season":1,"number":2,"airdate":"2011-04-24",
                   "summary":"<p>x</p>","_links":{"show":{"href":")" +
                                    server.URL("/tvmaze/shows/82") + R"("}}})"));
  auto opts = loopbackProviders(server, std::chrono::seconds(5));
  // This TVDB option comes after the one already in the list. The loopback server has no routes
  // under /v4, so the TVDB expectations below depend on the later option taking effect.
  opts.push_back(WithTVDBClient(AdaptTVDB(tvdbFake.NewTestClient())));
  auto svc = testsupport::NewTestService(root, nullptr, opts, logger);
  // The record is built by hand instead of by Prepare, so the season and episode numbers must be
  // set here as well; the parsed name fills just the Release part.
  api::PreparedMetadata m;
  m.SourcePath = media.WriteFile("Game.of.Thrones.S01E02.720p.HDTV.x264-GRP.mkv", "x").string();
  m.Release = ParseReleaseInfo(m.SourcePath);
  m.SeasonInt = 1;
  m.EpisodeInt = 2;
  m.ExternalIDOverrides.TMDBID = 1399;
  auto got = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ExternalIDs.IMDBID, 944947);
  EXPECT_EQ(got->ExternalIDs.SourceIMDB, "tmdb");
  EXPECT_EQ(got->ExternalIDs.TVDBID, 121361);
  EXPECT_EQ(got->ExternalIDs.SourceTVDB, "tmdb");
  EXPECT_EQ(got->ExternalIDs.TVmazeID, 82);
  ASSERT_TRUE(got->ExternalMetadata.TVDB);
  EXPECT_EQ(got->ExternalMetadata.TVDB->Name, "Game of Thrones");
  ASSERT_TRUE(got->ExternalMetadata.TVmaze);
  EXPECT_EQ(got->ExternalMetadata.TVmaze->Name, "Game of Thrones");
  EXPECT_EQ(got->TVDBAiredDate, "2011-04-24");
  // TMDB's title for the episode ends in a marker and its overview differs, so these two checks
  // show that the TVDB texts win over the TMDB ones.
  EXPECT_EQ(got->EpisodeTitle, "The Kingsroad");
  EXPECT_EQ(got->EpisodeOverview, "The road north.");
  EXPECT_EQ(got->EpisodeYear, 2011);
}

// Slow and failing providers end in warnings within their time-outs: the step still succeeds
// and the record carries what the clients reported.
TEST_F(PipelineTest, SlowAndFailingProvidersWarn) {
  FakeServer server;
  // The reply is held back for 20 s against a client limit of 400 ms, so the IMDb lookup has to
  // end by time-out, while the other providers answer at once with status 500.
  FakeResponse slow = FakeResponse::JSON("{}");
  slow.delay = std::chrono::seconds(20);
  server.Respond("*", "/graphql*", slow);
  server.Respond("*", "/3/*", FakeResponse::JSON(R"({"status_message":"boom"})", 500));
  server.Respond("*", "/v4/*", FakeResponse::JSON(R"({"status":"failure"})", 500));
  server.Respond("*", "/tvmaze/*", FakeResponse::JSON("{}", 500));
  auto opts = loopbackProviders(server, std::chrono::milliseconds(400));
  auto svc = testsupport::NewTestService(root, nullptr, opts, logger);
  api::PreparedMetadata m;
  m.SourcePath = media.WriteFile("Some.Show.S01E02.1080p.WEB-DL-GRP.mkv", "x").string();
  m.Release = ParseReleaseInfo(m.SourcePath);
  m.SeasonInt = 1;
  m.EpisodeInt = 2;
  // Both ids are given up front, so there is something to look up at TMDB and IMDb even though no
  // provider can supply an id.
  m.ExternalIDOverrides.TMDBID = 1399;
  m.ExternalIDOverrides.IMDBID = 944947;
  auto got = svc->ResolveExternalIDs(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(got->ExternalMetadata.TMDB);
  EXPECT_FALSE(got->ExternalMetadata.IMDB);
  // The expected texts stop at the colon, leaving out the reason that follows.
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: tmdb metadata lookup failed:"));
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: imdb metadata lookup failed:"));
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: tvdb lookup failed:"));
  server.Stop();
}

// With the program's own analyser: the file's tags arrive through the real reports.
TEST_F(PipelineTest, TaggedMatroskaThroughTheAnalyser) {
  ASSERT_NO_FATAL_FAILURE(makeTaggedMKV());
  // A null analyser selects the program's own one, and the empty option list means that no
  // provider clients are passed in.
  auto svc = testsupport::NewTestService(root, nullptr, {}, logger);
  api::Request req;
  req.Paths = {mkv};
  auto prepared = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(prepared) << prepared.error().Message();
  EXPECT_TRUE(fs::exists(prepared->DarodIrarTextPath));
  // Prepare writes the reports, and the ids are read from them in this separate step, so the
  // record has to be handed over between the two.
  auto ids = svc->ApplyDarodIrarIDs(Context::Background(), *prepared);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->DarodIrarTMDBID, 603);
  EXPECT_EQ(ids->DarodIrarIMDBID, 133093);
}

}  // namespace
}  // namespace pomex::metadata
