/*
 * Tests the claim code from single JSON values up to the whole service step. The first tests call
 * the decoders and the matching functions directly. The later ones run ApplyTrackerClaims on a
 * service whose settings point at a local fake server and a temporary data root, then look at the
 * blocked trackers, the warnings, the recorded requests and the cache file. The BTN tests add a
 * second fake server with a login and a forum page. Settings take effect through rebuild(), so a
 * test that edits cfg calls it before using the service.
 */
#include "metadata/claims.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "cookies/older_file_for_test.h"
#include "metadata/btn_claims.h"
#include "metadata/metautil/logger_for_test.h"
#include "metadata/service.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;
using metautil::testing::RecordingLogger;
using testing::FakeResponse;
using testing::FakeServer;
using testing::RecordedRequest;

// Takes ready-made JSON items, joined by commas, and puts them in unescaped, so a test can send
// any shape. An empty cursor marks the last page.
std::string claimsPage(std::string_view items, std::string_view cursor) {
  return Sprintf(R"({"data":[%s],"meta":{"next_cursor":%q}})", items, cursor);
}

// A claim item of the API: {"attributes": attrs}.
std::string claimItem(std::string_view attrs) { return Sprintf(R"({"attributes":{%s}})", attrs); }

TEST(TrackerClaimValues, DecodeIdsTextsAndArraysToCanonicalNames) {
  // Each case is a raw JSON value for categories, since the tracker may send a number, a text or a
  // list. The repeated 1 beside "movie" shows that equal names are kept once, and the blank text
  // beside "Film" that blanks are skipped.
  struct Case {
    std::string categories;
    std::vector<std::string> want;
  } cases[] = {
      {"2", {"TV"}},        {R"("2")", {"TV"}},        {R"("tv")", {"TV"}},
      {R"(["TV"])", {"TV"}}, {R"([1, "movie", 1])", {"MOVIE"}}, {"[]", {}},
      {"null", {}},         {R"(["  ", "Film"])", {"MOVIE"}},
  };
  for (const Case& c : cases) {
    auto page = decodeTrackerClaimsPage(
        claimsPage(claimItem(Sprintf(R"("tmdb_id":7,"categories":%s,"resolutions":3,"types":["web-dl"])", c.categories)),
                   ""),
        nullptr);
    ASSERT_TRUE(page) << c.categories << ": " << page.error().Message();
    ASSERT_EQ(page->size(), 1u);
    EXPECT_EQ((*page)[0].Categories, c.want) << c.categories;
    // The lone id 3 stands for two names, so one number fills the list with both.
    EXPECT_EQ((*page)[0].Resolutions, (std::vector<std::string>{"1080P", "1440P"}));
    EXPECT_EQ((*page)[0].Types, (std::vector<std::string>{"WEBDL"}));
  }
  // An object is neither an id nor a text, so the whole page fails and the message quotes the
  // value.
  auto bad = decodeTrackerClaimsPage(claimsPage(claimItem(R"("tmdb_id":7,"categories":[{"id":2}])"), ""), nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), R"(metadata: invalid tracker claim value {"id":2})");
}

TEST(TrackerClaimValues, KeepOnlyItemsWithATMDBIdAndReadTheCursor) {
  // Of the five items three have no usable id: "0", null and a missing one. The other two stay,
  // one with its numbers given as padded text and one with an object where the season should be.
  std::string items = claimItem(R"("tmdb_id":"0","title":"a")") + "," + claimItem(R"("tmdb_id":null)") + "," +
                      claimItem(R"("title":"none")") + "," +
                      claimItem(R"("tmdb_id":" 123 ","season":"2","title":"  Show  ")") + "," +
                      claimItem(R"("tmdb_id":5,"season":{"x":1})");
  std::string cursor;
  auto page = decodeTrackerClaimsPage(claimsPage(items, "  abc "), &cursor);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->size(), 2u);
  EXPECT_EQ((*page)[0].TMDBID, 123);
  EXPECT_EQ((*page)[0].Season, 2);
  EXPECT_EQ((*page)[0].Title, "Show");
  // The unreadable season falls back to 0 and does not fail the page.
  EXPECT_EQ((*page)[1].Season, 0);
  EXPECT_EQ(cursor, "abc");
  // The cache reads back what it wrote, canonical names as themselves.
  auto again = decodeTrackerClaimsCache(encodeTrackerClaimsCache(*page, "2026-12-15"));
  // The second entry has no title and no lists, so this also covers how empty fields survive being
  // written and read.
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *page);
  EXPECT_FALSE(decodeTrackerClaimsCache("{not json"));
}

// A release with just what a target needs and no sign of TV, so it counts as a film. Tests change
// one field at a time to see which one matters.
api::PreparedMetadata movie1080WebDL(int64_t tmdb) {
  api::PreparedMetadata m;
  m.ExternalIDs.TMDBID = tmdb;
  m.Release.Resolution = "1080p";
  m.Type = "WEBDL";
  return m;
}

TEST(TrackerClaimMatch, NeedsIdTypeResolutionAndSeasonForTV) {
  // The values stand in the order title, season, TMDB id, categories, resolutions, types; the 0 is
  // the season and 42 the id.
  trackerClaimEntry claim{"t", 0, 42, {}, {"1080P"}, {"WEBDL"}};
  auto movie = trackerClaimTargetOf(movie1080WebDL(42));
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->category, "MOVIE");
  EXPECT_TRUE(trackerClaimMatches(claim, *movie));  // no categories: any
  // Each entry is held against the target of film 42 in 1080P as WEBDL. The rejected ones differ
  // from it in one respect each, so a failure points to one rule.
  struct Case {
    const char* name;
    trackerClaimEntry entry;
    bool want;
  } cases[] = {
      {"other id", {"", 0, 43, {}, {"1080P"}, {"WEBDL"}}, false},
      {"category TV", {"", 0, 42, {"TV"}, {"1080P"}, {"WEBDL"}}, false},
      {"category movie any case", {"", 0, 42, {" movie "}, {"1080p"}, {"webdl"}}, true},
      {"no resolutions", {"", 0, 42, {}, {}, {"WEBDL"}}, false},
      {"no types", {"", 0, 42, {}, {"1080P"}, {}}, false},
      {"other resolution", {"", 0, 42, {}, {"2160P"}, {"WEBDL"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(trackerClaimMatches(c.entry, *movie), c.want) << c.name;

  api::PreparedMetadata tv = movie1080WebDL(42);
  // The season alone turns the film into TV content and gives the target its season.
  tv.SeasonInt = 2;
  auto tvTarget = trackerClaimTargetOf(tv);
  ASSERT_TRUE(tvTarget);
  EXPECT_EQ(tvTarget->category, "TV");
  // Same id, type and resolution, but season 1 against 2: for TV that is enough to reject the
  // claim.
  EXPECT_FALSE(trackerClaimMatches(trackerClaimEntry{"", 1, 42, {}, {"1080P"}, {"WEBDL"}}, *tvTarget));
  EXPECT_TRUE(trackerClaimMatches(trackerClaimEntry{"", 2, 42, {"TV"}, {"1080P"}, {"WEBDL"}}, *tvTarget));

  // No valid target: TV known only from the parsed season, no resolution, no type, no id.
  api::PreparedMetadata parsedSeason = movie1080WebDL(42);
  // A parsed season makes the release TV, but the target takes its season from SeasonInt, which is
  // still 0, so there is no target.
  parsedSeason.Release.Season = 3;
  EXPECT_FALSE(trackerClaimTargetOf(parsedSeason));
  api::PreparedMetadata noRes = movie1080WebDL(42);
  noRes.Release.Resolution = "";
  EXPECT_FALSE(trackerClaimTargetOf(noRes));
  api::PreparedMetadata noType = movie1080WebDL(42);
  // With Type cleared, none of the four fields that can supply a type holds a value.
  noType.Type = "";
  EXPECT_FALSE(trackerClaimTargetOf(noType));
  noType.Release.Source = "UHDTV";  // the source still gives a type
  EXPECT_EQ(trackerClaimTargetOf(noType)->type, "HDTV");
  EXPECT_FALSE(trackerClaimTargetOf(movie1080WebDL(0)));
}

// Covers three small helpers that the claim step relies on: the TV test, the choice of trackers
// and the cache path.
TEST(TrackerClaimFacts, TVContentTrackersAndCachePath) {
  api::PreparedMetadata m;
  EXPECT_FALSE(isTVCategory(m));
  m.Release.Category = "TV";
  EXPECT_FALSE(isTVCategory(m));  // the category alone does not say
  // Each copy gets a single sign of TV, so each sign is shown to be enough by itself.
  api::PreparedMetadata a = m, b = m, c = m;
  a.Release.Season = 2;
  b.DailyEpisodeDate = "2024-01-02";
  c.TVPack = true;
  EXPECT_TRUE(isTVCategory(a));
  EXPECT_TRUE(isTVCategory(b));
  EXPECT_TRUE(isTVCategory(c));

  api::PreparedMetadata t;
  // The names mix case and spaces, and both supported trackers occur twice. One of each must
  // remain, while BLU and ptp drop out.
  t.Trackers = {"aither ", "BLU"};
  t.MatchedTrackers = {"AITHER", "btn"};
  t.TrackerIDs = {{"btn", "1"}, {"ptp", "2"}};
  EXPECT_EQ(trackersWithClaimChecks(t), (std::vector<std::string>{"AITHER", "BTN"}));

  testing::TempDataRoot root;
  auto path = trackerClaimsPath(root.DBPath().string(), "aither ");
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(fs::path(*path), root.Root() / "cache" / "banned" / "AITHER_claimed_releases.json");
}

// A data root, settings naming the fake AITHER, and the service over them.
class ClaimsStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data root is temporary, so cache files do not outlast the test or reach the user's own.
    cfg.MainSettings.DBPath = root.DBPath().string();
    config::TrackerConfig aither;
    // The announce address leads the claim requests to the fake server. Its path holds a marker
    // text that a later test looks for in the warnings, where it must not appear.
    aither.AnnounceURL = server.URL("/announce/secret-passkey");
    // The spaces around the key are deliberate: the request header is expected to carry it
    // trimmed.
    aither.APIKey = " key-1 ";
    cfg.Trackers.Trackers["AITHER"] = aither;
    rebuild();
  }
  // Makes a new service from the present settings. The cache file stays in the data root, so what
  // one service stored is there for the next.
  void rebuild() { svc = NewService(nullptr, {WithConfig(cfg), WithLogger(logger)}); }
  // Spelled out by hand and not taken from trackerClaimsPath, so a change of the file's place or
  // name shows up in the tests.
  std::string cachePath() const { return (root.Root() / "cache" / "banned" / "AITHER_claimed_releases.json").string(); }
  // A film with id 603, aimed at AITHER in lower case, so each test also passes through the name
  // normalization.
  api::PreparedMetadata release() const {
    api::PreparedMetadata m = movie1080WebDL(603);
    m.Trackers = {"aither"};
    return m;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the service before the
  // server and the data root it works with disappear.
  testing::TempDataRoot root;
  FakeServer server;
  config::Config cfg;
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<Service> svc;
};

TEST_F(ClaimsStep, FollowsCursorsBlocksAClaimedReleaseAndCachesTheClaims) {
  server.Handle("GET", "/api/internals/claim", [](const RecordedRequest& r) {
    // The first page claims another film and names a second page. Only that one holds 603, so a
    // block proves that the cursor was followed and the pages were joined.
    if (r.QueryValue("cursor").empty())
      return FakeResponse::JSON(claimsPage(claimItem(R"("tmdb_id":1,"resolutions":[3],"types":[4])"), "page2"));
    return FakeResponse::JSON(claimsPage(claimItem(R"("tmdb_id":603,"resolutions":["1080p"],"types":[4])"), ""));
  });
  auto out = svc->ApplyTrackerClaims(Context::Background(), release());
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->BlockedTrackers["AITHER"], (std::vector<std::string>{"claim"}));
  ASSERT_EQ(out->TrackerRuleFailures["AITHER"].size(), 1u);
  EXPECT_EQ(out->TrackerRuleFailures["AITHER"][0].Rule, "claim_active");
  EXPECT_EQ(out->TrackerRuleFailures["AITHER"][0].Reason, "AITHER has an active claim for this release");

  auto reqs = server.Requests();
  // Two pages mean exactly two requests; the first has no cursor and the second passes on the one
  // it was given.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer key-1");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
  EXPECT_EQ(reqs[0].raw_query, "per_page=100");
  EXPECT_EQ(reqs[1].raw_query, "cursor=page2&per_page=100");

  // The cache is for its owner only: 0600 for the file and 0700 for its directory.
  struct stat st{};
  ASSERT_EQ(::stat(cachePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(fs::path(cachePath()).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Blocking twice adds nothing twice, and the fresh cache answers without a request.
  auto again = svc->ApplyTrackerClaims(Context::Background(), *out);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->BlockedTrackers, out->BlockedTrackers);
  EXPECT_EQ(again->TrackerRuleFailures, out->TrackerRuleFailures);
  // The count is still 2, so the second call was answered from the file alone.
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(ClaimsStep, CacheLifetimeIsTwentyFourHours) {
  std::atomic<int> calls{0};
  // The server has no claims while the prepared file has one, so the result tells which of the two
  // answered.
  server.Handle("GET", "/api/internals/claim", [&calls](const RecordedRequest&) {
    ++calls;
    return FakeResponse::JSON(claimsPage("", ""));
  });
  fs::create_directories(fs::path(cachePath()).parent_path());
  std::vector<trackerClaimEntry> cached{{"Film", 0, 603, {}, {"1080P"}, {"WEBDL"}}};
  ASSERT_TRUE(files::WriteFileAtomic(cachePath(), encodeTrackerClaimsCache(cached, "2026-01-01"), 0600));
  // Setting the modification time back stands in for waiting. At 23 hours the file is still within
  // the 24 hours, so it must block without a request.
  fs::last_write_time(cachePath(), fs::file_time_type::clock::now() - std::chrono::hours(23));
  auto fresh = svc->ApplyTrackerClaims(Context::Background(), release());
  ASSERT_TRUE(fresh) << fresh.error().Message();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(fresh->BlockedTrackers.contains("AITHER"));

  // At 25 hours the file has expired. One request goes out, and its empty answer lifts the block.
  fs::last_write_time(cachePath(), fs::file_time_type::clock::now() - std::chrono::hours(25));
  auto stale = svc->ApplyTrackerClaims(Context::Background(), release());
  ASSERT_TRUE(stale) << stale.error().Message();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(stale->BlockedTrackers.contains("AITHER"));
  // The empty answer has replaced the old list in the file, so having no claims is remembered as
  // well.
  auto rewritten = decodeTrackerClaimsCache(*files::ReadFile(cachePath(), 1 << 20));
  ASSERT_TRUE(rewritten);
  EXPECT_TRUE(rewritten->empty());
}

TEST_F(ClaimsStep, AMissingKeyAsksNothingAndCachesNothing) {
  // A key of spaces counts as no key. Without one there is no request, no warning-free guess
  // written to disk and no block.
  cfg.Trackers.Trackers["AITHER"].APIKey = "  ";
  rebuild();
  auto out = svc->ApplyTrackerClaims(Context::Background(), release());
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_TRUE(out->BlockedTrackers.empty());
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_FALSE(fs::exists(cachePath()));
}

TEST_F(ClaimsStep, ARepeatedCursorEndsThePagesAndAnEndlessChainIsCapped) {
  server.Handle("GET", "/api/internals/claim", [](const RecordedRequest& r) {
    std::string item = claimItem(R"("tmdb_id":603,"resolutions":["1080P"],"types":["WEBDL"])");
    // Each page names the same cursor. The first page is empty and the second holds the claim, so
    // the block shows that entries from the page that repeats the cursor are kept.
    return FakeResponse::JSON(claimsPage(r.QueryValue("cursor").empty() ? "" : item, "same"));
  });
  auto out = svc->ApplyTrackerClaims(Context::Background(), release());
  ASSERT_TRUE(out) << out.error().Message();
  // The first answer records "same" and the second finds it already there, so paging stops after
  // two requests.
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_TRUE(out->BlockedTrackers.contains("AITHER"));

  // Without this the fresh file from the first half would answer and the server would not be
  // asked.
  fs::remove(cachePath());
  server.ClearRequests();
  // The cursor is built from the request's index, so it differs each time and only the page limit
  // can end the chain.
  server.Handle("GET", "/api/internals/claim", [](const RecordedRequest& r) {
    return FakeResponse::JSON(claimsPage("", "c" + std::to_string(r.index)));
  });
  auto endless = svc->ApplyTrackerClaims(Context::Background(), release());
  ASSERT_TRUE(endless) << endless.error().Message();
  // Hitting the limit is a failed lookup: the step itself succeeds and carries one warning.
  ASSERT_EQ(endless->SideLookupWarnings.size(), 1u);
  EXPECT_NE(endless->SideLookupWarnings[0].Message.find("more than"), std::string::npos)
      << endless->SideLookupWarnings[0].Message;
  EXPECT_EQ(server.RequestCount(), static_cast<size_t>(kClaimsMaxPages));
  // The pages read before the limit are not stored, as they would pass for a complete list.
  EXPECT_FALSE(fs::exists(cachePath()));
}

TEST_F(ClaimsStep, APIFailuresWarnAndCacheNothing) {
  // The expected text is the start of the message, because the decode case ends in the parser's
  // own words. The oversized body is valid JSON behind padding, so its size is what it must be
  // refused for.
  struct Case {
    const char* name;
    FakeResponse response;
    std::string want;
  } cases[] = {
      {"status", FakeResponse::JSON("{}", 503), "metadata: tracker claims fetch AITHER: status 503"},
      {"decode", FakeResponse::JSON("{\"data\": [", 200), "metadata: tracker claims decode AITHER: "},
      {"too large", FakeResponse::JSON(std::string(static_cast<size_t>(kClaimsMaxPageBytes) + 10, ' ') + "{}", 200),
       "metadata: tracker claims decode AITHER: answer larger than"},
  };
  for (Case& c : cases) {
    // No case leaves a cache file, so each one really asks the server again.
    server.Respond("GET", "/api/internals/claim", c.response);
    auto out = svc->ApplyTrackerClaims(Context::Background(), release());
    ASSERT_TRUE(out) << c.name << ": " << out.error().Message();
    // A failed lookup must not block the tracker; the release goes through with a warning in its
    // place.
    EXPECT_TRUE(out->BlockedTrackers.empty()) << c.name;
    ASSERT_EQ(out->SideLookupWarnings.size(), 1u) << c.name;
    const api::SideLookupWarning& w = out->SideLookupWarnings.front();
    EXPECT_EQ(w.Lookup, "tracker_claims");
    EXPECT_EQ(w.Tracker, "AITHER");
    EXPECT_EQ(w.Setting, "trackers.AITHER");
    // With position 0, rfind can match only at the start, so this is a prefix test.
    EXPECT_EQ(w.Message.rfind("AITHER claims not checked: " + c.want, 0), 0u) << c.name << ": " << w.Message;
    EXPECT_EQ(w.Message.find("secret-passkey"), std::string::npos);
    // The same message appears in both warning lists, the structured one and the plain one.
    EXPECT_EQ(out->LookupWarnings, std::vector<std::string>{w.Message});
    EXPECT_FALSE(fs::exists(cachePath())) << c.name;
  }
  // A site without the endpoint answers 404.
  server.Respond("GET", "/api/internals/claim", FakeResponse::Text("Not Found", 404));
  auto missing = svc->ApplyTrackerClaims(Context::Background(), release());
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_EQ(missing->SideLookupWarnings.size(), 1u);
  // Cancellation still stops the step.
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  // Unlike a failed request, a canceled context comes back as an error and is not turned into a
  // warning.
  EXPECT_FALSE(svc->ApplyTrackerClaims(ctx, release()));
}

TEST_F(ClaimsStep, OtherTrackersAreLeftAloneAndUncheckedBTNIsReported) {
  api::PreparedMetadata none = release();
  // Neither name has a claim check, so the release must come back unchanged and the server must
  // hear nothing.
  none.Trackers = {"BLU", " ptp"};
  auto out = svc->ApplyTrackerClaims(Context::Background(), none);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, none);
  EXPECT_TRUE(logger->Has(api::LogLevel::kDebug, "metadata: tracker claims skipped (no eligible trackers)"));
  EXPECT_EQ(server.RequestCount(), 0u);

  api::PreparedMetadata movie = release();
  // The release has no sign of TV, so the BTN provider leaves it with checked still true and no
  // warning arises.
  movie.Trackers = {"btn"};
  auto skipped = svc->ApplyTrackerClaims(Context::Background(), movie);
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(skipped->LookupWarnings.empty());  // only TV content has BTN claims
}

// A BTN site on loopback: the user page wants a session cookie, which the login sets.
class BTNClaims : public ClaimsStep {
 protected:
  void SetUp() override {
    // The base set-up comes first because it fills in cfg, which the lines below extend before
    // building the service again.
    ClaimsStep::SetUp();
    // Two host names lead to the same fake server, so the tests can tell which cookies go to which
    // host.
    setBTNClaimsSite({btn.BaseURL(), btn.URLWithHost("localhost", "")});
    cfg.Trackers.Trackers["BTN"].Username = "me";
    cfg.Trackers.Trackers["BTN"].Password = "pw";
    cfg.Trackers.Trackers["BTN"].OTPURI = "otpauth://totp/BTN?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    rebuild();
    btn.Handle("GET", "/user.php", [](const RecordedRequest& r) {
      // Without the session cookie the page redirects to the login form, which is how the fake
      // site shows that nobody is logged in.
      if (r.Header("Cookie").find("session=ok") != std::string::npos) return FakeResponse::Text("user");
      return FakeResponse::Redirect("/login.php");
    });
    btn.Handle("GET", "/login.php", [](const RecordedRequest&) { return FakeResponse::Text("login form"); });
    btn.Handle("POST", "/login.php", [](const RecordedRequest& r) {
      if (r.FormValue("password") != "pw") return FakeResponse::Text("no", 403);
      return FakeResponse::Text("welcome").Header("Set-Cookie", "session=ok; Path=/");
    });
    btn.Handle("GET", "/forums.php", [this](const RecordedRequest& r) {
      if (r.Header("Cookie").find("session=ok") == std::string::npos) return FakeResponse::Redirect("/login.php");
      // The page is read from the fixture at each request, and only a logged-in client gets it.
      return FakeResponse::Text(page);
    });
  }
  // The site addresses are set outside the fixture and would outlast it, so the usual ones are put
  // back for the tests that follow.
  void TearDown() override { setBTNClaimsSite({"https://broadcasthe.net", "https://backup.broadcasthe.net"}); }
  // Season and episode make the release TV content, without which the BTN check would be skipped.
  // The show name in ReleaseName is the one listed as claimed.
  api::PreparedMetadata episode() {
    api::PreparedMetadata m = release();
    m.Trackers = {"BTN"};
    m.SeasonInt = 1;
    m.EpisodeInt = 2;
    m.ReleaseName = "Foo.S01E02.1080p.WEB-DL-GRP";
    return m;
  }

  FakeServer btn;
  // Holds three traps beside the claimed show: an alias in brackets, a show listed only as
  // upcoming, and a second post with its own list that must not be read.
  std::string page =
      "<html><body><table id=\"post1405482\"><tr><td><div id=\"content1405482\" class=\"body\">Current Shows:<br>"
      "Foo (AKA: Bar) -- BTN Internal<br>Upcoming Shows:<br>Qux -- BTN</div></td></tr></table>"
      "<table id=\"post2\"><tr><td>Current Shows:<br>Episode -- BTN</td></tr></table></body></html>";
};

TEST_F(BTNClaims, LogsInReadsThePostAndBlocksAClaimedShow) {
  auto out = svc->ApplyTrackerClaims(Context::Background(), episode());
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->BlockedTrackers["BTN"], (std::vector<std::string>{"claim"}));
  ASSERT_EQ(out->TrackerRuleFailures["BTN"].size(), 1u);
  EXPECT_EQ(out->TrackerRuleFailures["BTN"][0].Reason,
            "BTN has an active claim for this release; up to 72 hours remain in the claim window");
  auto requests = btn.Requests();
  // The login is found by its method, as its place among the requests is not part of what is
  // tested.
  auto login = std::find_if(requests.begin(), requests.end(), [](const RecordedRequest& r) { return r.method == "POST"; });
  ASSERT_NE(login, requests.end());
  EXPECT_EQ(login->FormValue("username"), "me");
  // The code is derived from the OTP setting and changes with time, so only its length is checked.
  EXPECT_EQ(login->FormValue("code").size(), 6u);
  EXPECT_EQ(login->FormValue("keeplogged"), "1");
  auto cached = files::ReadFile(root.Root() / "cache" / "banned" / "BTN_claimed_releases.json", 1 << 20);
  ASSERT_TRUE(cached);
  // The alias is stored as a title of its own, in lower case.
  EXPECT_NE(cached->find("\"bar\""), std::string::npos);
  EXPECT_EQ(cached->find("episode"), std::string::npos);  // another post

  // The cache answers for 48 hours: no request the second time.
  size_t before = btn.RequestCount();
  api::PreparedMetadata other = episode();
  // Qux appears on the page only as an upcoming show, so it must not be blocked even though the
  // list was loaded.
  other.ReleaseName = "Qux.S01E02.1080p.WEB-DL-GRP";
  auto again = svc->ApplyTrackerClaims(Context::Background(), other);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->BlockedTrackers.empty());
  EXPECT_EQ(btn.RequestCount(), before);
}

TEST_F(BTNClaims, AFailedLoginLeavesBTNUnblockedButSaysSo) {
  // The fake site answers any other password with 403, so the forum page is never reached.
  cfg.Trackers.Trackers["BTN"].Password = "wrong";
  rebuild();
  auto out = svc->ApplyTrackerClaims(Context::Background(), episode());
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_TRUE(out->BlockedTrackers.empty());
  // The provider reports no claim but sets checked to false, and this is what turns into the
  // warning.
  EXPECT_EQ(out->LookupWarnings, (std::vector<std::string>{"BTN claims not checked"}));
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: BTN claims login failed: login status 403"));
  // The log may say that the login failed but must not repeat the password that was tried.
  for (const auto& line : logger->Lines(api::LogLevel::kWarn)) EXPECT_EQ(line.find("wrong"), std::string::npos);
}

TEST_F(BTNClaims, EachHostGetsOnlyItsOwnCookiesOfAnOlderFile) {
  ASSERT_TRUE(cookies::WriteMixedCookieFile(cfg.MainSettings.DBPath, "BTN",
                                            "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tok\n"
                                            "localhost\tFALSE\t/\tFALSE\t0\tbk\t1\n"));
  auto out = svc->ApplyTrackerClaims(Context::Background(), episode());
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->BlockedTrackers["BTN"], (std::vector<std::string>{"claim"}));
  auto requests = btn.Requests();
  ASSERT_FALSE(requests.empty());
  // The stored session opens the site: no login, and the main host hears only its own cookie.
  EXPECT_EQ(requests[0].path, "/user.php");
  // The comparison is exact, so a cookie belonging to the other host would make it fail.
  EXPECT_EQ(requests[0].Header("Cookie"), "session=ok");
  for (const RecordedRequest& r : requests) {
    // The stored session is enough, so no login form may be sent.
    EXPECT_NE(r.method, "POST") << r.path;
    for (const char* other : {"bank=", "mail="}) EXPECT_EQ(r.Header("Cookie").find(other), std::string::npos) << r.path;
  }
}

// The context is canceled before the step begins and there is no cache file to answer from, so the
// step must fail without a single request.
TEST_F(ClaimsStep, ACanceledContextStopsBeforeAsking) {
  Context ctx = Context::Background();
  auto [child, cancel] = WithCancel(ctx);
  cancel();
  EXPECT_FALSE(svc->ApplyTrackerClaims(child, release()));
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
}  // namespace pomex::metadata
