/*
 * Drives the TMDB client against a fake HTTP server and checks both what comes back and what was
 * sent. A test registers answers by path, builds a client through the fixture, makes a call, then
 * reads the result, the recorded requests, the user warnings and the log. Answers, requests and
 * warnings live in the fixture, so the steps within one test build on each other: registering a
 * path again replaces its answer, and request counts include earlier steps unless the record is
 * cleared first. The cases run from text helpers and request failures through title search and its
 * scoring to lookups by external id.
 */
#include "metadata/tmdb/client.h"

#include <gtest/gtest.h>

#include "metadata/metautil/metautil.h"
#include "metadata/tmdb/test_fixture.h"

namespace pomex::metadata::tmdb {
namespace {

// One film as a search answer lists it. Without an original title the title is used for both, and
// a result whose two titles agree causes no translations request; pass a different one to bring
// translations into play.
ordered_json Movie(int id, const std::string& title, const std::string& date, const std::string& original = "") {
  return {{"id", id},
          {"title", title},
          {"original_title", original.empty() ? title : original},
          {"release_date", date},
          {"overview", "about " + title},
          {"poster_path", "/p" + std::to_string(id) + ".jpg"}};
}

// Series results use other keys than films: name, original_name and first_air_date. Both names are
// equal here, so no translations are asked for.
ordered_json Show(int id, const std::string& name, const std::string& date) {
  return {{"id", id}, {"name", name}, {"original_name", name}, {"first_air_date", date}};
}

ordered_json Results(std::vector<ordered_json> items) { return {{"results", items}}; }

// With category left empty the client has to work it out from the title; year 0 means no year is
// sent or compared.
SearchInput Search(std::string title, int64_t year = 0, std::string category = "") {
  SearchInput in;
  in.Filename = std::move(title);
  in.SearchYear = year;
  in.Category = std::move(category);
  return in;
}

TEST(TMDBTitlesTest, NormalizeAndExtract) {
  // The doubled blanks on both sides of the "&" each shrink to one, and the single blanks left at
  // the ends are trimmed.
  EXPECT_EQ(NormalizeTitle("  Fast  &  Furious "), "fast and furious");
  EXPECT_EQ(NormalizeTitle("a   b"), "a  b");  // one pass: three blanks become two
  // Leading zeros vanish because the result is a number: "0111161" gives 111161. Input without
  // digits to read gives 0, not an error.
  struct Case {
    const char* in;
    int64_t want;
  } ids[] = {{"tt0111161", 111161},
             {"0111161", 111161},
             {"https://www.imdb.com/title/tt0111161/", 111161},
             {" ", 0},
             {"tt", 0},
             {"/title/x", 0}};
  for (const auto& c : ids) EXPECT_EQ(ExtractIMDbID(c.in), c.want) << c.in;
}

TEST_F(TMDBTest, RequestFailures) {
  // The refused-key body comes back with its api_key value masked and its keys in sorted order, so
  // the message holds a rewritten body, not the raw one. The oversized body is one byte over the
  // limit and all blanks; it must fail on its size, before any decoding.
  struct Case {
    const char* name;
    FakeResponse response;
    std::string want;
  } cases[] = {
      {"refused key", FakeResponse::JSON(R"({"status_message":"Invalid API key","api_key":"leak"})", 401),
       R"(tmdb: http 401: {"api_key":"[REDACTED]","status_message":"Invalid API key"})"},
      {"server", FakeResponse::Text("  oops  ", 500), "tmdb: http 500: oops"},
      {"json", FakeResponse::JSON("[1,", 200), "tmdb: decode response for /tv/1/season/1/episode/1: "},
      {"oversized", FakeResponse::JSON(std::string(kMaxResponseBytes + 1, ' '), 200),
       "tmdb: read response for /tv/1/season/1/episode/1: body exceeds 16777216 bytes"},
  };
  auto client = MakeClient();
  for (auto& c : cases) {
    server_.Respond("GET", "/3/tv/1/season/1/episode/1", c.response);
    auto r = client->GetEpisodeDetails(WarningContext(), 1, 1, 1);
    ASSERT_FALSE(r) << c.name;
    // Only the start is compared, because the decode case ends with the parser's own text.
    EXPECT_TRUE(r.error().Message().starts_with(c.want)) << c.name << ": " << r.error().Message();
  }
  // Four failures, one warning: of these only the 401 is reported to the user.
  EXPECT_EQ(warnings_->List(), std::vector<std::string>{std::string(kRefusedKeyWarning)});
  auto req = server_.LastRequest();
  // The pairs are sent in key order and the commas inside a value are escaped as %2C.
  EXPECT_EQ(req->raw_query, "api_key=secret-key&append_to_response=images%2Ccredits%2Cexternal_ids");

  // A 404 becomes the shared ErrNotFound value instead of an "http 404" text, so callers can tell
  // a missing record from a failed request with errors::Is.
  server_.Respond("GET", "/3/tv/1/season/1/episode/1", FakeResponse::JSON("{}", 404));
  auto missing = client->GetEpisodeDetails(Context::Background(), 1, 1, 1);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().Message(), "tmdb: not found");

  // A key made only of blanks counts as no key. The count is taken first, to show that the call
  // fails before anything is sent.
  size_t before = server_.RequestCount();
  auto noKey = MakeClient("   ")->GetEpisodeDetails(WarningContext(), 1, 1, 1);
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error().Message(), "tmdb: api key missing");
  EXPECT_EQ(server_.RequestCount(), before);
  // Said to the user as the missing key, beside the refused one.
  EXPECT_EQ(warnings_->List(), (std::vector<std::string>{std::string(kRefusedKeyWarning), std::string(kMissingKeyWarning)}));
}

TEST_F(TMDBTest, TimeOutHolds) {
  FakeResponse slow = FakeResponse::JSON("{}");
  slow.delay = std::chrono::milliseconds(3000);
  server_.Respond("GET", "/3/tv/5/season/1", slow);
  // The client gives up after 200 ms while the answer is held for 3000 ms, a gap wide enough for a
  // slow machine. The cause must stay reachable through the wrapped message.
  auto r = MakeClient("k", std::chrono::milliseconds(200))->GetSeasonDetails(Context::Background(), 5, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("tmdb: execute request for /tv/5/season/1: ")) << r.error().Message();
  EXPECT_TRUE(errors::Is(r.error(), httpclient::ErrTimeout));
}

TEST_F(TMDBTest, BlankKeySearchSendsNothing) {
  auto client = MakeClient("");
  auto outcome = client->SearchID(Context::Background(), Search("Heat", 1995));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->TMDBID, 0);
  // With no category given and none implied by the title, the search falls back to films.
  EXPECT_EQ(outcome->Category, "MOVIE");
  EXPECT_TRUE(outcome->Candidates.empty());
  FindInput find;
  find.IMDbID = "tt1";
  find.Filename = "Heat.1995.1080p.BluRay.x264-GRP";
  auto found = client->FindByExternalID(Context::Background(), find);
  ASSERT_TRUE(found);
  // The id lookup yields nothing without a key, so control passes on to the title search, and the
  // flag is set even though that search finds nothing either.
  EXPECT_TRUE(found->FilenameSearch);
  EXPECT_EQ(found->TMDBID, 0);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(TMDBTest, SearchExactMatchWinsAlone) {
  // Id 9 has the right year but another title, id 2 the right title but a year far off. Only id 1
  // matches on both, although it is not listed first.
  RespondJSON("/3/search/movie", Results({Movie(9, "Heat Wave", "1995-01-01"), Movie(1, "Heat", "1995-12-15"),
                                          Movie(2, "Heat", "1986-01-01")}));
  auto outcome = MakeClient()->SearchID(Context::Background(), Search("Heat", 1995, "MOVIE"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->TMDBID, 1);
  EXPECT_TRUE(outcome->AutoSelected);
  ASSERT_EQ(outcome->Candidates.size(), 1u);
  // A lone exact match gets a flat 1.0; the scoring that can go above 1 is not applied to it.
  EXPECT_DOUBLE_EQ(outcome->Candidates[0].Similarity, 1.0);
  EXPECT_EQ(outcome->Candidates[0].PosterPath, "/p1.jpg");
  auto req = server_.LastRequest();
  EXPECT_EQ(req->raw_query, "api_key=secret-key&include_adult=true&language=en-US&query=Heat&year=1995");
}

TEST_F(TMDBTest, SearchTwoExactMatchesAreScored) {
  // A release date one year off still counts as an exact match, so 1995 and 1996 both qualify and
  // neither wins outright.
  RespondJSON("/3/search/movie", Results({Movie(1, "Heat", "1995-12-15"), Movie(3, "Heat", "1996-02-01")}));
  auto outcome = MakeClient()->SearchID(Context::Background(), Search("Heat", 1995, "MOVIE"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->TMDBID, 0);  // equal scores: not clearly best
  EXPECT_FALSE(outcome->AutoSelected);
  ASSERT_EQ(outcome->Candidates.size(), 2u);
  // Scores are not capped at 1, so code that reads Similarity must not treat it as a fraction.
  EXPECT_DOUBLE_EQ(outcome->Candidates[0].Similarity, 1.1);

  // Unattended, nobody can be asked, so the tie goes to the first candidate.
  SearchInput unattended = Search("Heat", 1995, "MOVIE");
  unattended.Unattended = true;
  outcome = MakeClient()->SearchID(Context::Background(), unattended);
  EXPECT_EQ(outcome->TMDBID, 1);
  EXPECT_TRUE(outcome->AutoSelected);
}

TEST_F(TMDBTest, SearchYearWindow) {
  // The ids repeat the years to make the result readable. Around 2019 the window is two years each
  // way with both ends included: 2017 and 2021 stay, 2016 and 2022 go.
  RespondJSON("/3/search/movie", Results({Movie(2016, "Film", "2016-01-01"), Movie(2017, "Film", "2017-01-01"),
                                          Movie(2021, "Film", "2021-01-01"), Movie(2022, "Film", "2022-01-01")}));
  auto outcome = MakeClient()->SearchID(Context::Background(), Search("Film", 2019, "MOVIE"));
  ASSERT_TRUE(outcome);
  std::vector<int64_t> ids;
  for (auto& c : outcome->Candidates) ids.push_back(c.TMDBID);
  EXPECT_EQ(ids, (std::vector<int64_t>{2017, 2021}));

  RespondJSON("/3/search/movie", Results({Movie(1, "Film", "2001-01-01"), Movie(2, "Film", "")}));
  outcome = MakeClient()->SearchID(Context::Background(), Search("Film", 2019, "MOVIE"));
  EXPECT_EQ(outcome->Candidates.size(), 2u);  // nothing in the window: all are ranked
}

TEST_F(TMDBTest, SearchUsesEnglishTranslations) {
  RespondJSON("/3/search/movie", Results({Movie(129, "Sen to Chihiro", "2001-07-20", "千と千尋の神隠し"),
                                          Movie(7, "Unrelated", "2001-01-01")}));
  // The French entry comes first, so the English title must be found by its language and not by
  // position.
  RespondJSON("/3/movie/129/translations",
              {{"translations",
                {{{"iso_639_1", "fr"}, {"iso_3166_1", "FR"}, {"data", {{"title", "Le Voyage"}}}},
                 {{"iso_639_1", "en"}, {"iso_3166_1", "US"}, {"data", {{"title", "Spirited Away"}}}}}}});
  auto outcome = MakeClient()->SearchID(Context::Background(), Search("Spirited Away", 0, "MOVIE"));
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(outcome->Candidates.empty());
  EXPECT_EQ(outcome->Candidates[0].TMDBID, 129);
  double a = metautil::SimilarityRatio("spirited away", "sen to chihiro");
  // The listed title and the English translation weigh half each. The translation equals the query
  // and adds the full 0.5, which lifts this film above the unrelated one.
  EXPECT_DOUBLE_EQ(outcome->Candidates[0].Similarity, 0.5 * a + 0.5 * 1.0);
  EXPECT_EQ(RequestsTo("/3/movie/129/translations").size(), 1u);
  EXPECT_TRUE(RequestsTo("/3/movie/7/translations").empty());  // same title and original
}

TEST_F(TMDBTest, SearchRetries) {
  // 'Rocky IV' finds nothing; 'Rocky 4' does.
  server_.Handle("GET", "/3/search/movie", [](const RecordedRequest& r) {
    // The answer depends on the query, so only the retry with the Roman numeral turned into a
    // digit can succeed.
    if (r.QueryValue("query") == "Rocky 4")
      return FakeResponse::JSON(Results({Movie(4, "Rocky IV", "1985-11-27")}).dump());
    return FakeResponse::JSON(Results({}).dump());
  });
  auto outcome = MakeClient()->SearchID(Context::Background(), Search("Rocky IV", 0, "MOVIE"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->TMDBID, 4);
  auto searches = RequestsTo("/3/search/movie");
  // Exactly two: the retries stop at the first query that brings results.
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[1].QueryValue("query"), "Rocky 4");

  // A film search without results switches to series, with the series year key.
  server_.ClearRequests();
  RespondJSON("/3/search/tv", Results({Show(55, "Part I", "2010-01-01")}));
  outcome = MakeClient()->SearchID(Context::Background(), Search("Part I", 2010, "MOVIE"));
  EXPECT_EQ(outcome->TMDBID, 55);
  EXPECT_EQ(outcome->Category, "TV");
  auto tv = RequestsTo("/3/search/tv");
  ASSERT_EQ(tv.size(), 1u);
  EXPECT_EQ(tv[0].QueryValue("first_air_date_year"), "2010");
  for (auto& r : RequestsTo("/3/search/movie")) EXPECT_NE(r.QueryValue("query"), "Part 1");  // "I" stays

  // A category inferred as TV from the release name never switches.
  server_.ClearRequests();
  RespondJSON("/3/search/tv", Results({}));
  outcome = MakeClient()->SearchID(Context::Background(), Search("Some.Show.S01E02.720p.HDTV.x264-GRP"));
  EXPECT_EQ(outcome->TMDBID, 0);
  EXPECT_EQ(outcome->Category, "TV");
  EXPECT_TRUE(RequestsTo("/3/search/movie").empty());
  // Guards the check above, which would also pass if no search had been sent at all.
  EXPECT_FALSE(RequestsTo("/3/search/tv").empty());
}

TEST_F(TMDBTest, SearchSeriesBonusAndFailures) {
  // The query has 25 letters and the first show adds one more, so its ratio is 2 * 25 / (25 + 26),
  // about 0.98.
  const std::string query = "abcdefghijklmnopqrstuvwxy";
  RespondJSON("/3/search/tv", Results({Show(1, query + "z", "2000-01-01"), Show(2, query, "2000-01-01")}));
  auto outcome = MakeClient()->SearchID(Context::Background(), Search(query, 0, "TV"));
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->Candidates.size(), 2u);
  EXPECT_EQ(outcome->Candidates[0].TMDBID, 1);  // 0.98 + 0.05 beats 1.0
  // A lead of about 0.03 is too small to choose without asking, so the candidates are returned and
  // no id is set.
  EXPECT_EQ(outcome->TMDBID, 0);

  // Both categories fail with the same text, so the expected message does not depend on which of
  // them the search tried.
  server_.Respond("GET", "/3/search/movie", FakeResponse::Text("down", 502));
  server_.Respond("GET", "/3/search/tv", FakeResponse::Text("down", 502));
  outcome = MakeClient()->SearchID(WarningContext(), Search("Heat", 0, "MOVIE"));
  // The call itself still succeeds; the failure shows only in the warning and the log.
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->TMDBID, 0);
  EXPECT_EQ(warnings_->List(), std::vector<std::string>{"TMDB search failed: tmdb: http 502: down"});
  EXPECT_TRUE(logger_->Has(api::LogLevel::kWarn, "tmdb: search failed: tmdb: http 502: down"));
}

TEST_F(TMDBTest, FindByExternalID) {
  ordered_json both = {{"movie_results", {{{"id", 10}, {"original_language", "en"}}}},
                       {"tv_results", {{{"id", 20}, {"original_language", "ja"}}}}};
  RespondJSON("/3/find/tt0000123", both);
  struct Case {
    const char* preference;
    int64_t wantID;
    const char* wantCategory;
  } cases[] = {{"tv", 20, "TV"}, {" MOVIE ", 10, "MOVIE"}, {"", 10, "MOVIE"}, {"anime", 10, "MOVIE"}};
  auto client = MakeClient();
  for (const auto& c : cases) {
    FindInput in;
    // A bare number is padded to seven digits and prefixed, so "123" is asked for as tt0000123.
    in.IMDbID = "123";
    in.CategoryPreference = c.preference;
    auto r = client->FindByExternalID(Context::Background(), in);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->TMDBID, c.wantID) << c.preference;
    EXPECT_EQ(r->Category, c.wantCategory);
    EXPECT_FALSE(r->FilenameSearch);
  }
  auto find = server_.LastRequest();
  EXPECT_EQ(find->QueryValue("external_source"), "imdb_id");
  EXPECT_TRUE(logger_->Has(api::LogLevel::kInfo, "tmdb: external match imdb=tt0000123 selected=tv tmdb_id=20"));

  // No IMDb id: no find request for it; the TVDB id gives the series.
  server_.ClearRequests();
  RespondJSON("/3/find/77", both);
  FindInput tvdb;
  tvdb.TVDBID = 77;
  auto r = client->FindByExternalID(Context::Background(), tvdb);
  ASSERT_TRUE(r);
  // The same answer also holds film 10, but a TVDB id is matched against series only.
  EXPECT_EQ(r->TMDBID, 20);
  EXPECT_EQ(r->Category, "TV");
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.LastRequest()->QueryValue("external_source"), "tvdb_id");

  // TVDB answers only films: the title search from the release name decides.
  RespondJSON("/3/find/78", {{"movie_results", {{{"id", 10}}}}, {"tv_results", ordered_json::array()}});
  RespondJSON("/3/search/movie", Results({Movie(31, "Film", "2001-05-05")}));
  FindInput fallback;
  fallback.TVDBID = 78;
  // Title and year both come out of the release name: "Film" and 2001, as the search request below
  // shows.
  fallback.Filename = "Film.2001.1080p.BluRay.x264-GRP";
  r = client->FindByExternalID(Context::Background(), fallback);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->FilenameSearch);
  EXPECT_EQ(r->TMDBID, 31);
  EXPECT_EQ(r->Category, "MOVIE");
  // Movie() sets no original_language, so "en" does not come from the search answer.
  EXPECT_EQ(r->OriginalLanguage, "en");
  auto search = RequestsTo("/3/search/movie");
  ASSERT_FALSE(search.empty());
  EXPECT_EQ(search[0].QueryValue("query"), "Film");
  EXPECT_EQ(search[0].QueryValue("year"), "2001");
}

}  // namespace
}  // namespace pomex::metadata::tmdb
