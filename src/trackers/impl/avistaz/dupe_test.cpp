/*
 * Runs the duplicate search against a fake local server and checks both its results and the
 * requests it sent. Small builders make the site's HTML and a release, and each test scripts the
 * media lookup reply and the torrent pages before calling SearchAZFamily. The search takes the
 * media code from the lookup and puts it into the torrent list address, so the paths scripted in a
 * test must carry the id its lookup reply gives. The last test also calls the helper functions
 * directly.
 */
#include "trackers/impl/avistaz/dupe.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "testing/fake_server.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::avistaz {
namespace {

using dupechecking::siteSearchEnv;

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;

// The blanks around each flag are deliberate: the rip type has to match although the badge text is
// padded.
std::string azRow(const std::string& name, const std::string& href, std::vector<std::string> flags) {
  std::string badges;
  for (const auto& f : flags) badges += "<span class=\"badge badge-extra\"> " + f + " </span>";
  return "<tr><td><a class=\"torrent-filename\" href=\"" + href + "\">" + name + "</a>" + badges + "</td></tr>";
}

// The header row holds no torrent link and must yield no entry, as the entry counts in the tests
// confirm. The capital in rel="Next" makes the link lookup prove that it ignores case.
std::string azPage(const std::string& rows, const std::string& next = "") {
  std::string n = next.empty() ? "" : "<a rel=\"Next\" href=\"" + next + "\">next</a>";
  return "<html><body><table><tr><th>Name</th></tr>" + rows + "</table>" + n + "</body></html>";
}

struct AZFake {
  FakeServer server;
  siteSearchEnv env;
  explicit AZFake(std::string tracker = "AZ") {
    env.http = std::make_shared<httpclient::Client>();
    config::TrackerConfig tc;
    // The trailing slash checks the joining of addresses: the links found must still equal the
    // server's own "/torrent/501" address.
    tc.URL = server.BaseURL() + "/";
    env.cfg.Trackers.Trackers[tracker] = tc;
    // The cookie value carries the tracker name the search passed in, so a test can read from the
    // request which name was used.
    env.cookies = [](const Context&, const std::string& t, const std::string&) -> Result<std::vector<web::Cookie>> {
      web::Cookie c;
      c.name = "session";
      c.value = "sess-" + t;
      return std::vector<web::Cookie>{c};
    };
  }
};

// The number 42 must reach the site as "tt0000042", padded to seven digits, which is the form the
// lookup replies use.
api::PreparedMetadata azRelease() {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 42;
  m.Release.Title = "Example";
  m.Release.Resolution = "1080p";
  m.Type = "WEBDL";
  return m;
}

TEST(AZFamilySearch, FindsDuplicatesOverPagesAndIgnoresOtherRipTypes) {
  AZFake fake;
  // The first item has another IMDb id and must be passed over. The second gives its id as a
  // number and its IMDb id in capitals, and both forms must be accepted.
  fake.server.Respond("GET", "/ajax/movies/1",
                      FakeResponse::JSON(R"({"data":[{"id":"77","imdb":"tt9999999"},{"id":123,"imdb":"TT0000042"}]})"));
  fake.server.Respond("GET", "/movies/torrents/123",
                      FakeResponse::Text(azPage(azRow("Example.2020.1080p.WEB-DL-GRP", "/torrent/501", {"WEB-DL"}) +
                                                    azRow("Example.2020.1080p.WEBRip-GRP", "/torrent/502", {"WEBRip"}),
                                                "/movies/torrents/123/page2")));
  // This page names itself as the next one, so only the memory of visited pages ends the walk. Its
  // lower-case flag must still match the release's WEB-DL type.
  fake.server.Respond(
      "GET", "/movies/torrents/123/page2",
      FakeResponse::Text(azPage(azRow("Example.2020.1080p.WEB-DL-OTHER", "/torrent/503?x=1", {"web-dl"}),
                                "/movies/torrents/123/page2")));
  auto r = SearchAZFamily(Context::Background(), fake.env, azRelease(), "az");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->notes.empty());
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->entries[0].Name, "Example.2020.1080p.WEB-DL-GRP");
  EXPECT_EQ(r->entries[0].ID, "501");
  EXPECT_EQ(r->entries[0].Link, fake.server.URL("/torrent/501"));
  EXPECT_EQ(r->entries[1].ID, "");  // a query on the last segment gives no id
  auto reqs = fake.server.Requests();
  ASSERT_EQ(reqs.size(), 3u);  // the repeated next link is not fetched again
  EXPECT_EQ(reqs[0].QueryValue("term"), "tt0000042");
  EXPECT_EQ(reqs[0].Header("X-Requested-With"), "XMLHttpRequest");
  // The search was called with "az", yet cookies and configuration are looked up under "AZ".
  EXPECT_EQ(reqs[0].Header("Cookie"), "session=sess-AZ");
  EXPECT_EQ(reqs[1].QueryValue("quality"), "1080p");
}

// Every page links to a new address, n=1, then n=2 and so on, so the check for repeated links
// never applies and only the page limit can end the search.
TEST(AZFamilySearch, EndlessNextPagesStopAtThePageLimit) {
  AZFake fake("PHD");
  fake.server.Respond("GET", "/ajax/movies/1", FakeResponse::JSON(R"({"data":[{"id":"5","imdb":"tt0000042"}]})"));
  fake.server.Handle("GET", "/movies/torrents/*", [](const testing::RecordedRequest& req) {
    std::string n = req.QueryValue("n").empty() ? "0" : req.QueryValue("n");
    int next = std::stoi(n) + 1;
    return FakeResponse::Text(
        azPage(azRow("Example.WEB-DL." + n, "/t/" + n, {"WEB-DL"}), Sprintf("/movies/torrents/5?n=%d", next)));
  });
  auto r = SearchAZFamily(Context::Background(), fake.env, azRelease(), "PHD");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->entries.size(), static_cast<size_t>(kMaxAZFamilyPages));
  // One media lookup plus 20 list pages makes 21 requests.
  EXPECT_EQ(fake.server.RequestCount(), static_cast<size_t>(kMaxAZFamilyPages) + 1);
}

// The first three cases end in a successful result with no entries and one note, while a failure
// of the torrent list itself is an error.
TEST(AZFamilySearch, SkipsAndFailures) {
  struct Case {
    std::string name;
    std::function<void(AZFake&)> setup;
    std::string skip;    // expected note, or ""
    bool error = false;  // a failed result
  };
  std::vector<Case> cases = {
      {"no cookies",
       [](AZFake& f) {
         f.env.cookies = [](const Context&, const std::string&,
                            const std::string&) -> Result<std::vector<web::Cookie>> {
           return std::unexpected(Errorf("store locked"));
         };
       },
       "skip: missing valid AZ cookies"},
      {"lookup fails", [](AZFake& f) { f.server.Respond("GET", "/ajax/movies/1", FakeResponse::Text("oops", 500)); },
       "skip: AZ request failed"},
      {"media missing",
       [](AZFake& f) { f.server.Respond("GET", "/ajax/movies/1", FakeResponse::JSON(R"({"data":[]})")); },
       "skip: AZ media missing from tracker database"},
      {"torrent list unreachable",
       [](AZFake& f) {
         f.server.Respond("GET", "/ajax/movies/1", FakeResponse::JSON(R"({"data":[{"id":"9","imdb":"tt0000042"}]})"));
         f.server.Handle("GET", "/movies/torrents/*", [](const testing::RecordedRequest&) {
           FakeResponse r = FakeResponse::Text("");
           r.stream = [](testing::StreamWriter& w) {
             // The body runs 1024 bytes past the limit for search replies, so reading the list has
             // to fail even though the server answers.
             std::string big(commonhttp::kMaxSearchResponseBytes + 1024, 'x');
             w.Write(big);
           };
           return r;
         });
       },
       "", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server and environment for each case keeps one case's replies and cookie function
    // out of the next.
    AZFake fake;
    c.setup(fake);
    auto r = SearchAZFamily(Context::Background(), fake.env, azRelease(), "AZ");
    if (c.error) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_TRUE(r->entries.empty());
    EXPECT_EQ(r->notes, std::vector<std::string>{c.skip});
  }
}

TEST(AZFamilySearch, TitleFallbackQualityAndRipTypes) {
  api::PreparedMetadata m;
  m.Release.Title = "Example";
  EXPECT_EQ(azDupeResolution(m), "all");
  m.Release.Resolution = "2160p";
  EXPECT_EQ(azDupeResolution(m), "UHD");
  m.Release.Resolution = "1080P";
  EXPECT_EQ(azDupeResolution(m), "1080P");
  m.Release.Resolution = "";
  m.ReleaseName = "X.1080p.720p";
  EXPECT_EQ(azDupeResolution(m), "1080p");
  m.Type = "remux";
  m.Source = "DVD";
  EXPECT_EQ(azDupeRipType(m), "DVD Remux");
  m.Type = "DISC";
  m.DiscType = "bdmv";
  EXPECT_EQ(azDupeRipType(m), "BluRay Raw");
  m.DiscType = "";
  EXPECT_EQ(azDupeRipType(m), "");
  // With no item for tt3, the first item's code is used instead of none.
  EXPECT_EQ(pickAZMediaCode({{"1", "tt1"}, {"2", "tt2"}}, "tt3"), "1");
  EXPECT_EQ(absoluteAZURL("https://h/", ""), "https://h/");
  // A trailing slash is ignored and a sign is kept, while a last segment that is not a number
  // gives no id.
  EXPECT_EQ(extractAZTorrentID("https://h/torrent/-12/"), "-12");
  EXPECT_EQ(extractAZTorrentID("https://h/torrent/abc"), "");

  AZFake fake;
  fake.server.Handle("GET", "/ajax/movies/1", [](const testing::RecordedRequest& req) {
    if (req.QueryValue("term") == "Example") return FakeResponse::JSON(R"({"data":[{"id":"3","imdb":"tt1"}]})");
    return FakeResponse::JSON(R"({"data":[]})");
  });
  fake.server.Respond("GET", "/movies/torrents/3", FakeResponse::Text(azPage(azRow("Example.DVD", "/t/1", {"DVD"}))));
  api::PreparedMetadata noImdb;
  noImdb.Release.Title = "Example";
  // This release has no type, so there is no rip type to filter by and the row flagged DVD is
  // kept.
  auto r = SearchAZFamily(Context::Background(), fake.env, noImdb, "AZ");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(fake.server.RequestCount(), 2u);  // no IMDb lookup without an id
}

}  // namespace
}  // namespace pomex::trackers::impl::avistaz
