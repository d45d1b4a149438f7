#include <gtest/gtest.h>

#include <fstream>

#include "endpoints/endpoints.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/dupechecking/service.h"
#include "trackers/dupechecking/test_fixture.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::dupechecking {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

using testfixture::siteFixture;

std::vector<std::string> names(const SearchResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back(e.Name);
  return out;
}

api::PreparedMetadata film1080() {
  api::PreparedMetadata m;
  m.SourcePath = "/m/Movie.2020.1080p.BluRay.x264-GRP.mkv";
  m.ReleaseName = "Movie 2020 1080p BluRay x264-GRP";
  m.Release.Resolution = "1080p";
  m.Type = "ENCODE";
  m.ExternalIDs.IMDBID = 42;
  m.ExternalIDs.TMDBID = 7;
  m.ExternalIDs.Category = "MOVIE";
  return m;
}

TEST(PTPSearch, GroupThenTorrentsByQuality) {
  siteFixture fx;
  auto& ptp = fx.site("PTP");
  EXPECT_EQ(fx.search(newPTPHandler, film1080(), "PTP")->notes,
            std::vector<std::string>{"skip: missing ApiUser/ApiKey for tracker"});
  ptp.PTPAPIUser = "u";
  ptp.PTPAPIKey = "k";
  fx.srv.Handle("GET", "/torrents.php", [](const testing::RecordedRequest& r) {
    if (!r.QueryValue("imdb").empty()) return FakeResponse::JSON(R"({"Movies":[{"GroupId":"99"}]})");
    return FakeResponse::JSON(R"({"Torrents":[
      {"Id":1,"Quality":"High Definition","Resolution":"1080p","ReleaseName":"Movie.2020.1080p.BluRay.x264-A"},
      {"Id":2,"Quality":"Ultra High Definition","Resolution":"2160p","ReleaseName":"Movie.2020.2160p-B"},
      {"Id":3,"Resolution":"720p","ReleaseName":"Movie.2020.720p-C"},
      "junk"]})");
  });
  auto r = fx.search(newPTPHandler, film1080(), "PTP");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(names(*r),
            (std::vector<std::string>{"[1080p] Movie.2020.1080p.BluRay.x264-A", "[720p] Movie.2020.720p-C"}));
  EXPECT_EQ(r->entries[0].Link, fx.srv.BaseURL() + "/torrents.php?torrentid=1");
  auto reqs = fx.srv.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].QueryValue("imdb"), "tt42");
  EXPECT_EQ(reqs[0].Header("ApiUser"), "u");
  EXPECT_EQ(reqs[1].QueryValue("id"), "99");

  fx.srv.Respond("GET", "/torrents.php", FakeResponse::JSON(R"({"Movies":[]})"));
  auto none = fx.search(newPTPHandler, film1080(), "PTP");
  EXPECT_TRUE(none->entries.empty());
  EXPECT_TRUE(none->notes.empty());
  fx.srv.Respond("GET", "/torrents.php", FakeResponse::JSON("{}", 500));
  EXPECT_EQ(fx.search(newPTPHandler, film1080(), "PTP")->notes,
            std::vector<std::string>{"skip: PTP group search failed"});
}

TEST(BTNSearch, SeriesOnlyAndJSONRPC) {
  siteFixture fx;
  fx.endpoint("btn_api");

  fx.site("BTN").APIKey = "tok";
  EXPECT_EQ(fx.search(newBTNHandler, film1080(), "BTN")->notes,
            std::vector<std::string>{"skip: BTN only supports TV dupe search"});
  EXPECT_EQ(fx.srv.RequestCount(), 0u);

  api::PreparedMetadata tv;
  tv.ExternalIDs.Category = "TV";
  tv.Release.Title = " Show ";
  fx.srv.Respond("POST", "/", FakeResponse::JSON(R"({"result":{"torrents":{
    "11":{"ReleaseName":"Show.S01E01.1080p.WEB-DL","GroupID":"5","Resolution":"1080p","Source":"WEB-DL",
          "Size":"1000","DV":"1","HDR":"HDR10"},
    "12":"junk"}}})"));
  auto r = fx.search(newBTNHandler, tv, "BTN");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 1u);
  const auto& e = r->entries[0];
  EXPECT_EQ(e.Name, "Show.S01E01.1080p.WEB-DL");
  EXPECT_EQ(e.ID, "11");
  EXPECT_EQ(e.Link, fx.srv.URL("/torrents.php?id=5&torrentid=11"));
  EXPECT_EQ(e.Flags, std::vector<std::string>{"HDR10"});
  EXPECT_EQ(e.SizeBytes, 1000);
  auto body = json::Parse(fx.srv.Requests().back().body).value();
  EXPECT_EQ(body["method"], "getTorrentsSearch");
  EXPECT_EQ(body["params"][0], "tok");
  EXPECT_EQ(body["params"][1], (json::Value{{"searchstr", "Show"}}));
  EXPECT_EQ(body["params"][2], 50);

  fx.srv.Respond("POST", "/", FakeResponse::JSON(R"({"error":{"code":-32001,"message":"Invalid API Key"}})"));
  auto refused = fx.search(newBTNHandler, tv, "BTN");
  EXPECT_TRUE(refused->entries.empty());
  EXPECT_TRUE(refused->notes.empty());

  // A refusing status or a reply that is no object is a failed search; no JSON, a failed request.
  fx.srv.Respond("POST", "/", FakeResponse::JSON(R"({"result":{}})", 500));
  EXPECT_EQ(fx.search(newBTNHandler, tv, "BTN")->notes, std::vector<std::string>{"skip: BTN search failed"});
  fx.srv.Respond("POST", "/", FakeResponse::JSON("[]"));
  EXPECT_EQ(fx.search(newBTNHandler, tv, "BTN")->notes, std::vector<std::string>{"skip: BTN search failed"});
  fx.srv.Respond("POST", "/", FakeResponse::JSON("<html>"));
  EXPECT_EQ(fx.search(newBTNHandler, tv, "BTN")->notes, std::vector<std::string>{"skip: BTN request failed"});
}

TEST(ANTSearch, ResolutionFilesAndLinks) {
  siteFixture fx;
  fx.site("ANT").APIKey = "k";
  fx.srv.Respond("GET", "/api.php", FakeResponse::JSON(R"({"item":[
    {"resolution":"2160p","fileName":"Movie.2160p.mkv"},
    {"resolution":"1080P","files":[{"name":"a.mkv"},{"name":"b.nfo"}],"guid":"g",
     "link":"https://x.example/dl?id=1&amp;torrent_pass=abc","size":5,"flags":["DV",""]}]})"));
  auto r = fx.search(newANTHandler, film1080(), "ANT");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 1u);
  const auto& e = r->entries[0];
  EXPECT_EQ(e.Name, "a.mkv");
  EXPECT_EQ(e.FileCount, 2);
  EXPECT_EQ(e.Download, "https://x.example/dl?id=1&torrent_pass=abc");
  EXPECT_EQ(e.Flags, std::vector<std::string>{"DV"});
  auto req = fx.srv.Requests().back();
  EXPECT_EQ(req.QueryValue("tmdb"), "7");
  EXPECT_EQ(req.QueryValue("imdb"), "");
  EXPECT_EQ(req.Header("X-API-Key"), "k");

  api::PreparedMetadata noIDs = film1080();
  noIDs.ExternalIDs.TMDBID = noIDs.ExternalIDs.IMDBID = 0;
  EXPECT_EQ(fx.search(newANTHandler, noIDs, "ANT")->notes,
            std::vector<std::string>{"skip: missing tmdb/imdb id for ANT dupe search"});
}

TEST(BHDSearch, BodyAndRejection) {
  siteFixture fx;
  fx.site("BHD").APIKey = "bhdkey";
  fx.srv.Respond("POST", "/api/torrents/bhdkey", FakeResponse::JSON(R"({"status_code":1,"results":[
    {"name":"Show S01 1080p","url":"https://b/t/1","size":10,"dv":1,"hdr10+":1}]})"));
  api::PreparedMetadata tv = film1080();
  tv.ExternalIDs.Category = "TV";
  tv.ReleaseNameOverrides.Season = "1";
  auto r = fx.search(newBHDHandler, tv, "BHD");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Flags, (std::vector<std::string>{"DV", "HDR"}));
  auto body = json::Parse(fx.srv.Requests().back().body).value();
  EXPECT_EQ(body["tmdb_id"], "tv/7");
  EXPECT_EQ(body["categories"], "TV");
  EXPECT_EQ(body["search"], "S1");

  api::PreparedMetadata sd = film1080();
  sd.Release.Resolution = "576p";
  fx.search(newBHDHandler, sd, "BHD");
  auto sdBody = json::Parse(fx.srv.Requests().back().body).value();
  EXPECT_TRUE(sdBody["categories"].is_null());
  EXPECT_TRUE(sdBody["types"].is_null());

  fx.srv.Respond("POST", "/api/torrents/bhdkey", FakeResponse::JSON(R"({"status_code":0,"results":[]})"));
  EXPECT_EQ(fx.search(newBHDHandler, film1080(), "BHD")->notes,
            std::vector<std::string>{"skip: BHD api rejected search"});
}

TEST(GPWAndNBLSearch, NamesAndFiles) {
  siteFixture fx;
  fx.site("GPW").APIKey = "g";
  fx.srv.Respond("GET", "/api.php", FakeResponse::JSON(R"({"status":200,"response":[
    {"Name":"Movie","Year":2020,"Resolution":"1080p","Source":"Blu-ray","Processing":"Encode","RemasterTitle":"",
     "Codec":"x264"}]})"));
  auto g = fx.search(newGPWHandler, film1080(), "GPW");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(names(*g), std::vector<std::string>{"Movie 2020 1080p Blu-ray Encode x264"});
  EXPECT_EQ(fx.srv.Requests().back().QueryValue("imdbID"), "tt42");

  fx.site("NBL").APIKey = "n";
  fx.srv.Respond("POST", "/api.php", FakeResponse::JSON(R"({"result":{"items":[
    {"rls_name":"Show.S01E01","group_id":"3","file_list":["a.mkv","","b.nfo"],"download":"d"}]}})"));
  api::PreparedMetadata tv;
  tv.ExternalIDs.TVmazeID = 12;
  tv.ExternalIDs.IMDBID = 5;
  auto n = fx.search(newNBLHandler, tv, "NBL");
  ASSERT_TRUE(n.has_value());
  ASSERT_EQ(n->entries.size(), 1u);
  EXPECT_EQ(n->entries[0].FileCount, 3);
  EXPECT_EQ(n->entries[0].Files, (std::vector<std::string>{"a.mkv", "b.nfo"}));
  EXPECT_EQ(n->entries[0].Link, fx.srv.URL("/torrents.php?id=3"));
  auto body = json::Parse(fx.srv.Requests().back().body).value();
  EXPECT_EQ(body["params"][1], (json::Value{{"tvmaze", 12}}));

  fx.srv.Respond("POST", "/api.php", FakeResponse::JSON("{}", 502));
  EXPECT_EQ(fx.search(newNBLHandler, tv, "NBL")->notes, std::vector<std::string>{"skip: NBL search failed"});
}

// Through the service and the real filter: the release's dupes stay, the near misses go, and a
// failing site ends skipped with its reason.
TEST(APISearchesThroughService, DupesAndNearMisses) {
  siteFixture fx;
  auto& ptp = fx.site("PTP");
  ptp.PTPAPIUser = "u";
  ptp.PTPAPIKey = "k";
  fx.site("ANT").APIKey = "k";
  fx.srv.Handle("GET", "/torrents.php", [](const testing::RecordedRequest& r) {
    if (!r.QueryValue("imdb").empty()) return FakeResponse::JSON(R"({"GroupId":"1"})");
    return FakeResponse::JSON(R"({"Torrents":[
      {"Id":1,"Quality":"High Definition","Resolution":"1080p","ReleaseName":"Movie.2020.1080p.BluRay.x264-A"},
      {"Id":2,"Quality":"High Definition","Resolution":"1080p","ReleaseName":"Movie.2020.1080p.WEB-DL.H264-B"},
      {"Id":3,"Quality":"High Definition","Resolution":"1080p","ReleaseName":"Movie.2020.1080p.BluRay.REMUX-C"}]})");
  });
  fx.srv.Respond("GET", "/api.php", FakeResponse::Text("oops", 500));
  ServiceOptions opts;
  opts.http = std::make_shared<httpclient::Client>();
  opts.bannedSet = true;
  // The searches the trackers' homes register in the program.
  Searches().Register("PTP", newPTPHandler);
  Searches().Register("ANT", newANTHandler);
  auto svc = NewServiceWithOptions(nullptr, fx.cfg, opts);
  auto sum = svc->Check(Context::Background(), film1080(), {"PTP", "ANT"});
  ASSERT_TRUE(sum.has_value()) << sum.error().Message();
  ASSERT_EQ(sum->Results.size(), 2u);
  const auto& ant = sum->Results[0];
  EXPECT_EQ(ant.Tracker, "ANT");
  EXPECT_EQ(ant.Status, "skipped");
  EXPECT_EQ(ant.SkipReason, "ANT search failed");
  const auto& p = sum->Results[1];
  EXPECT_EQ(p.Raw.size(), 3u);
  ASSERT_EQ(p.Filtered.size(), 1u);
  EXPECT_EQ(p.Filtered[0].Name, "[1080p] Movie.2020.1080p.BluRay.x264-A");
  EXPECT_TRUE(p.HasDupes);
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
