/*
 * Runs the RTF search against local fake servers and checks the entries, the requests sent, the
 * use of the key store and the skip notes. RTFFake supplies the environment for the search tests:
 * one server stands at the site's fixed address, a second one at the configured URL. The last test
 * needs no server and calls the query, date and age helpers directly.
 */
#include "trackers/impl/rtf/dupe.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/format.h"
#include "endpoints/override_for_test.h"
#include "testing/fake_server.h"
#include "trackers/impl/rtf/token.h"

namespace pomex::trackers::impl::rtf {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;

// A release that passes the age rule through Release.Year alone, as it has no TMDB data, and that
// is searched by IMDb id. Tests change single fields to make it fail.
api::PreparedMetadata rtfOldFilm() {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 12345;
  m.ExternalIDs.Category = "MOVIE";
  m.Release.Title = "Example";
  m.Release.Year = 1985;
  return m;
}

// The site's fixed address answers; the `url` setting names another site, which must stay unasked.
struct RTFFake {
  // Must be declared before the override, which reads its address; members are initialised in the
  // order of declaration.
  FakeServer server;
  FakeServer configured;
  endpoints::testing::ScopedOverride site{kDefaultSiteEndpoint, server.BaseURL()};
  RTFSearchEnv env;
  RTFFake(std::string key, std::string user, std::string pass) {
    env.site.http = std::make_shared<httpclient::Client>();
    config::TrackerConfig tc;
    tc.URL = configured.BaseURL();
    // Constructor arguments end up in the settings, while the key store starts empty, so a first
    // search depends on the configured key or a login.
    tc.APIKey = std::move(key);
    tc.Username = std::move(user);
    tc.Password = std::move(pass);
    env.site.cfg.Trackers.Trackers["RTF"] = tc;
    env.keys = std::make_shared<RTFKeyStore>();
  }
  size_t Count(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : server.Requests()) n += r.path == path;
    return n;
  }
};

// Mixes shapes on purpose: a numeric and a string id, a zero and a textual size, a padded link, a
// bare string among the files, and a stray string at the end that must not become an entry.
const char* kRTFReply =
    R"([{"id":42,"name":"Example.1985.1080p.BluRay-GRP","size":0,"files":[{"name":"a.mkv"},"x"]},
        {"id":"7","name":"Example.1985.720p","url":" https://elsewhere/t/7 ","size":"1234"}, "junk"])";

TEST(RTFSearch, FindsTorrentsWithTheConfiguredKey) {
  RTFFake fake("key-1", "", "");
  fake.server.Respond("GET", "/api/torrent", FakeResponse::JSON(kRTFReply));
  auto r = SearchRTF(Context::Background(), fake.env, rtfOldFilm());
  ASSERT_TRUE(r.has_value());
  // Asserted ahead of the entries, so a skip shows its reason instead of a bare count mismatch.
  ASSERT_TRUE(r->notes.empty()) << r->notes[0];
  ASSERT_EQ(r->entries.size(), 2u);
  const auto& a = r->entries[0];
  EXPECT_EQ(a.ID, "42");
  // The first element carries no url, so the link is built from the id; the second keeps its own
  // address with the padding removed.
  EXPECT_EQ(a.Link, fake.server.URL("/browse/t/42"));
  EXPECT_EQ(a.Download, fake.server.URL("/api/torrent/42/download"));
  // A size of 0 is treated as not known.
  EXPECT_FALSE(a.SizeKnown);
  EXPECT_EQ(a.Files, std::vector<std::string>{"a.mkv"});
  // The bare string counts as a file although it adds no name, hence two files and one name.
  EXPECT_EQ(a.FileCount, 2);
  EXPECT_EQ(r->entries[1].Link, "https://elsewhere/t/7");
  EXPECT_EQ(r->entries[1].SizeBytes, 1234);
  auto req = fake.server.LastRequest();
  EXPECT_EQ(req->Header("Authorization"), "key-1");
  EXPECT_EQ(req->QueryValue("imdbId"), "tt0012345");
  EXPECT_EQ(req->QueryValue("includingDead"), "1");
  EXPECT_FALSE(req->HasHeader("search") || !req->QueryValue("search").empty());
  EXPECT_TRUE(fake.configured.Requests().empty());
}

// With no configured key the first search has to log in, and the second must find the token in the
// store, which gives one login for two searches. The token arrives padded, and the fake accepts
// only its trimmed form.
TEST(RTFSearch, LoginOnceThenKeptKeyServesLaterSearches) {
  RTFFake fake("", "user", "pw");
  fake.server.Respond("POST", "/api/login", FakeResponse::JSON(R"({"token":" tok-9 "})"));
  fake.server.Handle("GET", "/api/torrent", [](const testing::RecordedRequest& req) {
    return req.Header("Authorization") == "tok-9" ? FakeResponse::JSON("[]") : FakeResponse::Text("no", 401);
  });
  for (int i = 0; i < 2; ++i) {
    auto r = SearchRTF(Context::Background(), fake.env, rtfOldFilm());
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->notes.empty());
  }
  EXPECT_EQ(fake.Count("/api/login"), 1u);
  // The login comes first among the requests because there was no key to try a search with.
  auto login = fake.server.Requests()[0];
  EXPECT_NE(login.body.find("\"username\":\"user\""), std::string::npos);
}

// Four searches start with a configured key that the site refuses. How many of them log in depends
// on timing: a thread that starts late may already find the new key in the store.
TEST(RTFSearch, ConcurrentRenewalsShareOneStore) {
  RTFFake fake("stale", "user", "pw");
  fake.server.Respond("POST", "/api/login", FakeResponse::JSON(R"({"token":"fresh"})"));
  fake.server.Handle("GET", "/api/torrent", [](const testing::RecordedRequest& req) {
    return req.Header("Authorization") == "fresh" ? FakeResponse::JSON(kRTFReply) : FakeResponse::Text("", 403);
  });
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    // Each thread gets its own copy of the environment, and only the key store behind the
    // shared_ptr is common to them.
    threads.emplace_back([&, copy = fake.env] {
      auto r = SearchRTF(Context::Background(), copy, rtfOldFilm());
      if (r && r->entries.size() == 2) ++ok;
    });
  }
  // Joining first makes the checks below see the final counter and store.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  EXPECT_EQ(fake.env.keys->Get().value_or(""), "fresh");
  // The number is remembered, not fixed, since anything from one to four logins is valid here.
  size_t logins = fake.Count("/api/login");
  // Later searches use the kept key: no further login.
  auto r = SearchRTF(Context::Background(), fake.env, rtfOldFilm());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(fake.Count("/api/login"), logins);
}

// Each case stops the search at a different point and expects no entries and exactly one note. A
// case without routes ends before the search needs an answer from the server.
TEST(RTFSearch, SkipReasons) {
  using namespace std::chrono;
  struct Case {
    std::string name, key, user, pass;
    std::function<void(FakeServer&)> routes;
    api::PreparedMetadata m;
    std::string reason;
  };
  auto young = rtfOldFilm();
  // Nine calendar years back is the newest year that must still fail, because the rule asks for a
  // difference above 9.
  young.Release.Year = static_cast<int>(year_month_day(floor<days>(system_clock::now())).year()) - 9;
  auto none = rtfOldFilm();
  none.ExternalIDs.IMDBID = 0;
  // A title of spaces counts as blank, and ReleaseName is empty too, so with the id gone nothing
  // is left to search for.
  none.Release.Title = "  ";
  auto status = [](int code) {
    return [code](FakeServer& s) { s.Respond("GET", "/api/torrent", FakeResponse::Text("", code)); };
  };
  std::vector<Case> cases = {
      {"no key, no login", "", "user", "", nullptr, rtfOldFilm(), "missing api_key for tracker"},
      {"too young", "k", "", "", nullptr, young, "RTF requires content older than 10 years"},
      {"no query", "k", "", "", nullptr, none, "missing imdb/title for RTF dupe search"},
      {"expired without login", "k", "", "", status(403), rtfOldFilm(),
       "RTF api key expired and username/password are missing"},
      {"401 twice", "k", "u", "p",
       [](FakeServer& s) {
         // Refuses the old key and the renewed one alike, which shows that the search is repeated
         // once and then given up.
         s.Respond("GET", "/api/torrent", FakeResponse::Text("", 401));
         s.Respond("POST", "/api/login", FakeResponse::JSON(R"({"token":"t2"})"));
       },
       rtfOldFilm(), "RTF search failed"},
      {"refresh fails", "k", "u", "p",
       [](FakeServer& s) {
         s.Respond("GET", "/api/torrent", FakeResponse::Text("", 401));
         // A successful reply whose object lacks the token must count as a failed login.
         s.Respond("POST", "/api/login", FakeResponse::JSON(R"({"nope":1})"));
       },
       rtfOldFilm(), "RTF api key refresh failed"},
      {"login without token", "", "u", "p",
       [](FakeServer& s) { s.Respond("POST", "/api/login", FakeResponse::JSON(R"({"token":""})")); }, rtfOldFilm(),
       "RTF api key unavailable: RTF login response missing token"},
      {"bad json", "k", "", "", [](FakeServer& s) { s.Respond("GET", "/api/torrent", FakeResponse::JSON("{")); },
       rtfOldFilm(), "RTF request failed"},
      {"server error", "k", "", "", status(500), rtfOldFilm(), "RTF search failed"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RTFFake fake(c.key, c.user, c.pass);
    if (c.routes) c.routes(fake.server);
    auto r = SearchRTF(Context::Background(), fake.env, c.m);
    // A skip is an ordinary result that carries a note, not an error.
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->entries.empty());
    // The expected reasons leave out the "skip: " prefix, which is added here.
    EXPECT_EQ(r->notes, std::vector<std::string>{"skip: " + c.reason});
    for (const auto& n : r->notes) EXPECT_EQ(n.find("pw"), std::string::npos);
  }
}

TEST(RTFSearch, QueryAndAgeRule) {
  using namespace std::chrono;
  api::PreparedMetadata m;
  // Covers the colon, the comma and both the straight and the curly apostrophe in one title.
  m.Release.Title = "Night Train: Return, Part 'II\u2019";
  auto q = buildRTFSearchParams(m);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(*q, (commonhttp::SearchQuery{{"includingDead", {"1"}}, {"search", {"Night Train Return Part II"}}}));

  auto today = floor<days>(system_clock::now());
  // Builds a film dated only by TMDB, so the age rule takes the path of full dates and not that of
  // years.
  auto film = [&](sys_days d) {
    api::PreparedMetadata f;
    f.ExternalIDs.Category = "MOVIE";
    api::TMDBMetadata t;
    auto ymd = year_month_day(d);
    t.ReleaseDate = Sprintf("%04d-%02d-%02d", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                            static_cast<unsigned>(ymd.day()));
    f.ExternalMetadata.TMDB = t;
    return f;
  };
  auto now = system_clock::now();
  // Pins the limit from both sides: 3653 days back passes and one day less does not.
  EXPECT_TRUE(isRTFContentOldEnough(now, film(today - days(3653))));
  EXPECT_FALSE(isRTFContentOldEnough(now, film(today - days(3652))));
  // Empty metadata has no date and no year, and unknown age passes.
  EXPECT_TRUE(isRTFContentOldEnough(now, api::PreparedMetadata{}));

  api::PreparedMetadata show;
  show.ExternalIDs.Category = "TV";
  api::TMDBMetadata t;
  t.FirstAirDate = "1990-01-01";
  show.ExternalMetadata.TMDB = t;
  api::IMDBMetadata im;
  api::IMDBEpisode ep;
  // Only the year is set, so the episode counts as January 1 of last year. That is later than the
  // first air date of 1990 and makes the show too new.
  ep.ReleaseDate.Year = static_cast<int>(year_month_day(today).year()) - 1;
  im.Episodes.push_back(ep);
  show.ExternalMetadata.IMDB = im;
  EXPECT_FALSE(isRTFContentOldEnough(now, show));
  show.ExternalMetadata.IMDB->Episodes[0].ReleaseDate.Year = 2001;
  EXPECT_EQ(rtfReferenceDate(show), std::optional<RTFDate>(sys_days(year(2001) / January / 1)));

  // In UTC this moment already falls on May 7, but the day is kept as written.
  EXPECT_EQ(parseRTFDate("2004-05-06T23:30:00-05:00"), std::optional<RTFDate>(sys_days(year(2004) / May / 6)));
  EXPECT_EQ(parseRTFDate("2004-05-06junk"), std::nullopt);
  EXPECT_EQ(parseRTFDate("2004-02-30"), std::nullopt);
}

}  // namespace
}  // namespace pomex::trackers::impl::rtf
