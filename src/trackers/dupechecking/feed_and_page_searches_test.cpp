/*
 * Drives the MTV feed search, the DC, SPD and TL list searches and the two request-free ones
 * against a loopback site, then runs four searches at once through the service. The single-search
 * tests set a canned reply, run one handler, and check both the entries and the last request the
 * server recorded. A later Respond on the same path replaces the earlier reply, which lets one
 * test walk through success and failure in turn. The order of those steps therefore matters.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "testing/fake_server.h"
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

// Three items, each with its own edge cases. The first has zero or empty files and size elements,
// so its values must come from the attr elements, whose names vary in case and padding. The second
// has a blank title. The third has a files element that disagrees with its attr, and a link in
// place of an enclosure.
constexpr const char* kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:torznab="http://torznab.com/schemas/2015/feed">
<channel>
  <item><title> Movie.2020.1080p.BluRay.DDP5.1.x264-GRP </title><files>0</files><size></size>
    <guid>https://mtv.example/torrents.php?id=1</guid>
    <enclosure url="https://mtv.example/dl?id=1&amp;authkey=a"/>
    <torznab:attr name=" Files " value="3"/><attr name="Size" value="0"/><torznab:attr name="size" value="900"/>
    <torznab:attr name="size" value="1000"/></item>
  <item><title>  </title></item>
  <item><title>Movie.2020.720p</title><files>2</files><attr name="files" value="9"/>
    <link>https://mtv.example/dl?id=2&amp;x=y</link></item>
</channel></rss>)";

TEST(MTVSearch, FeedItems) {
  siteFixture fx;
  fx.endpoint("mtv_site");
  // The key goes to the fixed site only, never to where the url setting points.
  fx.site("MTV").URL = "http://127.0.0.1:9";
  fx.cfg.Trackers.Trackers["MTV"].APIKey = "mk";
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text(kFeed));
  api::PreparedMetadata m;
  // Both ids are set to show which one is used: the request must carry imdbid and leave tmdbid
  // out.
  m.ExternalIDs.IMDBID = 123456;
  m.ExternalIDs.TMDBID = 5;
  auto r = fx.search(newMTVHandler, m, "MTV");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // Two entries from three items, as the one with a blank title is dropped.
  ASSERT_EQ(r->entries.size(), 2u);
  const auto& a = r->entries[0];
  EXPECT_EQ(a.Name, "Movie.2020.1080p.BluRay.DDP5.1.x264-GRP");
  // The feed lists no file names, so the title itself stands as the single file.
  EXPECT_EQ(a.Files, std::vector<std::string>{a.Name});
  // The files element says 0, which does not count as a value, so the " Files " attribute supplies
  // 3.
  EXPECT_EQ(a.FileCount, 3);
  // The empty size element and Size="0" are passed over, and the first positive value, 900, wins
  // over the later 1000.
  EXPECT_EQ(a.SizeBytes, 900);
  EXPECT_EQ(a.ID, "https://mtv.example/torrents.php?id=1");
  EXPECT_EQ(a.Download, "https://mtv.example/dl?id=1&authkey=a");
  // The item's own files element is positive here, so it beats the attribute's 9.
  EXPECT_EQ(r->entries[1].FileCount, 2);
  EXPECT_EQ(r->entries[1].Download, "https://mtv.example/dl?id=2&x=y");
  auto req = fx.srv.Requests().back();
  EXPECT_EQ(req.QueryValue("imdbid"), "tt123456");
  EXPECT_EQ(req.QueryValue("tmdbid"), "");
  EXPECT_EQ(req.QueryValue("limit"), "100");
}

TEST(MTVSearch, LookupsAndFailures) {
  siteFixture fx;
  fx.endpoint("mtv_site");
  fx.cfg.Trackers.Trackers["MTV"].APIKey = "mk";
  // A well-formed error document is read as a feed without items, so the result is empty and
  // carries no skip note.
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text("<error code=\"100\" description=\"x\"/>"));
  api::PreparedMetadata tv;
  tv.ExternalIDs.Category = "TV";
  tv.ExternalIDs.TVDBID = 8;
  auto clean = fx.search(newMTVHandler, tv, "MTV");
  ASSERT_TRUE(clean.has_value());
  EXPECT_TRUE(clean->entries.empty());
  EXPECT_TRUE(clean->notes.empty());
  EXPECT_EQ(fx.srv.Requests().back().QueryValue("tvdbid"), "8");

  tv.Release.Category = "MOVIE";  // counts as a movie: the TVDB id is not used
  // The bytes are a typographic apostrophe in UTF-8. The query drops it and the colon and folds
  // the double space, giving "Alpha Beta Gammas".
  tv.Release.Title = "Alpha: Beta  Gamma\xE2\x80\x99s";
  fx.search(newMTVHandler, tv, "MTV");
  EXPECT_EQ(fx.srv.Requests().back().QueryValue("q"), "Alpha Beta Gammas");

  // Unlike the error document above, broken markup and an empty body cannot be parsed, and both
  // become a skip.
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text("<html><body>oops", 200));
  EXPECT_EQ(fx.search(newMTVHandler, tv, "MTV")->notes, std::vector<std::string>{"skip: MTV response parse failed"});
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text("", 200));
  EXPECT_EQ(fx.search(newMTVHandler, tv, "MTV")->notes, std::vector<std::string>{"skip: MTV response parse failed"});
  // The body is a valid feed, so this shows that the status is judged before the content.
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text(kFeed, 401));
  EXPECT_EQ(fx.search(newMTVHandler, tv, "MTV")->notes, std::vector<std::string>{"skip: MTV search failed"});
}

// One release serves all three searches first, then the replies are changed one by one to reach
// the failure paths.
TEST(DCSPDTLSearch, RequestsAndEntries) {
  siteFixture fx;
  fx.site("DC").APIKey = "dk";
  fx.site("SPD").APIKey = "sk";
  fx.site("TL").Passkey = "tp";
  // The size is numeric text and the second item is a bare number, which must be passed over
  // without losing the first.
  fx.srv.Respond("GET", "/api/v1/torrents", FakeResponse::JSON(R"([{"id":1,"name":"A","size":"77"},3])"));
  fx.srv.Respond("GET", "/api/torrent", FakeResponse::JSON(R"([{"id":2,"name":"B","size":"x"}])"));
  fx.srv.Respond("GET", "/torrents/browse/list/query/*",
                 FakeResponse::JSON(R"({"torrentList":[{"fid":9,"name":"C"}]})"));
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 123456;
  m.Release.Title = "Alpha Beta/Gamma";

  auto dc = fx.search(newDCHandler, m, "DC");
  ASSERT_EQ(dc->entries.size(), 1u);
  EXPECT_EQ(dc->entries[0].Link, fx.srv.URL("/torrent/1/"));
  EXPECT_EQ(dc->entries[0].SizeBytes, 77);
  auto dcReq = fx.srv.Requests().back();
  EXPECT_EQ(dcReq.QueryValue("searchText"), "tt123456");
  EXPECT_EQ(dcReq.Header("X-Api-Key"), "dk");

  auto spd = fx.search(newSPDHandler, m, "SPD");
  ASSERT_EQ(spd->entries.size(), 1u);
  // The size "x" is no number, so the entry is kept with its size marked unknown.
  EXPECT_FALSE(spd->entries[0].SizeKnown);
  EXPECT_EQ(spd->entries[0].Link, fx.srv.URL("/browse/2/"));
  auto spdReq = fx.srv.Requests().back();
  EXPECT_EQ(spdReq.QueryValue("imdbId"), "123456");
  // The release also has a title, but with an IMDb id present it must stay out of the query.
  EXPECT_EQ(spdReq.QueryValue("search"), "");
  EXPECT_EQ(spdReq.Header("Authorization"), "sk");

  auto tl = fx.search(newTLHandler, m, "TL");
  ASSERT_EQ(tl->entries.size(), 1u);
  EXPECT_EQ(tl->entries[0].Link, fx.srv.URL("/torrent/9"));
  EXPECT_EQ(fx.srv.Requests().back().target, "/torrents/browse/list/query/Alpha%20Beta%2FGamma");

  // Without an IMDb id the two searches part ways: DC skips, while SPD falls back to the title.
  api::PreparedMetadata noIMDB;
  noIMDB.Release.Title = "T";
  EXPECT_EQ(fx.search(newDCHandler, noIMDB, "DC")->notes,
            std::vector<std::string>{"skip: missing imdb id for DC dupe search"});
  fx.search(newSPDHandler, noIMDB, "SPD");
  EXPECT_EQ(fx.srv.Requests().back().QueryValue("search"), "T");

  // DC and SPD expect a bare list at the top level. An object in its place is an empty result, not
  // a failure.
  fx.srv.Respond("GET", "/api/v1/torrents", FakeResponse::JSON(R"({"error":"x"})"));
  auto dcObj = fx.search(newDCHandler, m, "DC");
  EXPECT_TRUE(dcObj->entries.empty());
  EXPECT_TRUE(dcObj->notes.empty());
  fx.srv.Respond("GET", "/api/torrent", FakeResponse::JSON("[]", 401));
  EXPECT_EQ(fx.search(newSPDHandler, m, "SPD")->notes, std::vector<std::string>{"skip: SPD search failed"});
  // A torrentList of the wrong type still counts as an answer, unlike the empty object further
  // down, which is a failed search.
  fx.srv.Respond("GET", "/torrents/browse/list/query/*", FakeResponse::JSON(R"({"torrentList":"none"})"));
  auto tlStr = fx.search(newTLHandler, m, "TL");
  EXPECT_TRUE(tlStr->entries.empty());
  EXPECT_TRUE(tlStr->notes.empty());
  fx.srv.Respond("GET", "/torrents/browse/list/query/*", FakeResponse::JSON("{}"));
  EXPECT_EQ(fx.search(newTLHandler, m, "TL")->notes, std::vector<std::string>{"skip: TL search failed"});
}

TEST(StubSearches, TVCAndBHDTV) {
  siteFixture fx;
  struct Case {
    const char* res;
    const char* type;
    const char* disc;
    const char* reason;
  };
  // Each of the first three rows trips one ground for refusal: resolution, type in any case, and
  // disc. The padded "REMUX " is not recognized as a remux and gets the general reason.
  const std::vector<Case> cases = {
      {"2160p", "", "", "skip: TVC disallows UHD/disc/remux content"},
      {"1080p", "remux", "", "skip: TVC disallows UHD/disc/remux content"},
      {"1080p", "", "BDMV", "skip: TVC disallows UHD/disc/remux content"},
      {"1080p", "REMUX ", "", "skip: TVC dupe search currently unavailable; manual check required"},
      {"1080p", "WEBDL", "", "skip: TVC dupe search currently unavailable; manual check required"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.Release.Resolution = c.res;
    m.Type = c.type;
    m.DiscType = c.disc;
    EXPECT_EQ(fx.search(newTVCHandler, m, "TVC")->notes, std::vector<std::string>{c.reason}) << c.res << c.type;
  }
  // An empty release is enough, because this search looks at none of its input.
  auto b = fx.search(newBHDTVHandler, api::PreparedMetadata{}, "BHDTV");
  ASSERT_EQ(b->entries.size(), 1u);
  EXPECT_EQ(b->entries[0].Name, "Dupes must be checked Manually");
  EXPECT_EQ(b->notes, std::vector<std::string>{"BHDTV API dupe search is not available; manual check required"});
}

}  // namespace
}  // namespace pomex::trackers::dupechecking

namespace pomex::trackers::dupechecking {
namespace {

// Four real searches against one loopback site: each reply waits until all four requests are in,
// so the check only ends quickly when the four searches overlap; the recorded peak shows it.
TEST(SearchesInParallel, FourSitesOverlap) {
  testfixture::siteFixture fx;
  fx.site("DC").APIKey = "d";
  fx.site("SPD").APIKey = "s";
  fx.site("TL").Passkey = "t";
  fx.site("GPW").APIKey = "g";
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0, peak = 0;
  // Wraps a reply body in a handler that holds its request back. The body is captured by copy
  // because the parameter ends when gate returns, while the counters are shared by reference among
  // the four handlers.
  auto gate = [&](std::string body) {
    return [&, body](const testing::RecordedRequest&) {
      std::unique_lock lock(mu);
      peak = std::max(peak, ++inFlight);
      cv.notify_all();
      // The wait tests peak and not inFlight. Peak never falls, whereas inFlight drops as soon as
      // the first handler leaves, which could put the others back to sleep. The five-second limit
      // lets searches run one after another finish with a low peak, so the test fails instead of
      // hanging.
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return peak >= 4; });
      --inFlight;
      return FakeResponse::JSON(body);
    };
  };
  fx.srv.Handle("GET", "/api/v1/torrents", gate(R"([{"id":1,"name":"Movie.2020.1080p.BluRay.x264-A"}])"));
  // Same title and year as the release but 720p, so the filter has something to remove.
  fx.srv.Handle("GET", "/api/torrent", gate(R"([{"id":2,"name":"Movie.2020.720p.BluRay.x264-B"}])"));
  fx.srv.Handle("GET", "/torrents/browse/list/query/*", gate(R"({"torrentList":[]})"));
  fx.srv.Handle("GET", "/api.php", gate(R"({"status":200,"response":[]})"));
  ServiceOptions opts;
  opts.bannedSet = true;
  opts.http = std::make_shared<httpclient::Client>();
  // The searches the trackers' homes register in the program.
  Searches().Register("DC", newDCHandler);
  Searches().Register("SPD", newSPDHandler);
  Searches().Register("TL", newTLHandler);
  Searches().Register("GPW", newGPWHandler);
  auto svc = NewServiceWithOptions(nullptr, fx.cfg, opts);
  // The release needs both an IMDb id and a title: DC skips without the id, and TL without a
  // title. A skipped search would send no request, and the peak could not reach four.
  api::PreparedMetadata m;
  m.SourcePath = "/m/Movie.2020.1080p.BluRay.x264-GRP.mkv";
  m.ReleaseName = "Movie 2020 1080p BluRay x264-GRP";
  m.Release.Resolution = "1080p";
  m.Release.Title = "Movie";
  m.ExternalIDs.IMDBID = 9;
  auto sum = svc->Check(Context::Background(), m, {"DC", "SPD", "TL", "GPW"});
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(peak, 4);
  ASSERT_EQ(sum->Results.size(), 4u);
  EXPECT_EQ(sum->Results[0].Tracker, "DC");
  EXPECT_TRUE(sum->Results[0].HasDupes);
  // SPD was asked for second but sits third, so the results are not in request order.
  const auto& spd = sum->Results[2];
  EXPECT_EQ(spd.Tracker, "SPD");
  EXPECT_EQ(spd.Raw.size(), 1u);
  EXPECT_FALSE(spd.HasDupes);  // the 720p near miss is filtered out
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
