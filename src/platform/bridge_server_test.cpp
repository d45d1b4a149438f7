#include "platform/bridge_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json.h"
#include "httpclient/client.h"
#include "platform/assets.h"

namespace pomex::platform {
namespace {

using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

class BridgeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static constexpr AssetEntry kFiles[] = {
        {"index.html", "<!doctype html><title>pomex</title>"},
        {"assets/app-1a2b.js", "console.log(1)"},
    };
    BridgeServerOptions options;
    options.assets = std::make_shared<TableAssets>(kFiles);
    options.token = std::string(kToken);
    auto started = BridgeServer::Start(std::move(options));
    ASSERT_TRUE(started) << started.error().Message();
    server_ = std::move(*started);
    httpclient::ClientOptions copts;
    copts.total_timeout = 10s;
    copts.redirect = httpclient::RedirectPolicy::Never();
    client_ = httpclient::Client(copts);
  }

  std::string Url(std::string_view path) const { return server_->Origin() + std::string(path); }

  httpclient::Response Send(httpclient::Request req) {
    auto res = client_.Do(Context::Background(), req);
    EXPECT_TRUE(res) << (res ? "" : res.error().Message());
    return res ? *res : httpclient::Response{};
  }

  httpclient::Response Call(std::string_view method, std::string body) {
    auto req = httpclient::Request::Post(Url(std::string(kCallPathPrefix) + std::string(method)), std::move(body),
                                         "application/json");
    req.AddHeader(std::string(kTokenHeader), std::string(kToken));
    return Send(req);
  }

  std::unique_ptr<BridgeServer> server_;
  httpclient::Client client_;
};

TEST_F(BridgeServerTest, AddressNamesLoopbackPortAndToken) {
  EXPECT_GT(server_->port(), 0);
  EXPECT_EQ(server_->Address(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/?token=" + std::string(kToken));
}

TEST_F(BridgeServerTest, RefusesRequestsWithoutTheRightTokenOrHost) {
  struct Case {
    std::string name;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  const std::string good(kToken);
  const std::string bad = std::string(kToken.substr(1)) + "0";
  const std::vector<Case> cases = {
      {"no token", "/", {}, 403},
      {"wrong query token", "/?token=" + bad, {}, 403},
      {"wrong cookie", "/", {{"Cookie", std::string(kTokenCookie) + "=" + bad}}, 403},
      {"wrong header", "/", {{std::string(kTokenHeader), bad}}, 403},
      {"empty header", "/", {{std::string(kTokenHeader), ""}}, 403},
      {"foreign host", "/?token=" + good, {{"Host", "evil.example:" + std::to_string(server_->port())}}, 403},
      {"other port", "/?token=" + good, {{"Host", "127.0.0.1:1"}}, 403},
      {"foreign origin", "/", {{std::string(kTokenHeader), good}, {"Origin", "http://evil.example"}}, 403},
      {"query token", "/?token=" + good, {}, 200},
      {"cookie token", "/", {{"Cookie", "a=b; " + std::string(kTokenCookie) + "=" + good}}, 200},
      {"header token", "/", {{std::string(kTokenHeader), good}}, 200},
      {"own origin", "/", {{std::string(kTokenHeader), good}, {"Origin", "http://" + host}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = httpclient::Request::Get(Url(c.path));
    for (const auto& [k, v] : c.headers) req.headers.Set(k, v);
    auto res = Send(req);
    EXPECT_EQ(res.status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(res.body.find("pomex</title>"), std::string::npos);
    }
  }
}

TEST_F(BridgeServerTest, QueryTokenSetsAStrictHttpOnlyCookie) {
  auto res = Send(httpclient::Request::Get(Url("/?token=" + std::string(kToken))));
  ASSERT_EQ(res.status, 200);
  std::string cookie = res.Header("Set-Cookie");
  EXPECT_NE(cookie.find(std::string(kTokenCookie) + "=" + std::string(kToken)), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  // A request that already carries the cookie gets no new one.
  auto again = httpclient::Request::Get(Url("/"));
  again.headers.Set("Cookie", std::string(kTokenCookie) + "=" + std::string(kToken));
  EXPECT_EQ(Send(again).Header("Set-Cookie"), "");
}

TEST_F(BridgeServerTest, ServesAssetsWithTypesAndPageFallback) {
  struct Case {
    std::string path;
    int status;
    std::string type;
    std::string body_part;
  };
  const std::vector<Case> cases = {
      {"/", 200, "text/html; charset=utf-8", "pomex</title>"},
      {"/index.html", 200, "text/html; charset=utf-8", "pomex</title>"},
      {"/assets/app-1a2b.js", 200, "text/javascript; charset=utf-8", "console.log"},
      {"/settings", 200, "text/html; charset=utf-8", "pomex</title>"},  // a front-end route
      {"/assets/missing.js", 404, "", ""},
      {"/assets/%2e%2e/index.html", 404, "", ""},  // a climb the client does not fold away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto req = httpclient::Request::Get(Url(c.path));
    req.headers.Set(std::string(kTokenHeader), std::string(kToken));
    auto res = Send(req);
    EXPECT_EQ(res.status, c.status);
    if (c.status != 200) continue;
    EXPECT_EQ(res.Header("Content-Type"), c.type);
    EXPECT_NE(res.body.find(c.body_part), std::string::npos);
    EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(res.Header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  }
}

TEST_F(BridgeServerTest, CallRoundTripsArgumentsResultsAndErrors) {
  server_->Bind("Echo", [](const JSON& args, JSON& result) {
    result = args;
    return OkStatus();
  });
  server_->Bind("Partial", [](const JSON& args, JSON& result) {
    result = {{"saved", false}, {"n", args.size()}};
    return Status(Unexpected(errors::New("gui: validation failed: port <empty>")));
  });

  struct Case {
    std::string method;
    std::string body;
    int status;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"Echo", R"(["a",1,{"k":[true,null]}])", 200, R"({"result":["a",1,{"k":[true,null]}]})"},
      {"Echo", "", 200, R"({"result":[]})"},
      {"Partial", "[1,2]", 200, R"({"error":"gui: validation failed: port \u003cempty\u003e","result":{"saved":false,"n":2}})"},
      {"Echo", R"({"not":"an array"})", 400, R"({"error":"arguments of Echo must be a JSON array"})"},
      {"Echo", "[1,", 400, R"({"error":"arguments of Echo must be a JSON array"})"},
      {"Missing", "[]", 404, R"({"error":"unknown method \"Missing\""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    auto res = Call(c.method, c.body);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.answer);
  }
}

TEST_F(BridgeServerTest, CallsRunConcurrently) {
  // Two calls that wait for each other finish only when each has a thread of its own.
  std::promise<void> first_in, second_in;
  auto first_f = first_in.get_future().share();
  auto second_f = second_in.get_future().share();
  server_->Bind("A", [&, second_f](const JSON&, JSON& result) {
    first_in.set_value();
    result = second_f.wait_for(10s) == std::future_status::ready;
    return OkStatus();
  });
  server_->Bind("B", [&, first_f](const JSON&, JSON& result) {
    second_in.set_value();
    result = first_f.wait_for(10s) == std::future_status::ready;
    return OkStatus();
  });
  auto a = std::async(std::launch::async, [&] { return Call("A", "[]"); });
  auto b = Call("B", "[]");
  EXPECT_EQ(b.body, R"({"result":true})");
  EXPECT_EQ(a.get().body, R"({"result":true})");
}

TEST_F(BridgeServerTest, EventsReachTheStreamInOrder) {
  auto stream = std::async(std::launch::async, [&] {
    auto req = httpclient::Request::Get(Url(std::string(kEventsPath)));
    req.headers.Set(std::string(kTokenHeader), std::string(kToken));
    return Send(req);
  });
  for (int i = 0; i < 500 && server_->subscriber_count() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server_->subscriber_count(), 1u);
  server_->Emit("log:stream:1-ab", JSON{{"level", "INFO"}, {"message", "hello\nworld"}});
  server_->Emit("dupe:job:2", JSON{{"status", "done"}});
  // Stopping ends the stream after what was queued, so the client returns all of it.
  server_->Stop();
  auto res = stream.get();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(res.body,
            ": connected\n\n"
            "event: log:stream:1-ab\ndata: {\"level\":\"INFO\",\"message\":\"hello\\nworld\"}\n\n"
            "event: dupe:job:2\ndata: {\"status\":\"done\"}\n\n");
  EXPECT_EQ(server_->subscriber_count(), 0u);
}

TEST_F(BridgeServerTest, EventStreamRequiresTheToken) {
  auto res = Send(httpclient::Request::Get(Url(std::string(kEventsPath))));
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(server_->subscriber_count(), 0u);
}

TEST(BridgeTokenTest, FreshTokensAreLongHexAndDiffer) {
  auto a = NewBridgeToken();
  auto b = NewBridgeToken();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace pomex::platform

namespace pomex::platform {
namespace {

// The built front end, when present, is served whole: the page and the bundle it references.
TEST(BridgeServerFrontendTest, ServesTheBuiltFrontEnd) {
  const char* source = std::getenv("POMEX_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "POMEX_SOURCE_DIR is not set";
  auto dist = std::filesystem::path(source) / "gui/frontend/dist";
  if (!std::filesystem::exists(dist / "index.html")) GTEST_SKIP() << "the front end is not built";
  BridgeServerOptions options;
  options.assets = std::make_shared<DirectoryAssets>(dist);
  auto server = BridgeServer::Start(std::move(options));
  ASSERT_TRUE(server) << server.error().Message();
  httpclient::Client client;
  auto get = [&](const std::string& path) {
    auto req = httpclient::Request::Get((*server)->Origin() + path);
    req.headers.Set(std::string(kTokenHeader), (*server)->token());
    auto res = client.Do(Context::Background(), req);
    EXPECT_TRUE(res);
    return res ? *res : httpclient::Response{};
  };
  auto page = get("/");
  ASSERT_EQ(page.status, 200);
  size_t at = page.body.find("src=\"/assets/");
  ASSERT_NE(at, std::string::npos) << page.body;
  std::string script = page.body.substr(at + 5, page.body.find('"', at + 5) - at - 5);
  auto js = get(script);
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_GT(js.body.size(), 1000u);
}

}  // namespace
}  // namespace pomex::platform
