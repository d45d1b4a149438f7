/*
 * Drives the IMDb client over HTTP against a fake server and checks both the GraphQL queries it
 * sends and the records it builds from the answers. Each test takes a client from the fixture,
 * installs the answer for POST "/", calls GetInfo, GetEpisodeInfo or Search, then reads the
 * recorded requests, log lines and lookup warnings. Two helpers read queries back out of recorded
 * requests, and the others build answer bodies. An answer has to be installed before the call that
 * needs it, and tests that loop over cases install a new one each round.
 */
#include "metadata/imdb/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>

#include "httpclient/client.h"
#include "metadata/metautil/logger_for_test.h"
#include "metadata/metautil/provider.h"
#include "testing/fake_server.h"

namespace pomex::metadata::imdb {
namespace {

using nlohmann::ordered_json;
using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

// The GraphQL text of a recorded request, or "" when the body is not a JSON object with a "query"
// member. The third argument of parse turns exceptions off: a bad body becomes a discarded value,
// for which is_object() is false.
std::string QueryOf(const RecordedRequest& r) {
  auto body = ordered_json::parse(r.body, nullptr, false);
  // The contains check must come before the index below: on a non-const object operator[] inserts
  // a null for an absent key, and get<std::string> throws on null.
  if (!body.is_object() || !body.contains("query")) return "";
  return body["query"].get<std::string>();
}

// The searchTerm of an advanced search query, unescaped once as GraphQL reads it.
std::string SearchTermOf(const std::string& query) {
  // Must match the client's spelling to the character, the blank after the colon included;
  // otherwise each term reads as "".
  const std::string marker = "searchTerm: \"";
  size_t start = query.find(marker);
  if (start == std::string::npos) return "";
  start += marker.size();
  std::string out;
  // Stops at the first quote that no backslash precedes, which is the end of the GraphQL string.
  for (size_t i = start; i < query.size() && query[i] != '"'; ++i) {
    // Drops the backslash and keeps the character after it, so an escaped quote does not end the
    // term: a\"b is read as a"b. The bounds check keeps a backslash at the very end of the query
    // from reading past it.
    if (query[i] == '\\' && i + 1 < query.size()) ++i;
    out.push_back(query[i]);
  }
  return out;
}

ordered_json SearchEdge(const std::string& id, const std::string& title, int year, const std::string& type = "Movie") {
  return {{"node",
           {{"title",
             {{"id", id},
              {"titleText", {{"text", title}}},
              {"titleType", {{"text", type}}},
              {"releaseYear", {{"year", year}}},
              {"plot", {{"plotText", {{"plainText", "plot of " + title}}}}},
              {"primaryImage", {{"url", "https://img/" + id}}}}}}}};
}

// A whole search answer. An empty list gives total 0 and an empty edges array, which is a valid
// answer without hits, not a failure.
FakeResponse SearchAnswer(const std::vector<ordered_json>& edges) {
  ordered_json body = {{"data", {{"advancedTitleSearch", {{"total", edges.size()}, {"edges", edges}}}}}};
  return FakeResponse::JSON(body.dump());
}

// GoogleTest builds a new fixture for each test, so installed answers, the request count and the
// recorded log lines do not carry over from one test to the next.
class IMDbClientTest : public ::testing::Test {
 protected:
  // The default is the production time-out, so tests that do not care about time run with it;
  // TimeOutHolds passes a short one.
  std::shared_ptr<Client> MakeClient(std::chrono::milliseconds timeout = std::chrono::milliseconds(kRequestTimeout)) {
    httpclient::ClientOptions options;
    options.total_timeout = timeout;
    // The API address and the site address differ on purpose: requests must reach the fake server,
    // while IMDbURL must be built from the site address.
    auto client = std::make_shared<Client>(std::make_shared<httpclient::Client>(options), logger_, server_.URL("/"),
                                           "https://site.example");
    // With the default pause of one second, a cascade of several queries would spend seconds
    // waiting.
    client->SetSearchPauseForTest(std::chrono::milliseconds(20));
    return client;
  }

  FakeServer server_;
  std::shared_ptr<metautil::testing::RecordingLogger> logger_ = std::make_shared<metautil::testing::RecordingLogger>();
};

// A series whose fields cover the mapping's edge cases: null runtime and end year, empty texts in
// lists, a credit without an id, two credit groups matching "Stars", seasons given as text and as
// a number, a blank episode title, a season 0 special, an episode entry that is not an object, and
// two runtimes that fall in the same minute. GetInfoMapsTheTitle has an expectation for each of
// these, so change the two together.
ordered_json FullTitle() {
  return ordered_json::parse(R"({
    "id": "tt0111161",
    "titleText": {"text": "The Show", "isOriginalTitle": false, "country": {"text": "US"}},
    "originalTitleText": {"text": "El Show"},
    "releaseYear": {"year": 2019, "endYear": null},
    "titleType": {"id": "tvSeries"},
    "plot": {"plotText": {"plainText": ""}},
    "ratingsSummary": {"aggregateRating": 8.25, "voteCount": 1234},
    "primaryImage": {"url": "https://img/cover.jpg"},
    "runtime": null,
    "titleGenres": {"genres": [{"genre": {"text": "Drama"}}, {"genre": {"text": ""}}, {"genre": {"text": "Crime"}}]},
    "principalCredits": [
      {"category": {"text": "Creators"}, "credits": [{"name": {"id": "nm1", "nameText": {"text": "Ann"}}},
                                                     {"name": {"id": "", "nameText": {"text": "Nobody"}}}]},
      {"category": {"text": "Stars"}, "credits": [{"name": {"id": "nm2", "nameText": {"text": "Bo"}}}]},
      {"category": {"text": "Stars again"}, "credits": [{"name": {"id": "nm3", "nameText": {"text": "Cy"}}}]}
    ],
    "episodes": {"episodes": {"edges": [
      {"node": {"id": "tt1", "titleText": {"text": "Pilot"}, "releaseYear": {"year": 2019},
                "releaseDate": {"year": 2019, "month": 3, "day": 4},
                "series": {"displayableEpisodeNumber": {"displayableSeason": {"season": "1"}, "episodeNumber": {"text": "1"}}}}},
      {"node": {"id": "tt2", "titleText": {"text": "  "}, "releaseYear": {"year": 2020},
                "series": {"displayableEpisodeNumber": {"displayableSeason": {"season": 1}, "episodeNumber": {"text": "2"}}}}},
      {"node": {"id": "tt3", "titleText": {"text": "Two"}, "releaseYear": {"year": 2021},
                "series": {"displayableEpisodeNumber": {"displayableSeason": {"season": "2"}, "episodeNumber": {"text": "1"}}}}},
      {"node": {"id": "tt4", "titleText": {"text": "Special"}, "releaseYear": {"year": 2018},
                "series": {"displayableEpisodeNumber": {"displayableSeason": {"season": "0"}}}}},
      "not an object"
    ], "pageInfo": {"hasNextPage": false}, "total": 4}},
    "runtimes": {"edges": [
      {"node": {"id": "r1", "seconds": 7200, "displayableProperty": {"value": {"plainText": "Theatrical"}}, "attributes": []}},
      {"node": {"id": "r2", "seconds": 7230, "displayableProperty": {"value": {"plainText": "Director's Cut"}},
                "attributes": [{"text": "uncut"}, {"text": ""}, {"text": "extended"}]}}
    ]},
    "technicalSpecifications": {"soundMixes": {"items": [{"text": "Dolby Atmos"}, {"text": ""}, {"text": "DTS"}]}},
    "akas": {"edges": [{"node": {"text": "Le Show", "country": {"text": "France"}, "language": {"text": "French"},
                                 "attributes": [{"text": "working title"}]}},
                       {"node": {}}]},
    "countriesOfOrigin": {"countries": [{"text": "United States"}, {"text": ""}, {"text": "Canada"}]}
  })");
}

TEST_F(IMDbClientTest, GetInfoMapsTheTitle) {
  server_.Handle("POST", "/", [](const RecordedRequest&) {
    return FakeResponse::JSON(ordered_json{{"data", {{"title", FullTitle()}}}}.dump());
  });
  auto client = MakeClient();
  // The bare number is normalised before the query is built: "111161" has six digits and is padded
  // to seven behind "tt".
  auto info = client->GetInfo(Context::Background(), "111161", "es", true);
  ASSERT_TRUE(info) << info.error().Message();
  auto req = server_.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Content-Type"), "application/json");
  EXPECT_NE(QueryOf(*req).find("title(id: \"tt0111161\")"), std::string::npos);

  EXPECT_EQ(info->IMDbID, "tt0111161");
  EXPECT_EQ(info->IMDbURL, "https://site.example/title/tt0111161");
  EXPECT_EQ(info->Title, "The Show");
  EXPECT_EQ(info->AKA, "El Show");
  // Taken from the first country of origin, not from the "US" beside the title text; CountryList
  // joins the non-empty ones.
  EXPECT_EQ(info->Country, "United States");
  EXPECT_EQ(info->CountryList, "United States, Canada");
  EXPECT_EQ(info->Year, 2019);
  EXPECT_EQ(info->EndYear, 0);
  EXPECT_EQ(info->Type, "tvSeries");
  // The runtime is null in the answer, so the 60-minute default applies.
  EXPECT_EQ(info->RuntimeMinutes, 60);
  EXPECT_EQ(info->RuntimeText, "60");
  EXPECT_EQ(info->Plot, "No plot available");
  EXPECT_EQ(info->Genres, "Drama, Crime");
  EXPECT_DOUBLE_EQ(info->Rating, 8.25);
  // 8.25 is exact in binary, so rounding it to one decimal is a true tie, which goes to the even
  // digit: 8.2, not 8.3.
  EXPECT_EQ(info->RatingText, "8.2");
  EXPECT_EQ(info->RatingCount, 1234);
  // The second creator has a name but an empty id and is left out.
  ASSERT_EQ(info->Creators.size(), 1u);
  EXPECT_EQ(info->Creators[0].Name, "Ann");
  ASSERT_EQ(info->Stars.size(), 1u);  // later matching groups are ignored
  EXPECT_EQ(info->Stars[0].ID, "nm2");
  EXPECT_TRUE(info->Directors.empty());
  // Minutes are whole: 7200 / 60 is 120, and 7230 / 60 is 120.5, cut to 120. The empty attribute
  // between "uncut" and "extended" is dropped.
  EXPECT_EQ(info->Editions,
            (std::vector<std::string>{"Theatrical (120 min)", "Director's Cut (120 min) [uncut, extended]"}));
  // Details are keyed by the minutes as text. Both editions have the key "120", so the later one
  // replaces the first, while Editions above keeps both.
  ASSERT_EQ(info->EditionDetails.size(), 1u);
  EXPECT_EQ(info->EditionDetails["120"].DisplayName, "Director's Cut");
  EXPECT_EQ(info->EditionDetails["120"].Seconds, 7230);
  // The empty node still counts as an entry, with empty fields.
  ASSERT_EQ(info->Akas.size(), 2u);
  EXPECT_EQ(info->Akas[0].Country, "France");
  EXPECT_EQ(info->Akas[0].Attributes, std::vector<std::string>{"working title"});
  // Four of the five edges: the one that is plain text is skipped.
  ASSERT_EQ(info->Episodes.size(), 4u);
  EXPECT_EQ(info->Episodes[0].Season, 1);  // a season given as text
  EXPECT_EQ(info->Episodes[0].ReleaseDate.Month, 3);
  EXPECT_EQ(info->Episodes[1].Title, "Unknown Title");
  // Seasons 1 and 2; the special of season 0 stays in Episodes but gets no summary.
  ASSERT_EQ(info->SeasonsSummary.size(), 2u);
  EXPECT_EQ(info->SeasonsSummary[0].Season, 1);
  EXPECT_EQ(info->SeasonsSummary[0].Year, 2019);
  // Season 1 has episodes from 2019 and 2020, so the range shows both and Year is the earlier. A
  // season within one year, like season 2 below, shows that year alone.
  EXPECT_EQ(info->SeasonsSummary[0].YearRange, "2019-2020");
  EXPECT_EQ(info->SeasonsSummary[1].YearRange, "2021");
  EXPECT_EQ(info->SoundMixes, (std::vector<std::string>{"Dolby Atmos", "DTS"}));
  // Depends on the clock: the episode years run from 2018 to 2021, so 2021 is the nearest whenever
  // the current year is 2021 or later.
  EXPECT_EQ(info->TVYear, 2021);  // the episode year closest to now
  // The caller's argument handed through; the answer holds no such value.
  EXPECT_EQ(info->OriginalLanguage, "es");
  EXPECT_TRUE(logger_->Has(api::LogLevel::kTrace, "imdb: info loaded id=tt0111161 title=\"The Show\" year=2019"));
  EXPECT_TRUE(logger_->Has(api::LogLevel::kDebug, "imdb: info loaded for tt0111161"));
}

TEST_F(IMDbClientTest, NotFoundIsAnEmptyRecord) {
  auto client = MakeClient();
  // Each of these normalises to no id at all, "0" included, so both lookups return an empty
  // record.
  for (const char* blank : {"0", "   ", ""}) {
    auto info = client->GetInfo(Context::Background(), blank, "", false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->IMDbID, "");
    auto ep = client->GetEpisodeInfo(Context::Background(), blank, false);
    ASSERT_TRUE(ep);
    EXPECT_EQ(ep->ID, "");
  }
  // Checked before any answer is installed: a blank id must not cost a request.
  EXPECT_EQ(server_.RequestCount(), 0u);

  // An unknown id answers with a GraphQL error and status 200: empty, logged and warned.
  server_.Respond("POST", "/",
                  FakeResponse::JSON(R"({"errors":[{"message":"title not found"}],"data":{"title":null}})"));
  // Warnings travel in the context, so the call must get this ctx for the list to fill.
  auto warnings = std::make_shared<metautil::LookupWarnings>();
  Context ctx = metautil::WithLookupWarnings(Context::Background(), warnings);
  auto info = client->GetInfo(ctx, "tt9999999", "", false);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->IMDbID, "");
  EXPECT_TRUE(logger_->Has(api::LogLevel::kWarn, "title not found"));
  EXPECT_EQ(warnings->List(), std::vector<std::string>{"IMDb answered with an error: title not found"});

  // Here the title is an empty object instead of null; without an id it counts as not found too.
  server_.Respond("POST", "/", FakeResponse::JSON(R"({"data":{"title":{}}})"));
  auto ep = client->GetEpisodeInfo(Context::Background(), "tt1", false);
  ASSERT_TRUE(ep);
  EXPECT_EQ(ep->ID, "");
}

TEST_F(IMDbClientTest, Failures) {
  // The want field is a prefix, because the decode error goes on with the JSON library's own text.
  // The 503 case also shows that the quoted body is trimmed and its password value masked. The
  // oversized body is one byte over 16 << 20 = 16777216 and all blanks, so it is no valid JSON
  // either; the expected message proves that the size is checked before decoding.
  struct Case {
    const char* name;
    FakeResponse response;
    std::string want;
  } cases[] = {
      {"status", FakeResponse::JSON(R"(  {"message":"boom","password":"hunter2"}  )", 503),
       R"(imdb: http 503: {"message":"boom","password":"[REDACTED]"})"},
      {"json", FakeResponse::JSON("{not json", 200), "imdb: decode GraphQL response: "},
      {"oversized", FakeResponse::JSON(std::string(kMaxResponseBytes + 1, ' '), 200),
       "imdb: read GraphQL response: body exceeds 16777216 bytes"},
  };
  auto client = MakeClient();
  for (auto& c : cases) {
    server_.Respond("POST", "/", c.response);
    auto info = client->GetInfo(Context::Background(), "tt1", "", false);
    ASSERT_FALSE(info) << c.name;
    EXPECT_TRUE(info.error().Message().starts_with(c.want)) << c.name << ": " << info.error().Message();
  }
}

TEST_F(IMDbClientTest, TimeOutHolds) {
  FakeResponse slow = FakeResponse::JSON(R"({"data":{}})");
  // The delay is far beyond the client's 200 ms and the body itself is valid, so the time-out is
  // what makes the call fail.
  slow.delay = std::chrono::milliseconds(3000);
  server_.Respond("POST", "/", slow);
  auto client = MakeClient(std::chrono::milliseconds(200));
  auto info = client->GetInfo(Context::Background(), "tt1", "", false);
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().Message().starts_with("imdb: execute GraphQL request: ")) << info.error().Message();
  // The message gains a prefix, yet the HTTP client's own error stays in the chain for callers
  // that test for it.
  EXPECT_TRUE(errors::Is(info.error(), httpclient::ErrTimeout));
}

TEST_F(IMDbClientTest, QueryTextsAreFullyEscaped) {
  server_.Respond("POST", "/", FakeResponse::JSON(R"({"data":{"title":null}})"));
  auto client = MakeClient();
  // The id holds a quote, a backslash, a newline and a control character. Unescaped, the quote
  // would end the GraphQL string and the rest would be read as query text.
  ASSERT_TRUE(client->GetInfo(Context::Background(), "tt1\"){x}\\\n\x01", "", false));
  std::string query = QueryOf(*server_.LastRequest());
  EXPECT_NE(query.find(R"(title(id: "tt1\"){x}\\\n\u0001"))"), std::string::npos) << query;
}

TEST_F(IMDbClientTest, EpisodeLookup) {
  server_.Respond("POST", "/", FakeResponse::JSON(R"({"data":{"title":{
      "id":"tt5","titleText":{"text":"Ep"},
      "series":{"displayableEpisodeNumber":{"displayableSeason":{"id":"s1","season":"1","text":"1"},
                                            "episodeNumber":{"id":"e2","text":"2"}},
                "nextEpisode":{"id":"tt6","titleText":{"text":"Next"}},
                "previousEpisode":{"id":"tt4","titleText":{"text":"Prev"}},
                "series":{"id":"tt100","titleText":{"text":"The Series"}}}}}})"));
  auto client = MakeClient();
  auto ep = client->GetEpisodeInfo(Context::Background(), "5", true);
  ASSERT_TRUE(ep);
  // The request uses the padded id, while the result's ID below is the "tt5" of the answer.
  EXPECT_NE(QueryOf(*server_.LastRequest()).find("tt0000005"), std::string::npos);
  EXPECT_EQ(ep->ID, "tt5");
  EXPECT_EQ(ep->Series.SeasonID, "s1");
  EXPECT_EQ(ep->Series.EpisodeText, "2");
  EXPECT_EQ(ep->Series.SeriesTitle, "The Series");
  EXPECT_EQ(ep->NextEpisode.Title, "Next");
  EXPECT_EQ(ep->PreviousEpisode.ID, "tt4");
  EXPECT_TRUE(logger_->Has(api::LogLevel::kTrace, "series=\"The Series\" season=1 episode=2"));

  // A film has a null series: the lookup succeeds and the series fields stay empty.
  server_.Respond("POST", "/",
                  FakeResponse::JSON(R"({"data":{"title":{"id":"tt7","titleText":{"text":"Film"},"series":null}}})"));
  ep = client->GetEpisodeInfo(Context::Background(), "tt7", false);
  ASSERT_TRUE(ep);
  EXPECT_EQ(ep->Title, "Film");
  EXPECT_EQ(ep->Series.SeriesID, "");
}

TEST_F(IMDbClientTest, SearchSingleResultNeedsNoPause) {
  server_.Handle("POST", "/",
                 [](const RecordedRequest&) { return SearchAnswer({SearchEdge("tt0133093", "The Matrix", 1999)}); });
  auto client = MakeClient();
  int pauses = 0;
  // Replaces the wait with a counter, so a pause before or after the sole query would show up.
  client->SetSearchSleeperForTest([&](const Context&, std::chrono::milliseconds) {
    ++pauses;
    return OkStatus();
  });
  // The lambda is called on the spot, which lets a test set just the fields it needs and leave the
  // others at their defaults.
  auto result = client->Search(Context::Background(), [&] {
    SearchInput in;
    in.Filename = "The Matrix";
    in.UntouchedFilename = "The.Matrix.1999.1080p.BluRay.x264-GRP";
    return in;
  }());
  ASSERT_TRUE(result);
  EXPECT_EQ(pauses, 0);
  // The id is the number behind "tt", without its leading zeros.
  EXPECT_EQ(result->IMDbID, 133093);
  EXPECT_TRUE(result->AutoSelected);
  // A sole hit is chosen outright and not listed as a candidate.
  EXPECT_TRUE(result->Candidates.empty());
  ASSERT_EQ(server_.RequestCount(), 1u);
  std::string query = QueryOf(*server_.LastRequest());
  // The year from the release name filters the first query.
  EXPECT_NE(query.find(R"(releaseDateRange: {start: "1998-01-01", end: "2000-12-31"})"), std::string::npos) << query;
}

TEST_F(IMDbClientTest, SearchCascadeOrder) {
  // Every query in order of arrival. The year filter is recognised by the releaseDateConstraint in
  // the query text.
  std::vector<std::pair<std::string, bool>> seen;  // (term, filtered)
  std::mutex mu;
  server_.Handle("POST", "/", [&](const RecordedRequest& r) {
    std::string q = QueryOf(r);
    std::lock_guard lock(mu);
    seen.emplace_back(SearchTermOf(q), q.find("releaseDateConstraint") != std::string::npos);
    // No hits, so the cascade never ends early and runs through all its steps.
    return SearchAnswer({});
  });
  auto client = MakeClient();
  auto result = client->Search(Context::Background(), [&] {
    SearchInput in;
    in.Filename = "The Lord and Rings Movie";
    in.SearchYear = 2001;
    in.SecondaryTitle = "Alt Title";
    in.ParsedTitle = "Parsed";
    return in;
  }());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->IMDbID, 0);
  // "and" is searched as "&". The steps are: full title with the year, secondary title, title
  // without its leading "The" with the year, full title without the year, parsed title, then the
  // title with one and with two words cut from its end. The order matters, since a hit ends the
  // cascade.
  std::vector<std::pair<std::string, bool>> want = {
      {"The Lord & Rings Movie", true},
      {"Alt Title", false},
      {"Lord & Rings Movie", true},
      {"The Lord & Rings Movie", false},
      {"Parsed", false},
      {"The Lord & Rings", false},
      {"The Lord &", false},
  };
  EXPECT_EQ(seen, want);
}

TEST_F(IMDbClientTest, SearchRanking) {
  // The ids in the edges become numbers, so "tt1" is wanted as 1. Ten-letter titles make the score
  // easy to trace: one differing letter gives 0.9. A close call is left to the user with ID 0,
  // unless the search is unattended, which takes the best and still lists both. In "clear" the
  // best hit comes second, so score and not position decides, and "xyz" is dropped from the list.
  struct Case {
    const char* name;
    std::vector<ordered_json> edges;
    bool unattended;
    int64_t wantID;
    bool wantAuto;
    size_t wantCandidates;
  } cases[] = {
      // 1.0 against 0.9: the margin falls just short of 0.1 in double precision.
      {"close", {SearchEdge("tt1", "abcdefghij", 0), SearchEdge("tt2", "abcdefghix", 0)}, false, 0, false, 2},
      {"close unattended", {SearchEdge("tt1", "abcdefghij", 0), SearchEdge("tt2", "abcdefghix", 0)}, true, 1, true, 2},
      {"clear", {SearchEdge("tt3", "xyz", 0), SearchEdge("tt1", "abcdefghij", 0)}, false, 1, true, 1},
  };
  auto client = MakeClient();
  for (auto& c : cases) {
    server_.Handle("POST", "/", [&](const RecordedRequest&) { return SearchAnswer(c.edges); });
    auto result = client->Search(Context::Background(), [&] {
      SearchInput in;
      in.Filename = "abcdefghij";
      // The hits are of type "Movie": outside quick mode a category that differs does not remove
      // them.
      in.Category = "TV";
      in.Unattended = c.unattended;
      return in;
    }());
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->IMDbID, c.wantID) << c.name;
    EXPECT_EQ(result->AutoSelected, c.wantAuto) << c.name;
    EXPECT_EQ(result->Candidates.size(), c.wantCandidates) << c.name;
  }
}

TEST_F(IMDbClientTest, SearchYearBonus) {
  server_.Handle("POST", "/", [](const RecordedRequest&) {
    return SearchAnswer(
        {SearchEdge("tt1", "Dune", 2019), SearchEdge("tt2", "Dune", 2020), SearchEdge("tt3", "Other", 2020)});
  });
  auto client = MakeClient();
  auto result = client->Search(Context::Background(), [&] {
    SearchInput in;
    in.Filename = "Dune";
    in.SearchYear = 2020;
    in.Category = "MOVIE";
    return in;
  }());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->Candidates.size(), 2u);  // "Other" falls below 0.75 once the best is 0.9 or more
  // Sorted by score, so tt2 leads although the server listed it second.
  EXPECT_EQ(result->Candidates[0].IMDbID, 2);
  // An equal title scores 1.0; the exact year 2020 adds 0.1, and 2019, one year off, adds 0.05 to
  // the candidate below.
  EXPECT_DOUBLE_EQ(result->Candidates[0].Similarity, 1.1);
  EXPECT_DOUBLE_EQ(result->Candidates[1].Similarity, 1.05);
  EXPECT_FALSE(result->AutoSelected);  // 1.1 - 1.05 < 0.1
  EXPECT_EQ(result->Candidates[1].PosterURL, "https://img/tt1");
}

// Quick mode judges the first hit alone. The second is a Movie of 2020 that would satisfy the
// MOVIE cases, yet a rejected first hit gives 0 and not 2. A year two off (2018) rejects it, year
// 0 means no year check, and a lower-case "tv" still turns a Movie away.
TEST_F(IMDbClientTest, QuickMode) {
  struct Case {
    const char* category;
    const char* type;
    int64_t year;
    int64_t want;
  } cases[] = {
      {"MOVIE", "Movie", 2020, 42},    {"TV", "TV Series", 2020, 42}, {"tv", "Movie", 2020, 0},
      {"MOVIE", "TV Series", 2020, 0}, {"MOVIE", "Movie", 2018, 0},   {"MOVIE", "Movie", 0, 42},
  };
  auto client = MakeClient();
  for (const auto& c : cases) {
    server_.Handle("POST", "/", [&](const RecordedRequest&) {
      return SearchAnswer({SearchEdge("tt0000042", "Name", 2020, c.type), SearchEdge("tt2", "Name", 2020)});
    });
    auto result = client->Search(Context::Background(), [&] {
      SearchInput in;
      in.Filename = "Name";
      in.SearchYear = c.year;
      in.Category = c.category;
      in.Quickie = true;
      return in;
    }());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->IMDbID, c.want) << c.category << " " << c.type << " " << c.year;
    EXPECT_EQ(result->AutoSelected, c.want != 0);
    EXPECT_TRUE(result->Candidates.empty());
  }
}

TEST_F(IMDbClientTest, SearchFailuresWarnAndCancellationCutsPausesShort) {
  server_.Respond("POST", "/", FakeResponse::JSON(R"({"message":"down"})", 500));
  auto client = MakeClient();
  auto warnings = std::make_shared<metautil::LookupWarnings>();
  Context base = metautil::WithLookupWarnings(Context::Background(), warnings);
  auto result = client->Search(base, [&] {
    SearchInput in;
    in.Filename = "Some Title Here";
    return in;
  }());
  // Every query got a 500, yet Search itself succeeds, with nothing chosen.
  ASSERT_TRUE(result);
  EXPECT_EQ(result->IMDbID, 0);
  // The same failure is listed once, however many queries of the cascade met it.
  ASSERT_EQ(warnings->List().size(), 1u);
  EXPECT_EQ(warnings->List()[0], R"(IMDb search failed: imdb: http 500: {"message":"down"})");

  // A long pause is cut short by cancelling: the search ends at once with nothing.
  client->SetSearchPauseForTest(std::chrono::seconds(30));
  auto [ctx, cancel] = WithCancel(Context::Background());
  int pauses = 0;
  // The cancel arrives during the first pause.
  client->SetSearchSleeperForTest([&, cancel = cancel](const Context& c, std::chrono::milliseconds pause) {
    ++pauses;
    cancel();
    return SleepContext(c, pause);
  });
  result = client->Search(ctx, [&] {
    SearchInput in;
    in.Filename = "Some Title Here";
    return in;
  }());
  // Cancellation is not reported as an error either: the result is simply empty.
  ASSERT_TRUE(result);
  EXPECT_EQ(result->IMDbID, 0);
  EXPECT_EQ(pauses, 1);  // the cascade stopped at its first pause
}

}  // namespace
}  // namespace pomex::metadata::imdb
