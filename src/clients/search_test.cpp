/*
 * Runs pathed torrent searches against local HTTP servers that play a qBittorrent or a proxy, then
 * checks the result, the requests the servers recorded and the lines the logger kept. FakeQbit
 * answers from its own maps at request time, so a test can add torrents after the server is up.
 * SearchFixture holds the config and the prepared metadata, and its Run builds a new Service from
 * them on each call, so a test fills both before running and may change them between runs. Client
 * choice and the proxy search URL are also checked by calling the internal functions directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "clients/internal.h"
#include "clients/service.h"
#include "clients/test_util.h"
#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::clients {
namespace {

using testing::FakeResponse;
using testing::FakeServer;
using namespace internal;

constexpr int64_t kSearchMiB = 1 << 20;

// A qBittorrent (or proxy) with torrents whose exports are real .torrent data.
struct FakeQbit {
  // The handlers registered on this server capture the address of the struct, so a FakeQbit must
  // stay where it was built and outlive each run that talks to it.
  FakeServer server;
  // Starts as an array because a default json value is null and would be sent as "null" when no
  // torrent was added.
  nlohmann::json list = nlohmann::json::array();
  // Keyed by the infoHash exactly as validateTorrentData returns it, while add lists the same hash
  // in upper case. The lookup is an exact string match, so the searching code has to convert the
  // listed hash before asking for the export.
  std::map<std::string, std::string> exports;
  std::map<std::string, nlohmann::json> trackers;

  // The proxy flag changes only the export route: POST with the hash in the form, or GET with the
  // hash in the query. Both list routes, info and search, are served in either mode.
  explicit FakeQbit(bool proxy = false) {
    FakeResponse ok = FakeResponse::Text("Ok.");
    ok.Header("Set-Cookie", "SID=1; path=/");
    server.Respond("POST", "/api/v2/auth/login", ok);
    server.Handle("GET", "/api/v2/torrents/info", [this](const testing::RecordedRequest&) { return FakeResponse::JSON(list.dump()); });
    server.Handle("GET", "/api/v2/torrents/search", [this](const testing::RecordedRequest&) {
      return FakeResponse::JSON(nlohmann::json{{"torrents", list}}.dump());
    });
    // The same comment goes out for whatever hash is asked, so a torrent listed with an empty
    // comment can still end up with the blutopia id 77.
    server.Respond("GET", "/api/v2/torrents/properties", FakeResponse::JSON(R"({"comment":"https://blutopia.cc/torrents/77"})"));
    server.Handle("GET", "/api/v2/torrents/trackers", [this](const testing::RecordedRequest& r) {
      auto it = trackers.find(r.QueryValue("hash"));
      return FakeResponse::JSON(it == trackers.end() ? "[]" : it->second.dump());
    });
    // The proxy flag is captured by value because the handler runs long after the constructor's
    // parameter is gone.
    auto exportHandler = [this, proxy](const testing::RecordedRequest& r) {
      auto it = exports.find(proxy ? r.FormValue("hash") : r.QueryValue("hash"));
      if (it == exports.end()) return FakeResponse::Text("", 404);
      return FakeResponse::Text(it->second);
    };
    server.Handle(proxy ? "POST" : "GET", "/api/v2/torrents/export", exportHandler);
  }

  // Registers one torrent in all three maps and returns its infoHash in the form used as the
  // exports key.
  std::string add(const std::string& name, int64_t piece, std::string comment, std::string tracker, int seeds,
                  std::vector<std::pair<std::string, int>> entries, const api::PreparedMetadata& meta) {
    // The length of b.mkv is the current list size plus one, read before the push below. The first
    // torrent gets 1, the second 2, so torrents with the same name and piece size still have
    // different data and do not overwrite each other in the maps.
    std::string data = testutil::BuildTorrent(name, {{{"a.mkv"}, 1}, {{"b.mkv"}, int64_t(list.size() + 1)}}, piece, 10);
    std::string hash = validateTorrentData("", data, false, false, meta).infoHash;
    exports[hash] = data;
    list.push_back({{"hash", strings::ToUpper(hash)}, {"name", name}, {"comment", comment}, {"tracker", tracker},
                    {"num_complete", seeds}, {"size", 2}, {"save_path", "/d"}, {"content_path", "/d/" + name}});
    nlohmann::json e = nlohmann::json::array();
    for (auto& [u, st] : entries) e.push_back({{"url", u}, {"status", st}});
    // Uses the upper-case hash, the form shown in the list, so the trackers request must carry the
    // hash as listed.
    trackers[strings::ToUpper(hash)] = e;
    return hash;
  }
};

struct SearchFixture {
  testing::TempDataRoot root;
  config::Config cfg;
  api::PreparedMetadata meta;
  std::shared_ptr<testutil::LinesLogger> log = std::make_shared<testutil::LinesLogger>();

  SearchFixture() {
    cfg.MainSettings.DBPath = root.DBPath().string();
    meta.SourcePath = "/media/Rel.2020.1080p-GRP";
    // The file names match the a.mkv and b.mkv that FakeQbit::add puts in its torrents; the export
    // validation compares a torrent with this metadata.
    meta.FileList = {"/media/Rel.2020.1080p-GRP/a.mkv", "/media/Rel.2020.1080p-GRP/b.mkv"};
  }
  void direct(const std::string& name, const FakeQbit& q) {
    config::TorrentClientConfig c;
    c.Type = "qbittorrent";
    c.URL = q.server.BaseURL();
    c.Username = "u";
    c.Password = "p";
    cfg.TorrentClients[name] = c;
  }
  // The URL ends in a slash, yet the tests look for the plain path /api/v2/torrents/search, so
  // joining base and path must not leave a double slash.
  void proxied(const std::string& name, const FakeQbit& q) {
    config::TorrentClientConfig c;
    c.Type = "jyn";
    c.JynProxyURL = q.server.BaseURL() + "/";
    cfg.TorrentClients[name] = c;
  }
  // The logger is shared by the successive Services, so lines from an earlier run are still there
  // when a later run is checked.
  Result<api::ClientSearchResult> Run() { return Service(cfg, log).SearchPathedTorrents(Context::Background(), meta); }
};

TEST(SearchTest, DirectClientFindsRecognisesAndValidates) {
  SearchFixture f;
  FakeQbit q;
  // Listed first but with another name, so it must not show up among the two expected comments.
  q.add("Unrelated", kSearchMiB, "", "", 1, {}, f.meta);
  std::string hash = q.add("Rel.2020.1080p-GRP", kSearchMiB, "", "https://aither.cc/announce/KEY", 3,
                           {{"** [DHT] **", 2}, {"https://aither.cc/announce/KEY", 2}}, f.meta);
  // Has 9 seeds against 3 and a larger piece size, but its tracker status is 4 (not working) where
  // the other has 2 (working). It must still be listed, after the working one.
  std::string dead = q.add("Rel.2020.1080p-GRP", 2 * kSearchMiB, "https://aither.cc/torrents/5", "", 9,
                           {{"https://aither.cc/announce/KEY", 4}}, f.meta);
  f.direct("qb", q);
  auto r = f.Run();
  ASSERT_TRUE(r) << r.error().Message() << f.log->All();
  EXPECT_EQ(r->InfoHash, hash);  // the working one is first, and first wins without preferences
  EXPECT_EQ(r->FoundPreferredPiece, "no_constraints");
  ASSERT_EQ(r->TorrentComments.size(), 2u);
  EXPECT_EQ(normalizeQbitHash(r->TorrentComments[0].Hash), hash);
  EXPECT_EQ(r->TorrentComments[0].Comment, "https://blutopia.cc/torrents/77");  // from the properties
  // Only the first torrent contributes an id; the 5 in the second one's aither comment must stay
  // out.
  EXPECT_EQ(r->TrackerIDs, (std::map<std::string, std::string>{{"blu", "77"}}));
  EXPECT_TRUE(r->FoundTrackerMatch);
  // Comes from the announce URL, since the first torrent's comment points at another tracker.
  EXPECT_EQ(r->MatchedTrackers, std::vector<std::string>{"AITHER"});
  EXPECT_FALSE(r->TorrentComments[1].HasWorkingTracker);
  EXPECT_TRUE(r->TorrentComments[1].TrackerURLs.empty());  // not working: no ids from its comment
  EXPECT_FALSE(r->TorrentPath.empty());
  auto info = q.server.Requests();
  // Each list request overwrites the flag, so it tells about the last one, and it stays false if
  // none was sent.
  bool sortedList = false;
  for (auto& req : info) {
    if (req.path == "/api/v2/torrents/info") {
      sortedList = req.QueryValue("sort") == "added_on" && req.QueryValue("reverse") == "true" && req.QueryValue("limit") == "100";
    }
  }
  EXPECT_TRUE(sortedList);
  (void)dead;
}

TEST(SearchTest, ProxySearchOnceAcrossTermsAndMergesClients) {
  SearchFixture f;
  f.meta.SourcePath = "/media/Rel.mkv";
  f.meta.FileList = {"/media/Rel.mkv"};
  FakeQbit p(true);
  std::string data = testutil::BuildTorrent("Rel.mkv", {{{}, 5}}, kSearchMiB, 3);
  std::string hash = validateTorrentData("", data, false, false, f.meta).infoHash;
  p.exports[hash] = data;
  // The trackers come inside the listed torrent here, which is why no separate trackers request is
  // expected below.
  p.list.push_back({{"hash", hash}, {"name", "Rel"}, {"comment", "https://hdbits.org/details.php?id=12"},
                    {"trackers", {{{"url", "https://hdbits.org/announce.php?passkey=x"}, {"status", 0}}}}});
  f.proxied("px", p);
  FakeQbit q;
  q.exports[hash] = data;
  // The same torrent as on the proxy, with its hash in upper case, so merging the clients has to
  // compare hashes without regard to case.
  q.list.push_back({{"hash", strings::ToUpper(hash)}, {"name", "Rel.mkv"}, {"tracker", "https://blutopia.cc/announce/k"}});
  q.trackers[strings::ToUpper(hash)] = nlohmann::json::array({{{"url", "https://blutopia.cc/announce/k"}, {"status", 2}}});
  f.direct("qb", q);
  // Puts px before qb; the early stop below depends on this order.
  f.cfg.ClientSetup.SearchClients = {"px", "qb"};
  f.cfg.TorrentCreation.PreferMax16 = true;  // the 16MiB constraint: a "16MiB" verdict stops after px
  auto r = f.Run();
  ASSERT_TRUE(r) << r.error().Message() << f.log->All();
  EXPECT_EQ(r->PieceSizeConstraint, "16MiB");
  EXPECT_EQ(r->FoundPreferredPiece, "16MiB");
  EXPECT_EQ(r->TrackerIDs, (std::map<std::string, std::string>{{"hdb", "12"}}));
  EXPECT_EQ(r->MatchedTrackers, std::vector<std::string>{"HDB"});
  // Not even a login may reach the second client. This has to be checked before the second run,
  // which does contact it.
  EXPECT_EQ(q.server.RequestCount(), 0u);
  int searches = 0;
  for (auto& req : p.server.Requests()) {
    if (req.path == "/api/v2/torrents/search") {
      ++searches;
      EXPECT_EQ(req.QueryValue("filter"), "unregistered,tracker_down");
      // The proxied entry has no user name or password, and the search must not send credentials
      // of its own.
      EXPECT_FALSE(req.HasHeader("Authorization"));
    }
    EXPECT_NE(req.path, "/api/v2/torrents/trackers");  // listed with the torrent
    EXPECT_NE(req.path, "/api/v2/auth/login");
  }
  EXPECT_EQ(searches, 2);  // "Rel.mkv" and "Rel"
  EXPECT_EQ(r->TorrentComments.size(), 1u);

  // Without a constraint both clients are searched and the torrent is listed once.
  f.cfg.TorrentCreation.PreferMax16 = false;
  // Run reads the changed config, so this search goes on to qb after px has answered.
  auto both = f.Run();
  ASSERT_TRUE(both) << both.error().Message();
  EXPECT_EQ(both->FoundPreferredPiece, "no_constraints");
  EXPECT_EQ(both->TorrentComments.size(), 1u);
}

TEST(SearchTest, ClientChoice) {
  struct Case {
    const char* name;
    // Unset and blank differ: without a value the list and the default are consulted, while " "
    // selects no client at all.
    std::optional<std::string> override;
    std::vector<std::string> list;
    std::string def;
    std::vector<std::string> want;
    bool all;
  };
  std::vector<Case> cases = {
      {"override none", std::string("none"), {"qb"}, "", {}, false},
      {"override blank", std::string(" "), {"qb"}, "", {}, false},
      {"override unknown", std::string("x"), {"qb"}, "", {}, false},
      {"override", std::string("QB"), {}, "", {"qb"}, false},
      {"list none", std::nullopt, {"none"}, "qb", {}, false},
      {"none and qb", std::nullopt, {"none", "qb"}, "", {"qb"}, false},
      {"default", std::nullopt, {}, "qb", {"qb"}, false},
      {"all qbit kinds", std::nullopt, {}, "", {"jy", "qb"}, true},
  };
  // The watch client w is configured in each case but never expected, even when no list or default
  // narrows the choice.
  config::Config cfg;
  cfg.TorrentClients["qb"].Type = "qbit";
  cfg.TorrentClients["jy"].Type = "jyn";
  cfg.TorrentClients["w"].Type = "watch";
  for (const Case& c : cases) {
    cfg.ClientSetup.SearchClients = c.list;
    cfg.ClientSetup.DefaultClient = c.def;
    searchClients got = resolveSearchClients(c.override, cfg);
    EXPECT_EQ(got.names, c.want) << c.name;
    EXPECT_EQ(got.allQbit, c.all) << c.name;
  }
}

// A qBittorrent that takes the connection and holds its answer (stopped, or hung) ends the search
// with a time-out at the search's own bound: an answer a transfer's minute would still wait for
// (it comes at 40 s) is not waited for.
TEST(SearchTest, AClientThatHoldsItsAnswerIsGivenUpOn) {
  SearchFixture f;
  FakeQbit q;
  // A valid login answer apart from its delay, so the wait alone can make the search fail.
  FakeResponse held = FakeResponse::Text("Ok.");
  held.Header("Set-Cookie", "SID=1; path=/");
  held.delay = std::chrono::seconds(40);
  q.server.Respond("POST", "/api/v2/auth/login", held);
  f.direct("qb", q);
  auto r = f.Run();
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), httpclient::ErrTimeout)) << r.error().Message();
}

TEST(SearchTest, FailuresEndTheWholeSearch) {
  struct Case {
    const char* name;
    // Runs after the client "qb" has been configured, so a case only has to spoil one part of a
    // working setup.
    std::function<void(SearchFixture&, FakeQbit&)> setup;
    std::string want;
  };
  std::vector<Case> cases = {
      {"blank source", [](SearchFixture& f, FakeQbit&) { f.meta.SourcePath = " "; }, "invalid input"},
      {"no host", [](SearchFixture& f, FakeQbit&) { f.cfg.TorrentClients["qb"].URL.clear(); }, "clients: qb qbit host is required"},
      {"proxy of /", [](SearchFixture& f, FakeQbit&) { f.cfg.TorrentClients["qb"].JynProxyURL = "/"; }, "clients: qb proxy url is required"},
      {"login", [](SearchFixture&, FakeQbit& q) { q.server.Respond("POST", "/api/v2/auth/login", FakeResponse::Text("Fails.")); },
       "clients: qb qbit login: bad credentials"},
      {"proxy status", [](SearchFixture& f, FakeQbit& q) {
         // The entry keeps its type qbittorrent; setting a proxy URL is enough to send the search
         // through the proxy route.
         f.cfg.TorrentClients["qb"].JynProxyURL = q.server.BaseURL();
         q.server.Respond("GET", "/api/v2/torrents/search", FakeResponse::Text("", 502));
       }, "clients: proxy search status 502"},
  };
  for (const Case& c : cases) {
    SearchFixture f;
    FakeQbit q;
    f.direct("qb", q);
    c.setup(f, q);
    auto r = f.Run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
    // The caller's error is not the only trace: each failure must also leave a warning in the log.
    EXPECT_TRUE(f.log->Has(api::LogLevel::kWarn, "clients: pathed search blocked err=")) << c.name;
  }
  // A watch client named for the search is passed over.
  SearchFixture w;
  // Being of the wrong kind is no error: the run succeeds without a result and leaves only a debug
  // line.
  w.cfg.TorrentClients["w"].Type = "watch";
  w.cfg.ClientSetup.SearchClients = {"w"};
  auto r = w.Run();
  ASSERT_TRUE(r);
  EXPECT_TRUE(w.log->Has(api::LogLevel::kDebug, "clients: search client w is not qBittorrent (type=watch)"));
  // The base path and its own k=v are kept, and the parameters come out sorted by name. The comma
  // is escaped as %2C and the space in "A B" becomes a plus.
  EXPECT_EQ(buildProxySearchURL("http://h:1/base/?k=v", "A B", nullptr),
            "http://h:1/base/api/v2/torrents/search?filter=unregistered%2Ctracker_down&k=v&limit=100&reverse=true&search=A+B&sort=added_on");
}


// Separates proxy answers that merely cost a detail or a torrent from those that fail the search.
TEST(SearchTest, ProxyAnswersThatOnlyLeaveThingsOut) {
  SearchFixture f;
  FakeQbit p(true);
  std::string h = p.add("Rel.2020.1080p-GRP", kSearchMiB, "", "", 1, {}, f.meta);
  p.list[0].erase("trackers");
  p.server.Respond("GET", "/api/v2/torrents/properties", FakeResponse::Text("", 404));
  // A refusal here must stay silent: no "trackers lookup failed" line is expected.
  p.server.Respond("GET", "/api/v2/torrents/trackers", FakeResponse::Text("", 403));
  // Without its export the torrent cannot be validated, so it is dropped and the result has no
  // comments, but the run still succeeds.
  p.server.Respond("POST", "/api/v2/torrents/export", FakeResponse::Text("", 500));
  f.proxied("px", p);
  auto r = f.Run();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->TorrentComments.empty());
  EXPECT_TRUE(f.log->Has(api::LogLevel::kDebug, "clients: px properties lookup failed for Rel.2020.1080p-GRP: torrent not found"));
  EXPECT_TRUE(f.log->Has(api::LogLevel::kDebug, "clients: export torrent failed for " + h + ": clients: proxy export status 500"));
  EXPECT_FALSE(f.log->Has(api::LogLevel::kDebug, "clients: px trackers lookup failed"));

  SearchFixture g;
  FakeQbit none(true);
  // A 404 from the search route counts as no torrents found, unlike the 502 in the failure cases
  // above.
  none.server.Respond("GET", "/api/v2/torrents/search", FakeResponse::Text("", 404));
  g.proxied("px", none);
  auto empty = g.Run();
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->TorrentComments.empty());
  // A successful status with a body that does not parse is an error. Only the prefix is compared
  // because the rest is the parser's own text.
  none.server.Respond("GET", "/api/v2/torrents/search", FakeResponse::Text("{not json"));
  auto bad = g.Run();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(strings::HasPrefix(bad.error().Message(), "clients: proxy search decode: ")) << bad.error().Message();
}

}  // namespace
}  // namespace pomex::clients
