/*
 * Runs the client against a fake TVDB server and calls the decoders directly with small JSON
 * texts. The transport and login tests share one pattern: set up routes on the fake, make a
 * client, fetch, then compare the error text, the stored token and the number of requests the
 * server saw. Those counts show what the results alone cannot, such as a login that was shared or
 * a request that was never sent. Several tests depend on timing, so their delays and limits have
 * to be changed together.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/strings.h"
#include "metadata/metautil/provider.h"
#include "metadata/tvdb/fake_tvdb_for_test.h"
#include "metadata/tvdb/internal.h"
#include "metadata/tvdb/tvdb.h"

namespace pomex::metadata::tvdb {
namespace {

using namespace std::chrono_literals;
using testkit::FakeResponse;
using testkit::FakeTVDB;
using testkit::RecordedRequest;

// The decode function here cannot fail, so an error from fetch comes from the login, the transport
// or the JSON parser. Pass out to look at the parsed document.
Status fetch(const Client& c, const std::string& path, const internal::Params& params = {}, json::Value* out = nullptr) {
  return c.getJSON(Context::Background(), path, params, [&](const json::Value& v) -> Status {
    if (out) *out = v;
    return {};
  });
}

TEST(Transport, NoKeyMeansNothingIsSentAndTheUserIsWarned) {
  FakeTVDB fake;
  // NewClient trims the key, so three spaces count as no key.
  auto c = fake.NewTestClient("   ");
  EXPECT_FALSE(c->HasAPIKey());
  auto warnings = std::make_shared<metautil::LookupWarnings>();
  Context ctx = metautil::WithLookupWarnings(Context::Background(), warnings);
  Status st = c->getJSON(ctx, "/search", {}, [](const json::Value&) -> Status { return {}; });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "tvdb: api key missing");
  EXPECT_EQ(warnings->List(), std::vector<std::string>{std::string(kMissingKeyWarning)});
  // The public call must give the same error text as getJSON, with nothing put in front of it.
  auto meta = c->GetSeriesMetadata(ctx, 5);
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().Message(), "tvdb: api key missing");
  // Not even a login was tried, because the key is tested before ensureToken.
  EXPECT_EQ(fake.server.RequestCount(), 0u);
}

TEST(Transport, LoginOnceThenBearer) {
  FakeTVDB fake;
  fake.Route("/ping", R"({"data":{"ok":true}})");
  auto c = fake.NewTestClient("  the-key  ");
  json::Value got;
  ASSERT_TRUE(fetch(*c, "/ping", {}, &got));
  ASSERT_TRUE(fetch(*c, "/ping"));
  EXPECT_EQ(got["data"]["ok"], true);
  EXPECT_EQ(fake.logins, 1);
  auto reqs = fake.server.Requests();
  // One login and two pings: the second fetch reused the stored token.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].path, "/v4/login");
  EXPECT_EQ(reqs[0].body, R"({"apikey":"the-key"})");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[1].Header("Accept"), "application/json");
  EXPECT_EQ(c->token(), "tok-1");
}

TEST(Transport, UnauthorizedLogsInAgainOnceAndIsBounded) {
  FakeTVDB fake;
  fake.Route("/ping", R"({"data":{}})");
  auto c = fake.NewTestClient();
  ASSERT_TRUE(fetch(*c, "/ping"));
  fake.ExpireTokens();
  // The old token gets a 401, the client logs in again and repeats the request, so the caller sees
  // only success.
  ASSERT_TRUE(fetch(*c, "/ping"));
  EXPECT_EQ(fake.logins, 2);
  EXPECT_EQ(c->token(), "tok-2");

  // A route that refuses every token: one new login, then the 401 is the answer.
  fake.server.Handle("GET", "/v4/always401", [](const RecordedRequest&) {
    return FakeResponse::JSON(R"({"message":"Unauthorized"})", 401);
  });
  Status st = fetch(*c, "/always401");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), R"(tvdb: http 401: {"message":"Unauthorized"})");
  // One login at the start, one after the expiry and one for this route.
  EXPECT_EQ(fake.logins, 3);
  // The first try and the single repeat after the new login.
  EXPECT_EQ(fake.CountRequests("/always401"), 2u);
}

TEST(Transport, StatusesAndBodies) {
  FakeTVDB fake;
  // The body is not JSON on purpose: a 404 has to become ErrNotFound without being parsed.
  fake.Route("/missing", "not json", 404);
  fake.Route("/broken", R"({"status":"failure","apikey":"0123456789abcdef0123456789abcdef"})", 500);
  // Longer than the quote limit, so the error may hold only the first kFailureBodyQuoteBytes
  // characters.
  fake.Route("/huge-failure", std::string(100000, 'z'), 502);
  fake.Route("/notjson", "<html>", 200);
  auto c = fake.NewTestClient();
  Status st = fetch(*c, "/missing");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), ErrNotFound);

  st = fetch(*c, "/broken");
  ASSERT_FALSE(st);
  // The quoted body hides the key's value, and its fields come out in alphabetical order, unlike
  // in the route above.
  EXPECT_EQ(st.error().Message(), R"(tvdb: http 500: {"apikey":"[REDACTED]","status":"failure"})");

  st = fetch(*c, "/huge-failure");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "tvdb: http 502: " + std::string(metautil::kFailureBodyQuoteBytes, 'z'));

  st = fetch(*c, "/notjson");
  ASSERT_FALSE(st);
  // Only the prefix is compared, since the rest is the JSON parser's own wording.
  EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "tvdb: decode /notjson: ")) << st.error().Message();

  st = c->getJSON(Context::Background(), "/notjson", {}, [](const json::Value&) -> Status { return {}; });
  ASSERT_FALSE(st);
}

// Builds a valid JSON object of exactly size bytes. The frame takes 9 + 2 = 11 bytes, so size must
// be at least 11, or the unsigned subtraction wraps to a huge length.
std::string jsonOfSize(size_t size) {
  std::string head = R"({"data":")", tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'q') + tail;
}

// Checks both sides of the limit: a body of exactly kMaxResponseBytes is accepted and one byte
// more is refused.
TEST(Transport, BodyCap) {
  FakeTVDB fake;
  fake.Route("/exact", jsonOfSize(kMaxResponseBytes));
  fake.Route("/over", jsonOfSize(kMaxResponseBytes + 1));
  auto c = fake.NewTestClient();
  json::Value got;
  ASSERT_TRUE(fetch(*c, "/exact", {}, &got));
  // The 11 bytes are the frame that jsonOfSize puts around the filler.
  EXPECT_EQ(got["data"].get<std::string>().size(), kMaxResponseBytes - 11);
  Status st = fetch(*c, "/over");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "tvdb: read response body for /over: response exceeds 16777216 bytes");
}

TEST(Transport, QueryValuesAreEscapedKeysAreNot) {
  FakeTVDB fake;
  fake.Route("/search", R"({"data":[]})");
  auto c = fake.NewTestClient();
  ASSERT_TRUE(fetch(*c, "/search", {{"query", "a b&c"}, {"odd[key]", "x"}}));
  auto last = fake.server.LastRequest();
  ASSERT_TRUE(last);
  // In the value the space becomes "+" and "&" becomes "%26"; the brackets in the key stay as they
  // are, and the pairs keep their order.
  EXPECT_EQ(last->target, "/v4/search?query=a+b%26c&odd[key]=x");
}

TEST(Login, Failures) {
  struct Case {
    const char* name;
    FakeResponse answer;
    // Null means that only the prefix is checked, because the rest of the message comes from the
    // JSON parser.
    const char* want;
  };
  const Case cases[] = {
      {"blank token", FakeResponse::JSON(R"({"data":{"token":"   "}})"), "tvdb: login token missing"},
      {"no data", FakeResponse::JSON(R"({})"), "tvdb: login token missing"},
      {"refused", FakeResponse::JSON(R"({"status":"failure","message":"invalid apikey"})", 401),
       R"(tvdb: login http 401: {"message":"invalid apikey","status":"failure"})"},
      {"not json", FakeResponse::Text("oops"), nullptr},
  };
  for (const auto& tc : cases) {
    FakeTVDB fake;
    // The fixed answer applies to each login of this case, so the second fetch below fails in the
    // same way.
    fake.server.Respond("POST", "/v4/login", tc.answer);
    fake.Route("/ping", "{}");
    auto c = fake.NewTestClient();
    Status st = fetch(*c, "/ping");
    ASSERT_FALSE(st) << tc.name;
    if (tc.want) {
      EXPECT_EQ(st.error().Message(), tc.want) << tc.name;
    } else {
      EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "tvdb: decode login response: ")) << st.error().Message();
    }
    EXPECT_EQ(c->token(), "") << tc.name;
    // Nothing stored: the next request logs in again.
    EXPECT_FALSE(fetch(*c, "/ping"));
    // One login for each fetch: a 401 on the login itself is not retried, as the relogin loop in
    // getJSON covers only the request that follows it.
    EXPECT_EQ(fake.CountRequests("/login"), 2u) << tc.name;
    EXPECT_EQ(fake.CountRequests("/ping"), 0u) << tc.name;
  }
}

TEST(Login, ConcurrentFirstCallsShareOneLogin) {
  FakeTVDB fake;
  // Long enough for the other callers to arrive while the first login runs. A caller that comes
  // later finds the token stored, so the expected count holds for it too.
  fake.loginDelay = 300ms;
  fake.Route("/ping", "{}");
  auto c = fake.NewTestClient();
  std::vector<std::future<Status>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [&] { return fetch(*c, "/ping"); }));
  for (auto& f : calls) EXPECT_TRUE(f.get());
  EXPECT_EQ(fake.logins, 1);
  EXPECT_EQ(fake.CountRequests("/ping"), 4u);
}

TEST(Login, WaitingCallerKeepsItsOwnContext) {
  FakeTVDB fake;
  fake.loginDelay = 10s;
  fake.Route("/ping", "{}");
  auto c = fake.NewTestClient();
  auto first = std::async(std::launch::async, [&] { return fetch(*c, "/ping"); });
  // Ensures that the first caller's login has reached the server, so that the second caller has to
  // wait for its turn instead of logging in itself.
  ASSERT_TRUE(fake.server.WaitForRequests(1, 60s));
  // The login is under way; a caller whose context ends gives up instead of queueing.
  auto [ctx, cancel] = WithTimeout(Context::Background(), 100ms);
  Status st = c->getJSON(ctx, "/ping", {}, [](const json::Value&) -> Status { return {}; });
  ASSERT_FALSE(st);
  // The wait ends with the context's own error, which must still be recognisable to errors::Is.
  EXPECT_TRUE(errors::Is(st.error(), ErrDeadlineExceeded)) << st.error().Message();
  // It gave up while the login it was waiting for was still running.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  // The caller that gave up sent nothing.
  EXPECT_EQ(fake.CountRequests("/login"), 1u);
  // Waits for the delayed login to finish, and shows that another caller's deadline does not
  // cancel it.
  EXPECT_TRUE(first.get());
  EXPECT_EQ(fake.logins, 1);
}

TEST(Transport, TimeOutHolds) {
  FakeTVDB fake;
  fake.Route("/ping", "{}");
  fake.server.Handle("GET", "/v4/slow", [](const RecordedRequest&) {
    FakeResponse r = FakeResponse::JSON("{}");
    // Far past the client's limit (the server's end cuts it short), which in turn leaves a
    // loaded machine ample time for the login and the quick ping.
    r.delay = 1min;
    return r;
  });
  auto c = fake.NewTestClient("k", "", 2s);
  // Logs in first, so the timeout below is met by the request and not by the login.
  ASSERT_TRUE(fetch(*c, "/ping"));
  Status st = fetch(*c, "/slow");
  ASSERT_FALSE(st);
  EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "tvdb: execute request for /slow: ")) << st.error().Message();
  // The wrapping with the path must keep the cause, so that callers can tell a timeout from other
  // failures.
  EXPECT_TRUE(errors::Is(st.error(), httpclient::ErrTimeout));
  EXPECT_EQ(kRequestTimeout, 15s);
}

TEST(Language, Normalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"EN_US", "eng"}, {"Original", ""}, {"fra", "fra"}, {" en ", "eng"}, {"english", "eng"},
      {"en-gb", "eng"}, {"", ""},         {"orig", ""},   {"DEFAULT", ""}, {"pt_BR", "pt-br"},
  };
  // Covers trimming, letter case, "_" against "-", the words that mean no language, and codes that
  // pass through.
  for (const auto& [in, want] : cases) EXPECT_EQ(internal::normalizeLanguageParam(in), want) << in;
  EXPECT_EQ(internal::languageParamsFor({}, "orig"), internal::Params{});
  // The language goes after the parameters already there.
  EXPECT_EQ(internal::languageParamsFor({{"page", "0"}}, "EN"), (internal::Params{{"page", "0"}, {"lang", "eng"}}));
}

TEST(Decoders, IntOrString) {
  struct Case {
    const char* json;
    int64_t want;
    // Null means that decoding must succeed; otherwise this is the start of the expected message.
    const char* err;
  };
  const Case cases[] = {
      {"2010", 2010, nullptr},
      {R"("2010")", 2010, nullptr},
      {R"("  2010 ")", 2010, nullptr},
      {R"("")", 0, nullptr},
      {"null", 0, nullptr},
      {R"("20x0")", 0, R"(tvdb: invalid integer string "20x0")"},
      {"20.5", 0, "tvdb: unmarshal integer: "},
      {"true", 0, "tvdb: unmarshal integer: "},
  };
  for (const auto& c : cases) {
    auto v = json::Parse(c.json);
    ASSERT_TRUE(v);
    auto got = internal::decodeIntOrString(*v);
    if (c.err) {
      ASSERT_FALSE(got) << c.json;
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.err)) << got.error().Message();
    } else {
      ASSERT_TRUE(got) << c.json;
      EXPECT_EQ(*got, c.want) << c.json;
    }
  }
}

TEST(Decoders, AliasAndEpisodesData) {
  auto alias = internal::decodeAlias(*json::Parse(R"("  Show Name ")"));
  ASSERT_TRUE(alias);
  // A bare string carries no language, so "eng" is filled in.
  EXPECT_EQ(*alias, (Alias{"Show Name", "eng"}));
  alias = internal::decodeAlias(*json::Parse(R"({"name":" Nom ","language":" fra "})"));
  ASSERT_TRUE(alias);
  EXPECT_EQ(*alias, (Alias{"Nom", "fra"}));
  // Null gives an alias with both fields empty, not one in "eng".
  EXPECT_EQ(*internal::decodeAlias(*json::Parse("null")), Alias{});
  EXPECT_FALSE(internal::decodeAlias(*json::Parse("12")));

  // The episodes may come as a bare list, which has no slug, or as an object with "episodes" and
  // "slug"; both shapes must work.
  auto page = internal::decodeEpisodesData(*json::Parse(R"([{"id":1,"year":"2001"}])"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->episodes.size(), 1u);
  EXPECT_EQ(page->episodes[0].Year, 2001);
  page = internal::decodeEpisodesData(*json::Parse(R"({"episodes":[{"id":2}],"slug":"s"})"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->slug, "s");
  auto bad = internal::decodeEpisodesData(*json::Parse(R"("text")"));
  ASSERT_FALSE(bad);
  // The message names the first character of the JSON text, here a double quote, which %q escapes.
  EXPECT_EQ(bad.error().Message(), R"(tvdb: episodes data has unsupported JSON type "\"")");
  bad = internal::decodeEpisodesData(*json::Parse(R"([{"year":"20x0"}])"));
  ASSERT_FALSE(bad);
  // The bad year's own error stays whole behind the prefix that says which shape was being read.
  EXPECT_EQ(bad.error().Message(), R"(tvdb: unmarshal episodes list: tvdb: invalid integer string "20x0")");
}

}  // namespace
}  // namespace pomex::metadata::tvdb
