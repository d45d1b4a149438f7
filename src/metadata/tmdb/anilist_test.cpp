/*
 * Exercises the AniList calls of the client against a fake HTTP server: the full record by id, and
 * the choice among search hits. Each test scripts the /anilist route of the fixture's server_,
 * builds a client with MakeClient and checks the result, in most cases along with the recorded
 * requests, the log or the lookup warnings. Small helpers build hits, bodies of an exact size and
 * inputs. A later Respond or Handle on the route has to replace the earlier one, as several tests
 * script it more than once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "metadata/tmdb/client.h"
#include "metadata/tmdb/test_fixture.h"

namespace pomex::metadata::tmdb {
namespace {

// The native title is blank and the episode count is 12 in each hit, and ResolveAnimeChoosesAHit
// relies on that 12. A case can leave the English title empty to see romaji fill in for it.
ordered_json Hit(int id, int mal, const std::string& romaji, const std::string& english, int year,
                 std::vector<std::string> tags = {}) {
  ordered_json t = ordered_json::array();
  for (auto& name : tags) t.push_back({{"name", name}});
  return {{"id", id},           {"idMal", mal},   {"title", {{"romaji", romaji}, {"english", english}, {"native", ""}}},
          {"seasonYear", year}, {"episodes", 12}, {"tags", t}};
}

FakeResponse Hits(std::vector<ordered_json> hits) {
  return FakeResponse::JSON(
      ordered_json{{"data", {{"Page", {{"pageInfo", {{"total", hits.size()}}}, {"media", hits}}}}}}.dump());
}

// With exceptions turned off, a body that isn't JSON comes back as a discarded value in place of a
// throw.
ordered_json BodyOf(const RecordedRequest& r) { return ordered_json::parse(r.body, nullptr, false); }

// Pads a valid answer with trailing blanks, which JSON allows, so that size alone decides between
// success and refusal. The size must be at least the length of the answer, or the unsigned
// subtraction wraps round.
std::string MediaBody(size_t size) {
  std::string body = R"({"data":{"Media":{"id":5,"idMal":50,"description":"x"}}})";
  body.append(size - body.size(), ' ');
  return body;
}

TEST_F(TMDBTest, FetchAniListMetadataMapsTheRecord) {
  server_.Respond("POST", "/anilist", FakeResponse::JSON(R"({"data":{"Media":{
    "id": 5, "idMal": 50, "siteUrl": "https://anilist/5",
    "title": {"romaji": "R", "english": "E", "native": "N", "userPreferred": "U"},
    "description": "  text  ", "format": "TV", "status": "FINISHED",
    "startDate": {"year": 2019, "month": 4, "day": 7}, "endDate": {"year": 2019, "month": 4, "day": null},
    "season": "SPRING", "seasonYear": 2019, "episodes": 12, "duration": 24, "countryOfOrigin": "JP",
    "source": "MANGA", "coverImage": {"extraLarge": "xl", "large": "l", "medium": "m", "color": "#fff"},
    "bannerImage": "b", "genres": ["Action"], "synonyms": ["S"], "averageScore": 80, "meanScore": 81,
    "popularity": 9, "favourites": 3, "isAdult": false,
    "tags": [{"name": "Seinen", "rank": 90, "category": "Demographic", "isAdult": false,
              "isGeneralSpoiler": true, "isMediaSpoiler": false}, {"name": " ", "rank": 1}],
    "studios": {"nodes": [{"id": 1, "name": "Studio", "siteUrl": "s"}, {"id": 2, "name": ""}]},
    "trailer": null, "nextAiringEpisode": {"airingAt": 1700000000, "timeUntilAiring": 60, "episode": 13},
    "externalLinks": [{"site": "Site", "url": "u"}, {"site": " ", "url": ""}]}}})"));
  auto r = MakeClient("")->FetchAniListMetadata(Context::Background(), 50);  // AniList needs no TMDB key
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->AniListID, 5);
  EXPECT_EQ(r->TitleUserPreferred, "U");
  EXPECT_EQ(r->Description, "text");
  EXPECT_EQ(r->StartDate, "2019-04-07");
  // The null day in the answer reads as 0, so the date stops at the month.
  EXPECT_EQ(r->EndDate, "2019-04");
  EXPECT_EQ(r->CoverColor, "#fff");
  // The second tag has a blank name and is dropped, as are the studio without a name and the link
  // with neither site nor address.
  ASSERT_EQ(r->Tags.size(), 1u);
  EXPECT_TRUE(r->Tags[0].IsGeneralSpoiler);
  ASSERT_EQ(r->Studios.size(), 1u);
  EXPECT_EQ(r->Trailer.ID, "");
  EXPECT_EQ(r->NextAiringEpisode.Episode, 13);
  EXPECT_EQ(r->ExternalLinks.size(), 1u);
  auto body = BodyOf(*server_.LastRequest());
  EXPECT_EQ(body["variables"]["idMal"], 50);
  EXPECT_NE(body["query"].get<std::string>().find("Media(idMal: $idMal, type: ANIME)"), std::string::npos);
  EXPECT_EQ(server_.LastRequest()->Header("Content-Type"), "application/json");
}

TEST_F(TMDBTest, FetchAniListMetadataLimitsAndFailures) {
  auto client = MakeClient();
  for (int64_t id : {0, -3}) {
    auto r = client->FetchAniListMetadata(Context::Background(), id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->AniListID, 0);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);

  struct Case {
    const char* name;
    FakeResponse response;
    std::string want;  // "" for success
  } cases[] = {
      {"exactly the limit", FakeResponse::JSON(MediaBody(kMaxAniListMetadataBytes)), ""},
      {"one byte over", FakeResponse::JSON(MediaBody(kMaxAniListMetadataBytes + 1)),
       "anilist: metadata response too large: limit 1048576 bytes"},
      {"status", FakeResponse::JSON("{\"secret\":1}", 500), "anilist: http 500"},
      {"json", FakeResponse::JSON("{", 200), "anilist: decode metadata response: "},
      {"graphql", FakeResponse::JSON(R"({"errors":[{"message":"bad id"},{"message":"more"}],"data":{"Media":null}})"),
       "anilist: graphql metadata error: bad id"},
      {"no media", FakeResponse::JSON(R"({"data":{"Media":null}})"), ""},
  };
  for (auto& c : cases) {
    server_.Respond("POST", "/anilist", c.response);
    auto r = client->FetchAniListMetadata(Context::Background(), 50);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().Message().starts_with(c.want)) << c.name << ": " << r.error().Message();
      // The check on the start of the message would also pass if the response body were appended.
      // This one holds the status message to its exact text, so the "secret" in the body can't
      // show up in it.
      EXPECT_EQ(r.error().Message() == "anilist: http 500", std::string(c.name) == "status") << r.error().Message();
    }
  }
}

TEST_F(TMDBTest, AniListRetriesTimeOutsOnly) {
  std::atomic<int> calls = 0;
  // The handler reads this and then lowers it: from 2, the first two calls are delayed and the
  // third is answered at once.
  std::atomic<int> slowCalls = 2;
  server_.Handle("POST", "/anilist", [&](const RecordedRequest&) {
    ++calls;
    FakeResponse r = FakeResponse::JSON(R"({"data":{"Media":{"id":1,"idMal":50}}})");
    // Far past the client's limit (the server's end cuts it short), which in turn leaves a
    // loaded machine ample time for the quick answers.
    if (slowCalls-- > 0) r.delay = std::chrono::minutes(1);
    return r;
  });
  auto client = MakeClient("k", std::chrono::seconds(2));
  auto r = client->FetchAniListMetadata(Context::Background(), 50);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->MALID, 50);
  EXPECT_EQ(calls.load(), 3);
  auto warns = logger_->Lines(api::LogLevel::kWarn);
  // The number is that of the attempt about to start, so three attempts leave two lines.
  EXPECT_EQ(warns, (std::vector<std::string>{"tmdb: anilist metadata request timed out for mal=50, retrying (2/3)",
                                             "tmdb: anilist metadata request timed out for mal=50, retrying (3/3)"}));

  // Three time-outs: the third failure comes back unchanged.
  calls = 0;
  // The first run left the counter at -1, so it's set again; from 3, each of the three attempts
  // times out.
  slowCalls = 3;
  r = client->FetchAniListMetadata(Context::Background(), 50);
  ASSERT_FALSE(r);
  EXPECT_EQ(calls.load(), 3);
  EXPECT_TRUE(r.error().Message().starts_with("anilist: execute metadata request: ")) << r.error().Message();

  // A status failure is not retried.
  calls = 0;
  server_.Handle("POST", "/anilist", [&](const RecordedRequest&) {
    ++calls;
    return FakeResponse::JSON("{}", 503);
  });
  EXPECT_FALSE(client->FetchAniListMetadata(Context::Background(), 50));
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(TMDBTest, AniListCancellationStopsAtOnce) {
  FakeResponse slow = FakeResponse::JSON(R"({"data":{"Media":null}})");
  slow.delay = std::chrono::minutes(1);
  server_.Respond("POST", "/anilist", slow);
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The cancel comes once the request is with the server, however long it took to get there.
  std::jthread canceller([this, cancel = cancel] {
    server_.WaitForRequests(1, std::chrono::minutes(1));
    cancel();
  });
  auto r = MakeClient()->FetchAniListMetadata(ctx, 50);
  ASSERT_FALSE(r);
  // The first half is the prefix that WithAniListAttempts adds, the second the context's own
  // error, wrapped so that errors::Is still finds ErrCanceled. The count of one request below
  // shows that no retry followed the cancel.
  EXPECT_EQ(r.error().Message(), "context canceled: context canceled");
  EXPECT_TRUE(errors::Is(r.error(), ErrCanceled));
  EXPECT_EQ(server_.RequestCount(), 1u);
}

MetadataInput AnimeInput(std::string filename = "", std::string season = "", int64_t mal = 0) {
  MetadataInput in;
  in.Filename = std::move(filename);
  in.Season = std::move(season);
  in.MALManual = mal;
  return in;
}

// The title is "Show" in each case. The first two want season 2, one from Season and one from the
// file name, and expect "Show Season 2" whether it's listed after the exact title or before it.
// Without a wanted season the closest title wins. The last case sets the id 99 by hand, which must
// survive a hit that carries 10, and fills the blank romaji title from the English one.
TEST_F(TMDBTest, ResolveAnimeChoosesAHit) {
  struct Case {
    const char* name;
    std::vector<ordered_json> hits;
    MetadataInput input;
    std::string wantRomaji;
    std::string wantEnglish;
    int64_t wantMAL;
    std::string wantDemographic;
    std::string wantYear;
  } cases[] = {
      {"season match beats a better score",
       {Hit(1, 10, "Show", "", 2019), Hit(2, 20, "Show Season 2", "", 2021)},
       AnimeInput("", "S02"),
       "Show Season 2",
       "Show Season 2",
       20,
       "Mina",
       "2021"},
      {"season match listed first",
       {Hit(2, 20, "Show Season 2", "", 2021), Hit(1, 10, "Show", "", 2019)},
       AnimeInput("Show S02 1080p"),
       "Show Season 2",
       "Show Season 2",
       20,
       "Mina",
       "2021"},
      {"best score without a season",
       {Hit(1, 10, "Other", "", 0), Hit(2, 20, "Show", "", 2019)},
       AnimeInput(),
       "Show",
       "Show",
       20,
       "Mina",
       "2019"},
      {"demographic order counts",
       {Hit(1, 10, "Show", "", 0, {"Seinen", "Shounen"})},
       AnimeInput(),
       "Show",
       "Show",
       10,
       "Shounen",
       ""},
      {"blank romaji", {Hit(1, 10, "  ", "X", 0, {"Josei"})}, AnimeInput("", "", 99), "X", "X", 99, "Josei", ""},
  };
  auto client = MakeClient();
  for (auto& c : cases) {
    server_.Respond("POST", "/anilist", Hits(c.hits));
    auto r = client->ResolveAnime(Context::Background(), "Show", c.input);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->Romaji, c.wantRomaji) << c.name;
    EXPECT_EQ(r->English, c.wantEnglish) << c.name;
    EXPECT_EQ(r->MALID, c.wantMAL) << c.name;
    EXPECT_EQ(r->Demographic, c.wantDemographic) << c.name;
    EXPECT_EQ(r->SeasonYear, c.wantYear) << c.name;
    EXPECT_EQ(r->Episodes, 12);
  }
  // With a manual id every search is by id.
  auto body = BodyOf(*server_.LastRequest());
  // The last case is the one with the manual id, so the last recorded request shows the search by
  // id.
  EXPECT_EQ(body["variables"]["search"], 99);
  EXPECT_NE(body["query"].get<std::string>().find("idMal: $search"), std::string::npos);
}

// The first search finds nothing and the second fails with status 500, so the call moves from the
// title to the file name and still succeeds with the defaults. The empty answer leaves no warning;
// the failed search leaves one.
TEST_F(TMDBTest, ResolveAnimeSearchesAndSwallowsFailures) {
  std::vector<std::string> searched;
  std::mutex mu;
  server_.Handle("POST", "/anilist", [&](const RecordedRequest& r) {
    std::lock_guard lock(mu);
    searched.push_back(BodyOf(r)["variables"]["search"].get<std::string>());
    if (searched.size() == 1) return Hits({});
    return FakeResponse::JSON("{}", 500);
  });
  auto r = MakeClient()->ResolveAnime(WarningContext(), "Some-Show  The Movie", AnimeInput("Some.Show.2019.1080p"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Demographic, "Mina");
  EXPECT_EQ(r->MALID, 0);
  EXPECT_EQ(r->Romaji, "");
  // The hyphen becomes a space, and "The Movie" goes along with the extra blanks. The dots of the
  // file name stay, as the cleaning doesn't touch them.
  EXPECT_EQ(searched, (std::vector<std::string>{"Some Show", "Some.Show.2019.1080p"}));
  EXPECT_EQ(warnings_->List(), std::vector<std::string>{"AniList lookup failed: anilist: http 500"});
  EXPECT_TRUE(logger_->Has(api::LogLevel::kWarn, "tmdb: anilist search failed"));
}

}  // namespace
}  // namespace pomex::metadata::tmdb
