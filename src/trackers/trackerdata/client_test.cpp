/*
 * Drives the tracker data client against a local fake server and checks both what it sends and
 * what it makes of the answers. The fixture holds the settings, so a test first points a tracker's
 * URL at the server and sets its handlers, then builds a client and asks it. The tests go through
 * lookups by id and by file name, searches, registered lookup addresses and the checks on
 * description images. Many errors are compared by their text, so rewording a message in the client
 * breaks a test here.
 */
#include "trackers/trackerdata/client.h"

#include <gtest/gtest.h>

#include <map>

#include "base/strings.h"
#include "testing/fake_server.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/trackerdata/sources.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers::trackerdata {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

// The literal holds NUL bytes, so its length is given; without it the string would stop at the
// first one. The 24 bytes end with the IHDR width and height, 16 by 16, and are the fewest that
// readsAsPicture takes for a PNG.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24);

// Status, body and type are set apart from each other, so a test can pair real picture bytes with
// a wrong status or type.
FakeResponse picture(int status, std::string body, std::string type) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

class ClientTest : public ::testing::Test {
 protected:
  // Settings must be in cfg before the call, since the client's state holds a config::Config of
  // its own. Loopback is allowed because the fake server's images sit on a loopback address, which
  // the public-only policy refuses.
  Client client(DescriptionCleaners cleaners = {}) {
    ClientOptions o;
    o.cleaners = std::move(cleaners);
    o.imagePolicy = web::AddressPolicy::PublicOnly().AllowLoopback();
    return Client(cfg, nullptr, o);
  }
  std::string unit3d() {
    // Takes whichever tracker the list names first, so the list must not be empty.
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
  // The stored key has blanks around it and the id is asked as " 42 "; both must arrive trimmed.
  server.Handle("GET", "/api/torrents/42", [](const RecordedRequest& r) {
    EXPECT_EQ(r.Header("Authorization"), "Bearer secret-key");
    EXPECT_EQ(r.Header("Accept"), "application/json");
    return FakeResponse::JSON(R"({"attributes":{"category":" Movie ","tmdb_id":603,"imdb_id":-5,"info_hash":"ab",
      "description":"  see [img]x[/img] ","files":[{"name":"1"},{"name":" "},{"name":"2"},{"name":"3"},{"name":"4"},
      {"name":"5"},{"name":"6"}]}})");
  });
  // Unlike the id, the file name is sent as given, with its leading blank.
  server.Handle("GET", "/api/torrents/filter", [](const RecordedRequest& r) {
    EXPECT_EQ(r.QueryValue("file_name"), " a b.mkv");
    return FakeResponse::JSON(R"({"data":[{"attributes":{"tvdb_id":7,"files":[],"file_name":" one.mkv "}}],
      "attributes":{"tmdb_id":1}})");
  });
  DescriptionCleaners cleaners;
  // The cleaner gives two images and no text, yet the Description expected below is the answer's
  // own text, trimmed. Only /ok.png ends up validated, as /page answers with something that is no
  // picture.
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
  // The negative imdb_id in the answer counts as none.
  EXPECT_EQ(byID->IMDBID, 0);
  EXPECT_EQ(byID->Category, "Movie");
  // The blank name is skipped and the list stops after five names, so "6" is left out.
  EXPECT_EQ(byID->FileName, "1, 2, 3, 4, 5");
  EXPECT_EQ(byID->Description, "see [img]x[/img]");
  ASSERT_EQ(byID->Validated.size(), 1u);
  EXPECT_EQ(byID->Validated[0].RawURL, server.URL("/ok.png"));

  auto byName = c.TorrentInfo(ctx, id, "", " a b.mkv", false, false);
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->TrackerID, "");
  EXPECT_EQ(byName->TVDBID, 7);
  EXPECT_EQ(byName->TMDBID, 0);  // the top-level attributes count only for a lookup by id
  // With an empty files list the name comes from file_name, trimmed.
  EXPECT_EQ(byName->FileName, "one.mkv");

  // Forgets the requests made so far, so the count of 0 below proves that a blank id with a blank
  // name asks nothing.
  server.ClearRequests();
  auto none = c.TorrentInfo(ctx, id, " ", " ", false, false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->HasData());
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(c.TorrentInfo(ctx, "NOPE", "1", "", false, false).error().Message(), "unit3d: unknown tracker \"NOPE\"");

  // The text "404" in data means no such torrent: an empty result, not an error.
  server.Respond("GET", "/api/torrents/9", FakeResponse::JSON(R"({"data":"404"})"));
  auto gone = c.TorrentInfo(ctx, id, "9", "", true, false);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->HasData());
  server.Respond("GET", "/api/torrents/8", FakeResponse::JSON("not json"));
  // rfind at position 0 tests the prefix only, because the rest is the parser's own wording.
  EXPECT_EQ(c.TorrentInfo(ctx, id, "8", "", true, false).error().Message().rfind("unit3d: decode: ", 0), 0u);
}

// A search that did not happen must not read as one that found nothing.
TEST_F(ClientTest, Unit3DSearchThatFailedIsAnError) {
  cfg.Trackers.Trackers["AITHER"].URL = server.BaseURL();
  // The 404 case carries a well-formed empty list, so it fails only if the status is judged apart
  // from the body.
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
    // The id is asked in lower case, while the setting and the expected messages use AITHER.
    auto got = client().SearchTorrents(ctx, "aither", {}, false);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
  }
  server.Respond("GET", "/api/torrents/filter", FakeResponse::JSON(R"({"data":[]})"));
  auto empty = client().SearchTorrents(ctx, "aither", {}, false);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->entries.empty());
}

// A tracker is asked by the lookup its home registered, at the address the home gives (the
// site's, moved by its `url` setting) unless the options name another; a tracker without a
// lookup answers with nothing.
TEST_F(ClientTest, LookupsAskTheRegisteredAddress) {
  // Static, so the lambda can write to it without a capture and it stays valid for as long as the
  // registration may live.
  static std::string asked;
  impl::commonhttp::Sites().Register({"ZZX", "https://zzx.example", true, ""});
  LookupSources().Register(
      "ZZX", {.lookup = [](const Client::Impl&, const Context&, const LookupRequest& q) -> Result<LookupResult> {
                asked = std::string(q.url);
                LookupResult r;
                r.TrackerID = std::string(q.torrentID);
                return r;
              },
              .address = [](const config::Config& c) { return SiteLookupURL(c, "ZZX", "/api"); }});
  // The second case shows the join: blanks and the last slash are dropped from the setting before
  // "/api" is added. The third sets both sources to prove that the options win over the setting.
  struct Case {
    const char* name;
    std::string urlSetting;
    std::map<std::string, std::string, std::less<>> lookupURLs;
    std::string want;
  } cases[] = {
      {"site", "", {}, "https://zzx.example/api"},
      {"url setting", " http://127.0.0.1:9/x/ ", {}, "http://127.0.0.1:9/x/api"},
      {"options", "http://127.0.0.1:9/x", {{"ZZX", "http://127.0.0.1:8/q"}}, "http://127.0.0.1:8/q"},
  };
  api::PreparedMetadata meta;
  for (const Case& c : cases) {
    config::Config settings;
    // Stored as "zzx" but registered as "ZZX", and asked below as " zzx ", so case and outer
    // blanks must not matter.
    if (!c.urlSetting.empty()) settings.Trackers.Trackers["zzx"].URL = c.urlSetting;
    ClientOptions o;
    o.lookupURLs = c.lookupURLs;
    auto got = Client(settings, nullptr, o).Lookup(ctx, " zzx ", "7", meta, "", false, false);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->TrackerID, "7") << c.name;
    EXPECT_EQ(asked, c.want) << c.name;
  }
  EXPECT_FALSE(client().Lookup(ctx, "ZZZ", "1", meta, "x", false, false)->HasData());
}

TEST_F(ClientTest, ImageChecks) {
  // After the two opening bytes comes a segment of length 4, then a frame header at offset 8 that
  // gives height 16 and width 32.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x04\0\0\xFF\xC0\0\x11\x08\0\x10\0\x20\x03", 19);
  server.Respond("GET", "/png", picture(200, kPNG, "image/png"));
  server.Respond("GET", "/png-html", picture(200, kPNG, "text/html"));
  server.Respond("GET", "/jpeg", picture(200, jpeg, "image/jpeg"));
  server.Respond("GET", "/webp", picture(200, std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"));
  server.Respond("GET", "/partial", picture(206, kPNG, "image/png"));
  // /hopN redirects N times before /hop0 serves the picture: /hop9 takes ten requests and passes,
  // /hop10 would take eleven and is refused.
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
  // The kept images stand in the order they were given, though they are checked in parallel.
  EXPECT_EQ(urls, (std::vector<std::string>{server.URL("/png"), server.URL("/jpeg"), server.URL("/hop9")}));
  // Under the public-only rule a loopback image is refused.
  EXPECT_TRUE(ValidateImages(ctx, http, {{"", server.URL("/png"), "", ""}}).empty());
  // The first three hosts are literal addresses that the policy refuses; x.localhost is refused by
  // its name, without being resolved.
  for (const char* bad : {"http://10.1.2.3/x", "http://[::1]/x", "http://192.0.2.5/x", "http://x.localhost/x"}) {
    EXPECT_FALSE(ValidateUnit3DImageURL(bad, web::AddressPolicy::PublicOnly())) << bad;
  }
}

}  // namespace
}  // namespace pomex::trackers::trackerdata
