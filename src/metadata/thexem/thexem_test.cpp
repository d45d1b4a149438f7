/*
 * Runs the client against a fake server that returns canned answers and records requests, so both
 * the parsed results and the query sent can be checked. Each test registers a response for a path,
 * calls the client and compares values or exact error texts; the texts are therefore part of what
 * is fixed here. The text cleaning and the scoring are tested directly through the internal
 * namespace. Helpers near the end build name lists whose word overlap gives a chosen score, which
 * puts the acceptance limit under test from both sides.
 */
#include "metadata/thexem/thexem.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "testing/fake_server.h"

namespace pomex::metadata::thexem {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;

// Holds both "Cloudflare" and "you have been blocked"; errorDetail needs the two together to
// recognize the page.
constexpr std::string_view kBlockPageBody =
    "<html><head><script>var x=1;</script></head><body><h1>Sorry, you have been blocked</h1>"
    "<p>Cloudflare Ray ID: 1234</p></body></html>";

// The null client and logger make every test run through the constructor's defaults, and the
// timeout reaches the HTTP client built there.
Client clientFor(const FakeServer& server, std::chrono::milliseconds timeout = kRequestTimeout) {
  return Client(server.BaseURL(), nullptr, nullptr, timeout);
}

TEST(MapAbsoluteEpisode, RefusesMissingIdsWithoutARequest) {
  FakeServer server;
  Client c = clientFor(server);
  // Zero and negative values are covered, with each id being the bad one at least once.
  for (auto [id, abs] : {std::pair<int64_t, int64_t>{0, 5}, {5, 0}, {-1, 3}}) {
    auto got = c.MapAbsoluteEpisode(Context::Background(), id, abs);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "thexem: invalid ids");
  }
  auto names = c.GetSeasonNames(Context::Background(), 0);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().Message(), "thexem: invalid tvdb id");
  // Proves that the checks come before any traffic: four refused calls leave the server untouched.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(MapAbsoluteEpisode, SendsTheSortedQueryAndHeaders) {
  FakeServer server;
  // Offers two valid pairs, so the expected 2 and 3 show that scene is preferred to tvdb. The text
  // under "result" is not an object and must do no harm.
  server.Respond("GET", "/map/single", FakeResponse::JSON(R"({"result":"success","data":{"scene":{"season":2,"episode":3},"tvdb":{"season":1,"episode":28}}})"));
  auto got = clientFor(server).MapAbsoluteEpisode(Context::Background(), 81797, 28);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->season, 2);
  EXPECT_EQ(got->episode, 3);
  auto req = server.LastRequest();
  ASSERT_TRUE(req);
  // Compares the raw query, so the order of the parameters matters here as well as their values.
  EXPECT_EQ(req->raw_query, "absolute=28&destination=scene&id=81797&origin=tvdb");
  EXPECT_EQ(req->Header("Accept"), "application/json");
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
}

TEST(MapAbsoluteEpisode, AnswerShapes) {
  struct Case {
    const char* name;
    const char* body;
    int64_t season, episode;
    const char* err;
  };
  // A null err marks a success. In "texts and fractions" the season " 4 " is trimmed to 4 and the
  // episode 4.9 is truncated to 4. In "result container" the text under "data" is skipped, and the
  // pair is found one level down, under "xem".
  const Case cases[] = {
      {"scene fallback fields", R"({"data":{"season":0,"scene_season":2,"episode":0,"scene_episode":7}})", 2, 7, nullptr},
      {"texts and fractions", R"({"data":{"season":" 4 ","episode":4.9}})", 4, 4, nullptr},
      {"whole object", R"({"season":3,"episode":1})", 3, 1, nullptr},
      {"result container", R"({"data":"x","result":{"xem":{"season":5,"episode":6}}})", 5, 6, nullptr},
      {"tvdb when scene is empty", R"({"data":{"scene":{"season":0},"tvdb":{"season":1,"episode":2}}})", 1, 2, nullptr},
      {"empty object", "{}", 0, 0, "thexem: mapping not found"},
      {"negative numbers", R"({"data":{"season":-1,"episode":2}})", 0, 0, "thexem: mapping not found"},
      {"array body", "[1,2]", 0, 0,
       "thexem: decode map/single response: json: cannot unmarshal array into Go value of type map[string]interface {}"},
  };
  for (const auto& c : cases) {
    // A new server for each case keeps one canned answer from reaching the next.
    FakeServer server;
    server.Respond("GET", "/map/single", FakeResponse::JSON(c.body));
    // The ids only have to be positive; the canned answer does not depend on them.
    auto got = clientFor(server).MapAbsoluteEpisode(Context::Background(), 1, 1);
    if (c.err != nullptr) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.err) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->season, c.season) << c.name;
    EXPECT_EQ(got->episode, c.episode) << c.name;
  }
}

// Walks through the failure paths of fetch: only a 403 with the block page may count as
// ErrUnavailable, and the other answers must show their status and cleaned text.
TEST(FailedAnswers, BlockPageAndStatuses) {
  FakeServer server;
  server.Respond("GET", "/map/single", FakeResponse::Text(std::string(kBlockPageBody), 403));
  server.Respond("GET", "/map/names", FakeResponse::Text(std::string(kBlockPageBody), 403));
  Client c = clientFor(server);
  auto single = c.MapAbsoluteEpisode(Context::Background(), 1, 1);
  ASSERT_FALSE(single);
  EXPECT_TRUE(errors::Is(single.error(), ErrUnavailable));
  // The prefix appears twice because the wrapped error's own text already starts with it.
  EXPECT_EQ(single.error().Message(), "thexem: map/single: thexem: unavailable");
  auto names = c.GetSeasonNames(Context::Background(), 1);
  ASSERT_FALSE(names);
  EXPECT_TRUE(errors::Is(names.error(), ErrUnavailable));
  EXPECT_EQ(names.error().Message(), "thexem: map/names: thexem: unavailable");
  // Season matching passes the failure through unchanged.
  auto match = c.MatchSeasonByName(Context::Background(), 1, "title");
  ASSERT_FALSE(match);
  EXPECT_TRUE(errors::Is(match.error(), ErrUnavailable));

  // The path is given a new answer while the client stays the same. Under 503 the page is still
  // recognized and named, but the error must not test as ErrUnavailable.
  server.Respond("GET", "/map/single", FakeResponse::Text(std::string(kBlockPageBody), 503));
  single = c.MapAbsoluteEpisode(Context::Background(), 1, 1);
  ASSERT_FALSE(single);
  EXPECT_FALSE(errors::Is(single.error(), ErrUnavailable));
  EXPECT_EQ(single.error().Message(), "thexem: map/single http 503: Cloudflare block page");

  // An empty body still gives a readable detail, so the message does not end after the status.
  server.Respond("GET", "/map/names", FakeResponse::Text("", 500));
  names = c.GetSeasonNames(Context::Background(), 1);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().Message(), "thexem: map/names http 500: empty response body");
  // A 403 that is not the block page is an ordinary failure.
  server.Respond("GET", "/map/names", FakeResponse::Text("<p>Forbidden</p>", 403));
  names = c.GetSeasonNames(Context::Background(), 1);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().Message(), "thexem: map/names http 403: Forbidden");
}

TEST(ErrorDetail, CleansTheBody) {
  struct Case {
    std::string body;
    std::string want;
  };
  // The clock time is replaced because its two colons fit the IPv6 pattern. Of 300 letters 240
  // remain before the dots. In the next case byte 240 is the space, which is trimmed after the
  // cut, so 239 letters remain.
  const Case cases[] = {
      {"  ", "empty response body"},
      {"<html><style>p{}</style><b>Bad</b>\n\n gateway from 192.0.2.7</html>", "Bad gateway from [REDACTED_IP]"},
      {"failed at 12:30:45 today", "failed at [REDACTED_IP] today"},
      {std::string(300, 'z'), std::string(240, 'z') + "..."},
      {std::string(239, 'z') + " y" + std::string(50, 'q'), std::string(239, 'z') + "..."},
      {"token=0123456789abcdef0123456789abcdef0123", "token=[REDACTED]"},
      // Only the first 16,384 bytes are looked at.
      {std::string(16384, ' ') + "late text", "empty response body"},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::errorDetail(c.body), c.want) << c.body.substr(0, 60);
}

// Covers the accepted forms of a season's value, a list or a single text, and the entries that
// must vanish without an error.
TEST(GetSeasonNames, ReadsContainersAndCleansNames) {
  FakeServer server;
  server.Respond("GET", "/map/names",
                 FakeResponse::JSON(R"({"result":"success","data":{"1":["Shingeki no Kyojin"," shingeki NO kyojin ","", "Attack on Titan"],"all":["Everything"],"2":"Season Two","-1":["Specials"],"3":[],"4":"  ","5":[7,true,null,{"a":1}]}})"));
  auto got = clientFor(server).GetSeasonNames(Context::Background(), 267440);
  ASSERT_TRUE(got) << got.error().Message();
  // Season 1 loses a blank and a repeat that differs only in case and spaces. "all" is not a
  // number, 3 is an empty list and 4 is blank, so none of them appears. Season 5 keeps only the
  // number and the boolean. Season -1 stays because only 0 is skipped.
  SeasonNames want = {{-1, {"Specials"}},
                      {1, {"Shingeki no Kyojin", "Attack on Titan"}},
                      {2, {"Season Two"}},
                      {5, {"7", "true"}}};
  EXPECT_EQ(*got, want);
  auto req = server.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->target, "/map/names?origin=tvdb&id=267440");

  // "data" without seasons gives way to "result"; the whole object comes last.
  server.Respond("GET", "/map/names", FakeResponse::JSON(R"({"data":{"x":"y"},"result":{"1":"From Result"},"2":"Top"})"));
  got = clientFor(server).GetSeasonNames(Context::Background(), 1);
  ASSERT_TRUE(got);
  // Season 2 from the top level is absent, which shows that containers are not merged.
  EXPECT_EQ(*got, (SeasonNames{{1, {"From Result"}}}));

  // Here "data" is an array, "result" is a text and the top level has no numeric key, so every
  // container fails and the call still succeeds with no seasons.
  server.Respond("GET", "/map/names", FakeResponse::JSON(R"({"result":"failure","data":[]})"));
  got = clientFor(server).GetSeasonNames(Context::Background(), 1);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(Similarity, WorkedScores) {
  using internal::normalizeTitle;
  using internal::similarity;
  EXPECT_DOUBLE_EQ(similarity("attack on titan", "attack on titan"), 1.0);
  EXPECT_DOUBLE_EQ(similarity("titan", "attack on titan"), 0.9);
  // Neither text contains the other, so words are counted: 3 shared out of 3 + 5 gives 2*3/8 =
  // 0.75.
  EXPECT_DOUBLE_EQ(similarity("attack titan final", "attack on titan final season"), 0.75);
  // "the" occurs inside "another", but only whole words count, so the score is 0.
  EXPECT_DOUBLE_EQ(similarity("the show", "another story"), 0);
  EXPECT_DOUBLE_EQ(similarity("", "x"), 0);
  // A double separator leaves a single space, and separators alone leave nothing.
  EXPECT_EQ(normalizeTitle("  Attack_on.Titan--Final  "), "attack on titan final");
  EXPECT_EQ(normalizeTitle("..."), "");
}

// Names built so that the word overlap gives exactly score = 2m / (m + others + m).
std::string namesAnswer(const std::vector<std::pair<int, std::string>>& seasons) {
  // Names are inserted without escaping, so they must not contain quotes or backslashes.
  std::string body = R"({"data":{)";
  for (size_t i = 0; i < seasons.size(); ++i) {
    if (i) body += ",";
    body += "\"" + std::to_string(seasons[i].first) + "\":[\"" + seasons[i].second + "\"]";
  }
  return body + "}}";
}

// Alternates the two kinds of words: 2 shared and 3 others give "w0 x0 w1 x1 x2". That keeps "w0
// w1" from occurring as one piece, which would score 0.9 by containment instead of by word count.
std::string interleaved(int shared, int others) {
  std::string s;
  for (int i = 0; i < std::max(shared, others); ++i) {
    if (i < shared) s += "w" + std::to_string(i) + " ";
    if (i < others) s += "x" + std::to_string(i) + " ";
  }
  return std::string(strings::TrimSpace(s));
}

// Gives the shared words alone, so words(3) is "w0 w1 w2"; used as the title, it matches every w
// word of interleaved with the same count.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " w" : "w") + std::to_string(i);
  return s;
}

TEST(MatchSeasonByName, PicksAndRefuses) {
  struct Case {
    const char* name;
    std::string title;
    std::vector<std::pair<int, std::string>> seasons;
    int64_t want;
    const char* err;
  };
  // In the first case both names contain "titan" and score 0.9, so the lower season decides
  // although it is listed last. In the second, season 1 scores 0.9 by containment and season 4
  // scores 1.0 once its dots are spaces. The limit itself passes because the comparison is a
  // strict less-than. "the show" scores 0 and yields no candidate, hence the other message.
  const Case cases[] = {
      {"equal scores take the lower season", "titan", {{3, "Attack on Titan Final"}, {2, "Attack on Titan 2"}}, 2, nullptr},
      {"best score wins", "attack on titan final", {{1, "Attack on Titan"}, {4, "Attack.on.Titan.Final"}}, 4, nullptr},
      // 2*9/(9+31) = 0.45 is accepted; 2*11/(11+39) = 0.44 is not.
      {"0.45 accepted", words(9), {{6, interleaved(9, 22)}}, 6, nullptr},
      {"0.44 refused", words(11), {{6, interleaved(11, 28)}}, 0, "thexem: no confident season name match"},
      {"no overlap", "the show", {{1, "another story"}}, 0, "thexem: no season name match"},
      {"empty title", "...", {{1, "x"}}, 0, "thexem: empty title"},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.Respond("GET", "/map/names", FakeResponse::JSON(namesAnswer(c.seasons)));
    auto got = clientFor(server).MatchSeasonByName(Context::Background(), 10, c.title);
    if (c.err != nullptr) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.err) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

// Checks that a timeout and a cancellation stay distinguishable through the wrapping that fetch
// adds.
TEST(Transport, TimeOutAndCancellation) {
  FakeServer server;
  FakeResponse slow = FakeResponse::JSON(R"({"season":1,"episode":1})");
  // The delay is ten times the 200 ms timeout used below, so the valid body should not arrive in
  // time.
  slow.delay = 2s;
  server.Respond("GET", "/map/single", slow);
  auto got = clientFor(server, 200ms).MapAbsoluteEpisode(Context::Background(), 1, 1);
  ASSERT_FALSE(got);
  // Only the prefix is compared, since the rest of the message comes from the HTTP client.
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "thexem: execute map/single request: ")) << got.error().Message();
  EXPECT_TRUE(errors::Is(got.error(), httpclient::ErrTimeout));

  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled before the call, so the default 12 s timeout cannot be what ends the request.
  cancel();
  got = clientFor(server).MapAbsoluteEpisode(ctx, 1, 1);
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrCanceled)) << got.error().Message();
  EXPECT_EQ(kRequestTimeout, 12s);
}

}  // namespace
}  // namespace pomex::metadata::thexem
