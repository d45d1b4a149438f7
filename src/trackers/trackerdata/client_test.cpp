#include "trackers/trackerdata/client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/strings.h"
#include "testing/fake_server.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers::trackerdata {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

const std::string kPNG = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24);

FakeResponse picture(int status, std::string body, std::string type) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

class ClientTest : public ::testing::Test {
 protected:
  Client client(DescriptionCleaners cleaners = {}) {
    ClientOptions o;
    Endpoints e;
    e.antURL = server.URL("/api.php");
    e.bhdBaseURL = server.URL("/api/torrents/");
    e.btnURL = server.URL("/");
    e.hdbURL = server.URL("/api/hdb");
    e.ptpURL = server.URL("/torrents.php");
    o.endpoints = e;
    o.cleaners = std::move(cleaners);
    o.imagePolicy = web::AddressPolicy::PublicOnly().AllowLoopback();
    return Client(cfg, nullptr, o);
  }
  std::string unit3d() {
    std::string id = trackers::unit3dmeta::Trackers().front();
    cfg.Trackers.Trackers[id].URL = server.BaseURL();
    return id;
  }
  FakeServer server;
  config::Config cfg;
  Context ctx;
};

TEST_F(ClientTest, Unit3DLookupByIDAndFileName) {
  std::string id = unit3d();
  cfg.Trackers.Trackers[id].APIKey = " secret-key ";
  server.Handle("GET", "/api/torrents/42", [](const RecordedRequest& r) {
    EXPECT_EQ(r.Header("Authorization"), "Bearer secret-key");
    EXPECT_EQ(r.Header("Accept"), "application/json");
    return FakeResponse::JSON(R"({"attributes":{"category":" Movie ","tmdb_id":603,"imdb_id":-5,"info_hash":"ab",
      "description":"  see [img]x[/img] ","files":[{"name":"1"},{"name":" "},{"name":"2"},{"name":"3"},{"name":"4"},
      {"name":"5"},{"name":"6"}]}})");
  });
  server.Handle("GET", "/api/torrents/filter", [](const RecordedRequest& r) {
    EXPECT_EQ(r.QueryValue("file_name"), " a b.mkv");
    return FakeResponse::JSON(R"({"data":[{"attributes":{"tvdb_id":7,"files":[],"file_name":" one.mkv "}}],
      "attributes":{"tmdb_id":1}})");
  });
  DescriptionCleaners cleaners;
  cleaners.unit3dImages = [&](std::string_view, std::string_view) {
    CleanedDescription d;
    d.Images = {{"", server.URL("/ok.png"), "", "h"}, {"", server.URL("/page"), "", "h"}};
    return d;
  };
  server.Respond("GET", "/ok.png", picture(200, kPNG, "image/png"));
  server.Respond("GET", "/page", FakeResponse::Text("<html>"));
  Client c = client(cleaners);
  auto byID = c.TorrentInfo(ctx, id, " 42 ", "", false, true);
  ASSERT_TRUE(byID) << byID.error().Message();
  EXPECT_EQ(byID->TrackerID, "42");
  EXPECT_EQ(byID->TMDBID, 603);
  EXPECT_EQ(byID->IMDBID, 0);
  EXPECT_EQ(byID->Category, "Movie");
  EXPECT_EQ(byID->FileName, "1, 2, 3, 4, 5");
  EXPECT_EQ(byID->Description, "see [img]x[/img]");
  ASSERT_EQ(byID->Validated.size(), 1u);
  EXPECT_EQ(byID->Validated[0].RawURL, server.URL("/ok.png"));

  auto byName = c.TorrentInfo(ctx, id, "", " a b.mkv", false, false);
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->TrackerID, "");
  EXPECT_EQ(byName->TVDBID, 7);
  EXPECT_EQ(byName->TMDBID, 0);  // the top-level attributes count only for a lookup by id
  EXPECT_EQ(byName->FileName, "one.mkv");

  server.ClearRequests();
  auto none = c.TorrentInfo(ctx, id, " ", " ", false, false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->HasData());
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(c.TorrentInfo(ctx, "NOPE", "1", "", false, false).error().Message(), "unit3d: unknown tracker \"NOPE\"");

  server.Respond("GET", "/api/torrents/9", FakeResponse::JSON(R"({"data":"404"})"));
  auto gone = c.TorrentInfo(ctx, id, "9", "", true, false);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->HasData());
  server.Respond("GET", "/api/torrents/8", FakeResponse::JSON("not json"));
  EXPECT_EQ(c.TorrentInfo(ctx, id, "8", "", true, false).error().Message().rfind("unit3d: decode: ", 0), 0u);
}

TEST_F(ClientTest, Unit3DSearchWithPendingOnCBR) {
  cfg.Trackers.Trackers["CBR"].AnnounceURL = server.URL("/announce/passkey");
  server.Handle("GET", "/api/torrents/filter", [](const RecordedRequest& r) {
    EXPECT_EQ(r.raw_query, "name=a+b&tmdbId=603&tmdbId=604");
    EXPECT_FALSE(r.HasHeader("Authorization"));
    return FakeResponse::JSON(R"({"data":[
      {"id":11,"attributes":{"name":" A ","size":1.5e9,"files":[{"name":"x"},{"name":" "}],"trumpable":true,
       "details_link":"d","download_link":"l","flags":[" f "]}},
      {"id":"12","attributes":{"name":"B","size":-1}},
      {"id":13,"attributes":{"name":"C","size":"big"}}]})");
  });
  server.Respond("GET", "/api/torrents/pending",
                 FakeResponse::JSON(R"({"data":[{"id":1,"tmdb_id":603,"name":"P"},{"id":2,"tmdb_id":9,"name":"Q"}]})"));
  auto got = client().SearchTorrents(ctx, "cbr", {{"tmdbId", {"603", "604"}}, {"name", {"a b"}}}, false);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->entries.size(), 4u);
  const api::DupeEntry& a = got->entries[0];
  EXPECT_EQ(a.Name, "A");
  EXPECT_EQ(a.SizeBytes, 1500000000);
  EXPECT_TRUE(a.SizeKnown);
  EXPECT_EQ(a.FileCount, 2);
  EXPECT_EQ(a.Files, std::vector<std::string>{"x"});
  EXPECT_EQ(a.Flags, std::vector<std::string>{" f "});
  EXPECT_EQ(a.ID, "11");
  EXPECT_FALSE(got->entries[1].SizeKnown);
  EXPECT_EQ(got->entries[2].SizeText, "big");
  EXPECT_EQ(got->entries[3].Name, "P");
  EXPECT_EQ(got->entries[3].Link, server.BaseURL() + "/torrents/pending");

  server.Respond("GET", "/api/torrents/filter", FakeResponse::Text("no", 500));
  server.ClearRequests();
  auto refused = client().SearchTorrents(ctx, "CBR", {}, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "CBR search failed (status=500)");
  EXPECT_EQ(server.RequestCount(), 1u);  // the pending endpoint is not asked
}

// A search that did not happen must not read as one that found nothing.
TEST_F(ClientTest, Unit3DSearchThatFailedIsAnError) {
  cfg.Trackers.Trackers["AITHER"].URL = server.BaseURL();
  struct Case {
    const char* name;
    FakeResponse answer;
    std::string want;
  } cases[] = {
      {"500", FakeResponse::Text("oops", 500), "AITHER search failed (status=500)"},
      {"503", FakeResponse::JSON("{}", 503), "AITHER search failed (status=503)"},
      {"404", FakeResponse::JSON(R"({"data":[]})", 404), "AITHER search failed (status=404)"},
      {"no data", FakeResponse::JSON(R"({"message":"maintenance"})"), "unit3d: decode: answer has no data list"},
      {"null data", FakeResponse::JSON(R"({"data":null})"), "unit3d: decode: answer has no data list"},
  };
  for (Case& c : cases) {
    server.Respond("GET", "/api/torrents/filter", c.answer);
    auto got = client().SearchTorrents(ctx, "aither", {}, false);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
  }
  server.Respond("GET", "/api/torrents/filter", FakeResponse::JSON(R"({"data":[]})"));
  auto empty = client().SearchTorrents(ctx, "aither", {}, false);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->entries.empty());
}

TEST_F(ClientTest, BHDKeepsItsKeyOutOfEveryMessage) {
  const std::string key = "bhdApiKeyNotHexButSecret01";  // the redaction library would miss it
  cfg.Trackers.Trackers["BHD"].APIKey = key;
  cfg.Trackers.Trackers["BHD"].BhdRSSKey = "rssKeyAlsoLongEnough12345";
  std::atomic<int> calls = 0;
  server.Handle("POST", "/api/torrents/" + key, [&](const RecordedRequest& r) {
    ++calls;
    if (strings::Contains(r.body, "\"description\"")) {
      return FakeResponse::JSON(R"({"status_code":1,"success":true,"result":"the text"})");
    }
    EXPECT_TRUE(strings::Contains(r.body, "\"folder_name\":\"Release.Name\"")) << r.body;
    return FakeResponse::JSON(R"({"status_code":1,"success":true,"results":[{"id":77,"imdb_id":"tt0133093",
      "tmdb_id":"movie/603","description":"1"}]})");
  });
  api::PreparedMetadata meta;
  meta.SourcePath = "/data/Release.Name/";
  auto got = client().Lookup(ctx, "bhd", "", meta, "", false, false);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->IMDBID, 133093);
  EXPECT_EQ(got->TMDBID, 603);
  EXPECT_EQ(got->Category, "MOVIE");
  EXPECT_EQ(got->Description, "the text");
  EXPECT_EQ(got->TrackerID, "77");
  EXPECT_EQ(calls.load(), 2);

  server.Stop();
  auto failed = client().Lookup(ctx, "BHD", "5", meta, "", true, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("trackerdata: bhd request: ", 0), 0u);
  EXPECT_EQ(failed.error().Message().find(key), std::string::npos) << failed.error().Message();
  EXPECT_NE(failed.error().Message().find("[REDACTED]"), std::string::npos) << failed.error().Message();
}

TEST_F(ClientTest, ANTBTNHDBAndPTP) {
  cfg.Trackers.Trackers["ANT"].APIKey = "antkey";
  cfg.Metadata.BTNAPI = "btn-token-that-is-long-enough";
  cfg.Trackers.Trackers["HDB"].Username = "u";
  cfg.Trackers.Trackers["HDB"].Passkey = "pk";
  cfg.Trackers.Trackers["PTP"].PTPAPIUser = "pu";
  cfg.Trackers.Trackers["PTP"].PTPAPIKey = "pkey";
  server.Handle("GET", "/api.php", [](const RecordedRequest& r) {
    EXPECT_EQ(r.Header("X-Api-Key"), "antkey");
    EXPECT_EQ(r.QueryValue("filename"), "Movie.2020.mkv");
    return FakeResponse::JSON(R"({"item":[{"imdb":"tt1","files":[{"name":"other.mkv"}]},
      {"imdb":"tt42","tmdb":7,"files":[{"name":"MOVIE.2020.MP4"}]}]})");
  });
  server.Handle("POST", "/", [](const RecordedRequest& r) {
    EXPECT_TRUE(strings::Contains(r.body, "\"getTorrentsSearch\"")) << r.body;
    return FakeResponse::JSON(R"({"result":{"torrents":{"5":{"ImdbID":"0133093","TvdbID":"81189"}}}})");
  });
  server.Handle("POST", "/api/hdb", [](const RecordedRequest& r) {
    EXPECT_TRUE(strings::Contains(r.body, "\"file_in_torrent\":\"f.mkv\"")) << r.body;
    return FakeResponse::JSON(
        R"({"status":0,"data":[{"id":123,"hash":"H","imdb":{"id":9},"tvdb":{"id":8},"descr":"d"}]})");
  });
  server.Handle("GET", "/torrents.php", [](const RecordedRequest& r) {
    EXPECT_EQ(r.Header("ApiUser"), "pu");
    if (r.QueryValue("action") == "get_description") return FakeResponse::Text("  ptp text ");
    return FakeResponse::JSON(R"({"Movies":[{"ImdbId":"0","Torrents":[]},{"ImdbId":"55","Torrents":[
      {"Id":"1","ReleaseName":"Other","InfoHash":"A"},{"Id":"2","ReleaseName":"Film.2020-GRP","InfoHash":"B"}]}]})");
  });
  api::PreparedMetadata file;
  file.FileList = {"f.mkv"};
  Client c = client();
  auto ant = c.Lookup(ctx, "ant", "", file, "Movie.2020.mkv", false, false);
  ASSERT_TRUE(ant) << ant.error().Message();
  EXPECT_EQ(ant->IMDBID, 42);
  EXPECT_EQ(ant->TMDBID, 7);
  EXPECT_EQ(ant->TrackerID, "1");
  auto btn = c.Lookup(ctx, "BTN", " 5 ", file, "", false, false);
  ASSERT_TRUE(btn) << btn.error().Message();
  EXPECT_EQ(btn->IMDBID, 133093);
  EXPECT_EQ(btn->TVDBID, 81189);
  auto hdb = c.Lookup(ctx, "HDB", "", file, "f.mkv", false, false);
  ASSERT_TRUE(hdb) << hdb.error().Message();
  EXPECT_EQ(hdb->TrackerID, "123");
  EXPECT_EQ(hdb->IMDBID, 9);
  EXPECT_EQ(hdb->InfoHash, "H");
  EXPECT_EQ(hdb->Description, "d");
  auto ptp = c.Lookup(ctx, "PTP", "", file, "film.2020", false, false);
  ASSERT_TRUE(ptp) << ptp.error().Message();
  EXPECT_EQ(ptp->TrackerID, "2");
  EXPECT_EQ(ptp->IMDBID, 55);
  EXPECT_EQ(ptp->InfoHash, "B");
  EXPECT_EQ(ptp->Description, "ptp text");
  // Other trackers, discs on ANT, and refusing statuses answer with nothing.
  api::PreparedMetadata disc;
  disc.DiscType = "BDMV";
  EXPECT_FALSE(c.Lookup(ctx, "ANT", "", disc, "x", false, false)->HasData());
  EXPECT_FALSE(c.Lookup(ctx, "ZZZ", "1", file, "x", false, false)->HasData());
  server.Respond("POST", "/api/hdb", FakeResponse::Text("down", 503));
  EXPECT_FALSE(c.Lookup(ctx, "HDB", "1", file, "", false, false)->HasData());
  server.Respond("POST", "/api/hdb", FakeResponse::JSON("[1]"));
  EXPECT_EQ(c.Lookup(ctx, "HDB", "1", file, "", false, false).error().Message().rfind("trackerdata: hdb decode: ", 0),
            0u);
}

TEST_F(ClientTest, BTNRefusalsAnswerWithNothingAndFailuresHideTheToken) {
  const std::string token = "btn-token-that-is-long-enough";
  cfg.Metadata.BTNAPI = token;
  api::PreparedMetadata file;
  server.Respond("POST", "/", FakeResponse::JSON(R"({"error":{"code":-32001,"message":"Invalid API Key"}})"));
  EXPECT_FALSE(client().Lookup(ctx, "BTN", "5", file, "", false, false)->HasData());
  server.Respond("POST", "/", FakeResponse::JSON(R"({"result":{"torrents":{}}})", 502));
  EXPECT_FALSE(client().Lookup(ctx, "BTN", "5", file, "", false, false)->HasData());
  // A reply that echoes the token back in a broken document.
  server.Respond("POST", "/", FakeResponse::JSON("{\"result\": " + token));
  auto broken = client().Lookup(ctx, "BTN", "5", file, "", false, false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message().rfind("trackerdata: btn decode: ", 0), 0u) << broken.error().Message();
  EXPECT_EQ(broken.error().Message().find(token), std::string::npos) << broken.error().Message();
}

TEST_F(ClientTest, AnswersAreCapped) {
  cfg.Trackers.Trackers["HDB"].Username = "u";
  cfg.Trackers.Trackers["HDB"].Passkey = "pk";
  server.Respond(
      "POST", "/api/hdb",
      FakeResponse::JSON("{\"status\":0,\"pad\":\"" + std::string(kMaxTrackerAPIResponseBytes, 'x') + "\"}"));
  api::PreparedMetadata file;
  auto got = client().Lookup(ctx, "HDB", "1", file, "", false, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackerdata: hdb request: response exceeds 8388608 bytes");
}

TEST_F(ClientTest, ImageChecks) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x04\0\0\xFF\xC0\0\x11\x08\0\x10\0\x20\x03", 19);
  server.Respond("GET", "/png", picture(200, kPNG, "image/png"));
  server.Respond("GET", "/png-html", picture(200, kPNG, "text/html"));
  server.Respond("GET", "/jpeg", picture(200, jpeg, "image/jpeg"));
  server.Respond("GET", "/webp", picture(200, std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"));
  server.Respond("GET", "/partial", picture(206, kPNG, "image/png"));
  server.Handle("GET", "/hop*", [&](const RecordedRequest& r) {
    int n = std::stoi(r.path.substr(4));
    if (n == 0) return picture(200, kPNG, "image/png");
    return FakeResponse::Redirect("/hop" + std::to_string(n - 1));
  });
  std::vector<DescriptionImage> in;
  for (const char* p : {"/png", "/png-html", "/jpeg", "/webp", "/partial", "/hop9", "/hop10"}) {
    in.push_back({"", server.URL(p), "", ""});
  }
  in.push_back({"", "ftp://127.0.0.1/x.png", "", ""});
  in.push_back({"", "http://localhost:1/x.png", "", ""});
  httpclient::Client http;
  auto loopbackOpen = web::AddressPolicy::PublicOnly().AllowLoopback();
  auto ok = ValidateImages(ctx, http, in, loopbackOpen);
  std::vector<std::string> urls;
  for (const auto& i : ok) urls.push_back(i.RawURL);
  EXPECT_EQ(urls, (std::vector<std::string>{server.URL("/png"), server.URL("/jpeg"), server.URL("/hop9")}));
  // Under the public-only rule a loopback image is refused.
  EXPECT_TRUE(ValidateImages(ctx, http, {{"", server.URL("/png"), "", ""}}).empty());
  for (const char* bad : {"http://10.1.2.3/x", "http://[::1]/x", "http://192.0.2.5/x", "http://x.localhost/x"}) {
    EXPECT_FALSE(ValidateUnit3DImageURL(bad, web::AddressPolicy::PublicOnly())) << bad;
  }
}

}  // namespace
}  // namespace pomex::trackers::trackerdata
