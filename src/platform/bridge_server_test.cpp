#include "platform/bridge_server.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>

#include "base/json.h"
#include "httpclient/client.h"
#include "platform/assets.h"

namespace pomex::platform {
namespace {

using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kLoopbackAddress = "127.0.0.1";

constexpr AssetEntry kTestFiles[] = {
    {"index.html", "<!doctype html><title>pomex</title>"},
    {"assets/app-1a2b.js", "console.log(1)"},
};

std::unique_ptr<BridgeServer> StartTestServer(std::chrono::milliseconds beat = kStreamBeat) {
  BridgeServerOptions options;
  options.stream_beat = beat;
  options.assets = std::make_shared<TableAssets>(kTestFiles);
  options.token = std::string(kToken);
  auto started = BridgeServer::Start(std::move(options));
  EXPECT_TRUE(started) << started.error().Message();
  return started ? std::move(*started) : nullptr;
}

// What every stream starts with.
const std::string kHello = ": connected\nretry: " + std::to_string(kStreamRetry.count()) + "\n\n";
const std::string kBeatFrame =
    "event: " + std::string(kStreamBeatEvent) + "\ndata: {\"every\":" + std::to_string(kStreamBeat.count()) + "}\n\n";

// A stream's body without its beats, which arrive whenever a second has passed.
std::string WithoutBeats(std::string body) {
  for (size_t at; (at = body.find(kBeatFrame)) != std::string::npos;) body.erase(at, kBeatFrame.size());
  return body;
}

// Waits until the server counts n open event streams.
bool WaitForStreams(const BridgeServer& server, size_t n) {
  for (int i = 0; i < 1000 && server.subscriber_count() != n; ++i) std::this_thread::sleep_for(10ms);
  return server.subscriber_count() == n;
}

class BridgeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = StartTestServer();
    ASSERT_NE(server_, nullptr);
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

  httpclient::Response Call(std::string_view method, std::string body,
                            std::string_view content_type = "application/json") {
    auto req = httpclient::Request::Post(Url(std::string(kCallPathPrefix) + std::string(method)), std::move(body),
                                         content_type);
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
  const std::string cookie = server_->TokenCookie();
  const std::vector<Case> cases = {
      {"no token", "/", {}, 403},
      {"wrong query token", "/?token=" + bad, {}, 403},
      {"wrong cookie", "/", {{"Cookie", cookie + "=" + bad}}, 403},
      {"wrong header", "/", {{std::string(kTokenHeader), bad}}, 403},
      {"empty header", "/", {{std::string(kTokenHeader), ""}}, 403},
      {"foreign host", "/?token=" + good, {{"Host", "evil.example:" + std::to_string(server_->port())}}, 403},
      {"other port", "/?token=" + good, {{"Host", "127.0.0.1:1"}}, 403},
      {"foreign origin", "/", {{std::string(kTokenHeader), good}, {"Origin", "http://evil.example"}}, 403},
      {"query token", "/?token=" + good, {}, 200},
      {"cookie token", "/", {{"Cookie", "a=b; " + cookie + "=" + good}}, 200},
      {"header token", "/", {{std::string(kTokenHeader), good}}, 200},
      {"own origin", "/", {{std::string(kTokenHeader), good}, {"Origin", "http://" + host}}, 200},
      // A stale cookie from an earlier run does not hide the address's token.
      {"stale cookie, query token", "/?token=" + good, {{"Cookie", cookie + "=" + bad}}, 200},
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

// The token in the query opens the page only; everything else needs the cookie or the header.
TEST(BridgeServerAuthTest, QueryTokenOpensOnlyThePage) {
  enum class Cred { kNone, kQuery, kCookie, kHeader, kHeaderForeignHost };
  struct Case {
    std::string name;
    std::string method;  // "GET" or "POST"
    std::string path;
    Cred cred;
    int status;
    bool sets_cookie = false;
  };
  const std::string call = std::string(kCallPathPrefix) + "Echo";
  const std::string events(kEventsPath);
  const std::string info(kInfoPath);
  const std::vector<Case> cases = {
      {"page, query", "GET", "/", Cred::kQuery, 200, true},
      {"page by name, query", "GET", "/index.html", Cred::kQuery, 200, true},
      {"front-end route, query", "GET", "/settings", Cred::kQuery, 200, true},
      {"page, cookie", "GET", "/", Cred::kCookie, 200},
      {"page, header", "GET", "/", Cred::kHeader, 200},
      {"page, none", "GET", "/", Cred::kNone, 403},
      {"page, foreign host", "GET", "/", Cred::kHeaderForeignHost, 403},
      {"bundle, query", "GET", "/assets/app-1a2b.js", Cred::kQuery, 403},
      {"bundle, cookie", "GET", "/assets/app-1a2b.js", Cred::kCookie, 200},
      {"missing file, query", "GET", "/assets/missing.js", Cred::kQuery, 403},
      {"info, query", "GET", info, Cred::kQuery, 403},
      {"info, cookie", "GET", info, Cred::kCookie, 200},
      {"info, header", "GET", info, Cred::kHeader, 200},
      {"call, query", "POST", call, Cred::kQuery, 403},
      {"call, cookie", "POST", call, Cred::kCookie, 200},
      {"call, header", "POST", call, Cred::kHeader, 200},
      {"call, none", "POST", call, Cred::kNone, 403},
      {"call, foreign host", "POST", call, Cred::kHeaderForeignHost, 403},
      {"call by GET, query", "GET", call, Cred::kQuery, 403},
      {"events, query", "GET", events, Cred::kQuery, 403},
      {"events, cookie", "GET", events, Cred::kCookie, 200},
      {"events, header", "GET", events, Cred::kHeader, 200},
      {"events, none", "GET", events, Cred::kNone, 403},
      {"events, foreign host", "GET", events, Cred::kHeaderForeignHost, 403},
  };
  httpclient::ClientOptions copts;
  copts.total_timeout = 10s;
  copts.redirect = httpclient::RedirectPolicy::Never();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A server per case: an accepted event stream stays open until its server stops.
    auto server = StartTestServer();
    httpclient::Client client(copts);
    ASSERT_NE(server, nullptr);
    std::string url = server->Origin() + c.path;
    if (c.cred == Cred::kQuery) url += "?token=" + std::string(kToken);
    auto req = c.method == "POST" ? httpclient::Request::Post(url, "[1]", "application/json")
                                  : httpclient::Request::Get(url);
    if (c.cred == Cred::kCookie) req.headers.Set("Cookie", server->TokenCookie() + "=" + std::string(kToken));
    if (c.cred == Cred::kHeader || c.cred == Cred::kHeaderForeignHost)
      req.headers.Set(std::string(kTokenHeader), std::string(kToken));
    if (c.cred == Cred::kHeaderForeignHost) req.headers.Set("Host", "localhost:" + std::to_string(server->port()));
    server->Bind("Echo", [](const JSON& args, JSON& result) {
      result = args;
      return OkStatus();
    });
    auto pending = std::async(std::launch::async, [&] { return client.Do(Context::Background(), req); });
    if (c.path == events && c.status == 200) {
      EXPECT_TRUE(WaitForStreams(*server, 1));
      server->Stop();
    }
    auto res = pending.get();
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(!res->Header("Set-Cookie").empty(), c.sets_cookie);
    if (c.status == 403) {
      EXPECT_EQ(res->body.find("result"), std::string::npos);
      EXPECT_EQ(res->body.find("pomex</title>"), std::string::npos);
    }
    if (c.path == call && c.status == 200) {
      EXPECT_EQ(res->body, R"({"result":[1]})");
    }
  }
}

TEST_F(BridgeServerTest, QueryTokenSetsAStrictHttpOnlyCookie) {
  auto res = Send(httpclient::Request::Get(Url("/?token=" + std::string(kToken))));
  ASSERT_EQ(res.status, 200);
  const std::string name = server_->TokenCookie();
  EXPECT_EQ(name, std::string(kTokenCookiePrefix) + std::to_string(server_->port()));
  std::string cookie = res.Header("Set-Cookie");
  EXPECT_EQ(cookie.find(name + "=" + std::string(kToken)), 0u);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  // A request that already carries the cookie gets no new one.
  auto again = httpclient::Request::Get(Url("/"));
  again.headers.Set("Cookie", name + "=" + std::string(kToken));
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
      {"Missing", "[]", 404, R"({"error":"unknown method \"Missing\""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    auto res = Call(c.method, c.body);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.answer);
  }
}

TEST_F(BridgeServerTest, ArgumentsThatAreNoArrayAreRefusedWithTheReason) {
  server_->Bind("Echo", [](const JSON& args, JSON& result) {
    result = args;
    return OkStatus();
  });
  const std::string prefix = "arguments of Echo must be a JSON array: ";
  struct Case {
    std::string name;
    std::string body;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"cut short", "[1,", "unexpected end of JSON input at byte offset 3"},
      {"missing comma", "[1 2]", "invalid character '2' after array element at byte offset 3"},
      {"bad literal", "[tru]", "invalid character ']' in literal true (expecting 'e') at byte offset 4"},
      {"trailing text", "[] x", "invalid character 'x' after top-level value at byte offset 3"},
      {"too deep", std::string(json::kMaxNestingDepth + 1, '['),
       "exceeded max depth at byte offset " + std::to_string(json::kMaxNestingDepth)},
      {"object", R"({"not":"an array"})", "got object"},
      {"string", R"("text")", "got string"},
      {"null", "null", "got null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = Call("Echo", c.body);
    EXPECT_EQ(res.status, 400);
    auto answer = json::Parse(res.body);
    ASSERT_TRUE(answer) << res.body;
    EXPECT_EQ((*answer)["error"], prefix + c.reason);
    EXPECT_FALSE(answer->contains("result"));
  }
}

TEST_F(BridgeServerTest, CallsMustBeSentAsJSON) {
  int calls = 0;
  server_->Bind("Echo", [&](const JSON& args, JSON& result) {
    ++calls;
    result = args;
    return OkStatus();
  });
  // Past 8 KB, httplib's own form reader would refuse the body with an empty 413.
  const std::string form = "a=" + std::string(20000, 'b');
  const std::string multipart =
      "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + std::string(20000, 'b') + "\r\n--xyz--\r\n";
  struct Case {
    std::string name;
    std::string type;
    std::string body;
    int status;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"json", "application/json", "[1]", 200, R"({"result":[1]})"},
      {"json with charset", "application/json; charset=utf-8", "[2]", 200, R"({"result":[2]})"},
      {"json in capitals", "Application/JSON ;charset=UTF-8", "[3]", 200, R"({"result":[3]})"},
      {"json without a body", "application/json", "", 200, R"({"result":[]})"},
      {"form", "application/x-www-form-urlencoded", form, 415,
       R"({"error":"arguments of Echo must be sent as application/json, not \"application/x-www-form-urlencoded\""})"},
      {"multipart", "multipart/form-data; boundary=xyz", multipart, 415,
       R"({"error":"arguments of Echo must be sent as application/json, not \"multipart/form-data; boundary=xyz\""})"},
      {"text", "text/plain;charset=UTF-8", "[1]", 415,
       R"({"error":"arguments of Echo must be sent as application/json, not \"text/plain;charset=UTF-8\""})"},
      {"json look-alike", "application/jsonp", "[1]", 415,
       R"({"error":"arguments of Echo must be sent as application/json, not \"application/jsonp\""})"},
      {"none", "", "[1]", 415, R"({"error":"arguments of Echo must be sent as application/json"})"},
      {"none without a body", "", "", 415, R"({"error":"arguments of Echo must be sent as application/json"})"},
  };
  int accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = Call("Echo", c.body, c.type);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.Header("Content-Type"), "application/json");
    EXPECT_EQ(res.body, c.answer);
    if (c.status == 200) ++accepted;
  }
  EXPECT_EQ(calls, accepted);
}

// A refused body is read to its end, so the next request on the same connection is whole.
TEST_F(BridgeServerTest, RefusedBodiesLeaveTheConnectionUsable) {
  server_->Bind("Echo", [](const JSON& args, JSON& result) {
    result = args;
    return OkStatus();
  });
  httplib::Client conn(std::string(kLoopbackAddress), server_->port());
  conn.set_keep_alive(true);
  conn.set_read_timeout(10, 0);
  const httplib::Headers auth = {{std::string(kTokenHeader), std::string(kToken)}};
  const std::string path = std::string(kCallPathPrefix) + "Echo";
  struct Case {
    std::string name;
    std::string type;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"form", "application/x-www-form-urlencoded", "a=" + std::string(20000, 'b'), 415},
      {"json after the form", "application/json", "[\"next\"]", 200},
      {"multipart", "multipart/form-data; boundary=q",
       "--q\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\n" + std::string(30000, 'c') +
           "\r\n--q--\r\n",
       415},
      {"json after the multipart", "application/json", "[\"again\"]", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = conn.Post(path.c_str(), auth, c.body, c.type.c_str());
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(res->body, "{\"result\":" + c.body + "}");
    }
  }
}

TEST_F(BridgeServerTest, OversizedArgumentsAreRefusedAsJSON) {
  server_->Bind("Echo", [](const JSON& args, JSON& result) {
    result = args;
    return OkStatus();
  });
  constexpr size_t kLimit = size_t{64} << 20;
  std::string body = "[\"" + std::string(kLimit, 'x') + "\"]";
  auto res = Call("Echo", body);
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body, R"({"error":"arguments of Echo exceed 67108864 bytes"})");

  // The same body in chunks, whose length shows only at their end.
  httplib::Client conn(std::string(kLoopbackAddress), server_->port());
  conn.set_read_timeout(30, 0);
  const httplib::Headers auth = {{std::string(kTokenHeader), std::string(kToken)}};
  const std::string path = std::string(kCallPathPrefix) + "Echo";
  constexpr size_t kChunk = size_t{1} << 20;
  auto chunked = conn.Post(
      path.c_str(), auth,
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        return sink.write(body.data() + offset, std::min(kChunk, body.size() - offset));
      },
      "application/json");
  ASSERT_TRUE(chunked) << httplib::to_string(chunked.error());
  EXPECT_EQ(chunked->status, 413);
  EXPECT_EQ(chunked->body, R"({"error":"arguments of Echo exceed 67108864 bytes"})");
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
  EXPECT_EQ(WithoutBeats(res.body),
            kHello +
            "event: log:stream:1-ab\ndata: {\"level\":\"INFO\",\"message\":\"hello\\nworld\"}\n\n"
            "event: dupe:job:2\ndata: {\"status\":\"done\"}\n\n");
  EXPECT_EQ(server_->subscriber_count(), 0u);
}

TEST_F(BridgeServerTest, EventStreamRequiresTheToken) {
  auto res = Send(httpclient::Request::Get(Url(std::string(kEventsPath))));
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(server_->subscriber_count(), 0u);
}

// With every event stream open, the calls a page makes at once still each get a thread.
TEST_F(BridgeServerTest, CallsKeepTheirThreadsBesideOpenStreams) {
  std::vector<std::future<httpclient::Response>> streams;
  for (size_t i = 0; i < kMaxEventStreams; ++i) {
    streams.push_back(std::async(std::launch::async, [&] {
      auto req = httpclient::Request::Get(Url(std::string(kEventsPath)));
      req.headers.Set(std::string(kTokenHeader), std::string(kToken));
      return Send(req);
    }));
    ASSERT_TRUE(WaitForStreams(*server_, i + 1));
  }
  // Each call waits until all of them are in: that happens only when each has a thread.
  std::mutex mu;
  std::condition_variable cv;
  size_t inside = 0;
  server_->Bind("Meet", [&](const JSON&, JSON& result) {
    std::unique_lock lock(mu);
    ++inside;
    cv.notify_all();
    result = cv.wait_for(lock, 10s, [&] { return inside == kConcurrentCalls; });
    return OkStatus();
  });
  std::vector<std::future<httpclient::Response>> calls;
  for (size_t i = 0; i < kConcurrentCalls; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return Call("Meet", "[]"); }));
  for (auto& call : calls) EXPECT_EQ(call.get().body, R"({"result":true})");
  server_->Stop();
  for (auto& stream : streams) stream.get();
}

// A client on a bare socket, for requests no HTTP client would send: cut short, sent slowly, or
// several at once.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads what arrives within the time allowed; true when the server has closed the connection.
  bool ReadUntilClosed(std::chrono::milliseconds allowed) {
    auto until = std::chrono::steady_clock::now() + allowed;
    for (;;) {
      if (!WaitReadable(until)) return false;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;  // an orderly close, or a reset
      received_.append(buf, static_cast<size_t>(n));
    }
  }

  // The next answer's head, and its body by Content-Length, read within the time allowed.
  struct Answer {
    std::string head;
    std::string body;
  };
  std::optional<Answer> ReadAnswer(std::chrono::milliseconds allowed) {
    auto until = std::chrono::steady_clock::now() + allowed;
    for (;;) {
      size_t end = received_.find("\r\n\r\n");
      if (end != std::string::npos) {
        Answer a{received_.substr(0, end + 4), ""};
        size_t length = 0;
        size_t at = a.head.find("\r\nContent-Length: ");
        if (at != std::string::npos) length = std::stoul(a.head.substr(at + 18));
        if (received_.size() >= end + 4 + length) {
          a.body = received_.substr(end + 4, length);
          received_.erase(0, end + 4 + length);
          return a;
        }
      }
      if (!WaitReadable(until)) return std::nullopt;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      received_.append(buf, static_cast<size_t>(n));
    }
  }

  // Reads what has arrived, up to max bytes, without waiting; the bytes are let go.
  size_t ReadSome(size_t max) {
    std::string buf(max, '\0');
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  const std::string& received() const { return received_; }

  // Reads until what has arrived holds needle; false when the time is up or the server closed.
  bool ReadUntilHolds(std::string_view needle, std::chrono::milliseconds allowed) {
    auto until = std::chrono::steady_clock::now() + allowed;
    while (received_.find(needle) == std::string::npos) {
      if (!WaitReadable(until)) return false;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      received_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

 private:
  // Polls at least once, also when the time is up.
  bool WaitReadable(std::chrono::steady_clock::time_point until) const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) > 0;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

// Sends one more byte to each client every second until stopped, as a slow client does.
class Trickle {
 public:
  explicit Trickle(std::vector<RawClient*> clients)
      : thread_([this, clients = std::move(clients)](std::stop_token stop) {
          while (!stop.stop_requested()) {
            for (RawClient* c : clients) c->Send("a");
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, stop, 1s, [] { return false; });
          }
        }) {}

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::jthread thread_;
};

std::string CallHead(int port, std::string_view method, std::string_view framing) {
  return "POST " + std::string(kCallPathPrefix) + std::string(method) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
         std::to_string(port) + "\r\n" + std::string(kTokenHeader) + ": " + std::string(kToken) +
         "\r\nContent-Type: application/json\r\n" + std::string(framing) + "\r\n";
}

std::string CallRequest(int port, std::string_view method, std::string_view body) {
  return CallHead(port, method, "Content-Length: " + std::to_string(body.size()) + "\r\n") + std::string(body);
}

void BindEcho(BridgeServer& server) {
  server.Bind("Echo", [](const JSON& args, JSON& result) {
    result = args;
    return OkStatus();
  });
}

// An event stream on a bare socket, so that a test can close it as a page that goes away does.
std::unique_ptr<RawClient> OpenRawStream(int port) {
  auto c = std::make_unique<RawClient>(port);
  EXPECT_TRUE(c->connected());
  EXPECT_TRUE(c->Send("GET " + std::string(kEventsPath) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\n" + std::string(kTokenHeader) + ": " + std::string(kToken) + "\r\n\r\n"));
  return c;
}

// Past the cap a stream is refused with a far retry; an open stream is never ended to make room,
// and one whose page has gone frees its place at its next beat.
TEST_F(BridgeServerTest, StreamsPastTheCapAreRefusedAndNoOpenOneEnds) {
  std::vector<std::unique_ptr<RawClient>> open;
  for (size_t i = 0; i < kMaxEventStreams; ++i) {
    open.push_back(OpenRawStream(server_->port()));
    ASSERT_TRUE(open.back()->ReadUntilHolds(kHello, 10s)) << i;
  }
  ASSERT_TRUE(WaitForStreams(*server_, kMaxEventStreams));
  const std::string refusal = "retry: " + std::to_string(kStreamRefusedRetry.count()) + "\nevent: " +
                              std::string(kStreamRefusedEvent) + "\ndata: {}\n\n";
  auto refused = OpenRawStream(server_->port());
  ASSERT_TRUE(refused->ReadUntilHolds(refusal, 10s)) << refused->received();
  EXPECT_TRUE(refused->received().starts_with("HTTP/1.1 200 OK\r\n")) << refused->received();
  EXPECT_EQ(refused->received().find(kHello), std::string::npos);
  EXPECT_EQ(server_->subscriber_count(), kMaxEventStreams);

  server_->Emit("tick", JSON{{"n", 1}});
  for (size_t i = 0; i < open.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(open[i]->ReadUntilHolds("event: tick\ndata: {\"n\":1}\n\n", 10s));
    EXPECT_FALSE(open[i]->ReadUntilClosed(0ms));
  }
  open.front().reset();
  ASSERT_TRUE(WaitForStreams(*server_, kMaxEventStreams - 1));
  auto next = OpenRawStream(server_->port());
  EXPECT_TRUE(next->ReadUntilHolds(kHello, 10s)) << next->received();
  EXPECT_TRUE(WaitForStreams(*server_, kMaxEventStreams));
}

// A page that closes its stream gives its place up at once, with no beat or event written to
// find it gone: pages that reopen quickly are not told the program is full. The beat here is
// an hour away, so only that look frees the place.
TEST(BridgeServerStreamsTest, AClosedStreamsPlaceIsFreeWithoutABeat) {
  auto server = StartTestServer(std::chrono::hours(1));
  ASSERT_NE(server, nullptr);
  std::vector<std::unique_ptr<RawClient>> open;
  for (size_t i = 0; i < kMaxEventStreams; ++i) {
    open.push_back(OpenRawStream(server->port()));
    ASSERT_TRUE(open.back()->ReadUntilHolds(kHello, 10s)) << i;
  }
  ASSERT_TRUE(WaitForStreams(*server, kMaxEventStreams));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    open.back().reset();
    ASSERT_TRUE(WaitForStreams(*server, kMaxEventStreams - 1));
    open.back() = OpenRawStream(server->port());
    ASSERT_TRUE(open.back()->ReadUntilHolds(kHello, 10s)) << open.back()->received();
    ASSERT_TRUE(WaitForStreams(*server, kMaxEventStreams));
  }
}

// The tabs that share a stream take a missing beat for a holder that stopped, so the beat keeps
// its pace while events flow without a pause.
TEST_F(BridgeServerTest, BeatsKeepTheirPaceWhileEventsFlow) {
  auto stream = OpenRawStream(server_->port());
  ASSERT_TRUE(stream->ReadUntilHolds(kHello, 10s));
  const auto until = std::chrono::steady_clock::now() + 3 * kStreamBeat + kStreamBeat / 2;
  for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
    server_->Emit("tick", JSON{{"n", n}});
    std::this_thread::sleep_for(kStreamBeat / 10);
  }
  server_->Emit("last", JSON::object());
  ASSERT_TRUE(stream->ReadUntilHolds("event: last\n", 10s));
  size_t beats = 0;
  for (size_t at = 0; (at = stream->received().find(kBeatFrame, at)) != std::string::npos; at += kBeatFrame.size()) ++beats;
  EXPECT_GE(beats, 2u) << stream->received().substr(0, 2000);
}

// A restarted program serves on the port it kept, also right after the last one closed its
// connections there; a port another program listens on is refused, never shared.
TEST(BridgeServerPortTest, APortIsTakenOverOnlyOnceItsListenerIsGone) {
  auto first = StartTestServer();
  ASSERT_NE(first, nullptr);
  const int port = first->port();
  BindEcho(*first);
  auto call = [](const BridgeServer& server) {
    httpclient::ClientOptions copts;
    copts.total_timeout = 10s;
    httpclient::Client client(copts);
    auto req = httpclient::Request::Post(server.Origin() + std::string(kCallPathPrefix) + "Echo", "[1]", "application/json");
    req.AddHeader(std::string(kTokenHeader), std::string(kToken));
    auto res = client.Do(Context::Background(), req);
    return res ? res->body : res.error().Message();
  };
  EXPECT_EQ(call(*first), R"({"result":[1]})");

  BridgeServerOptions same;
  same.token = std::string(kToken);
  same.port = port;
  auto second = BridgeServer::Start(same);
  EXPECT_FALSE(second) << "a second server listens on the port the first serves";
  EXPECT_EQ(call(*first), R"({"result":[1]})");

  first->Stop();
  auto again = BridgeServer::Start(same);
  ASSERT_TRUE(again) << again.error().Message();
  BindEcho(**again);
  EXPECT_EQ((*again)->port(), port);
  EXPECT_EQ(call(**again), R"({"result":[1]})");
}

// Clients that never finish a request hold no call thread: every call a page makes at once
// still answers, and so does an event stream, while a few hundred trickle their heads in.
TEST_F(BridgeServerTest, SlowClientsHoldNoCallThread) {
  BindEcho(*server_);
  // Under the cap, so that none of them is closed to make room.
  constexpr size_t kSlowClients = kMaxOpenConnections - 3 * kConcurrentCalls;
  std::vector<std::unique_ptr<RawClient>> slow;
  const std::string partial = "POST /bridge/call/Echo HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(server_->port()) + "\r\nX-Slow: ";
  for (size_t i = 0; i < kSlowClients; ++i) {
    slow.push_back(std::make_unique<RawClient>(server_->port()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->Send(partial));
  }
  std::vector<RawClient*> trickled;
  for (auto& c : slow) trickled.push_back(c.get());
  Trickle trickle(trickled);

  auto stream = std::async(std::launch::async, [&] {
    auto req = httpclient::Request::Get(Url(std::string(kEventsPath)));
    req.headers.Set(std::string(kTokenHeader), std::string(kToken));
    return Send(req);
  });
  std::vector<std::future<httpclient::Response>> calls;
  for (size_t i = 0; i < 2 * kConcurrentCalls; ++i)
    calls.push_back(std::async(std::launch::async, [&, i] { return Call("Echo", "[" + std::to_string(i) + "]"); }));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    auto res = calls[i].get();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "{\"result\":[" + std::to_string(i) + "]}");
  }
  ASSERT_TRUE(WaitForStreams(*server_, 1));
  server_->Emit("tick", JSON{{"n", 1}});
  // The slow clients are all still there, each still waiting for its deadline.
  for (auto& c : slow) EXPECT_FALSE(c->ReadUntilClosed(0ms));
  server_->Stop();
  EXPECT_EQ(WithoutBeats(stream.get().body), kHello + "event: tick\ndata: {\"n\":1}\n\n");
}

// Past the cap the connections that have waited longest are closed, and calls still answer.
TEST_F(BridgeServerTest, ConnectionsPastTheCapCloseTheLongestWaiting) {
  BindEcho(*server_);
  constexpr size_t kExtra = 50;
  std::vector<std::unique_ptr<RawClient>> idle;
  for (size_t i = 0; i < kMaxOpenConnections + kExtra; ++i) {
    idle.push_back(std::make_unique<RawClient>(server_->port()));
    ASSERT_TRUE(idle.back()->connected());
    ASSERT_TRUE(idle.back()->Send("GET / HTTP/1.1\r\n"));
  }
  auto res = Call("Echo", "[1]");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"result":[1]})");
  size_t closed = 0;
  for (size_t i = 0; i < kExtra; ++i) closed += idle[i]->ReadUntilClosed(5s);
  EXPECT_EQ(closed, kExtra);
  // The newest are kept.
  EXPECT_FALSE(idle.back()->ReadUntilClosed(0ms));
}

// A request that is not whole by the deadline is answered 408 and closed; one that breaks the
// framing or the size of a head is refused at once. A connection that sent nothing is closed
// quietly. They are all sent at once, so the test waits for the deadline only once.
TEST_F(BridgeServerTest, IncompleteRequestsAreCutAtTheDeadline) {
  const int port = server_->port();
  struct Case {
    std::string name;
    std::string bytes;
    bool trickle;
    std::string answer;  // how the answer begins; empty: none
  };
  const std::vector<Case> cases = {
      {"head stalled", "POST /bridge/call/Echo HTTP/1.1\r\nHost: 127.0.0.1", false, "HTTP/1.1 408 "},
      {"head sent a byte a second", "POST /bridge/call/Echo HTTP/1.1\r\nX-Slow: ", true, ""},
      {"body stalled", CallHead(port, "Echo", "Content-Length: 10\r\n") + "[1,", false, "HTTP/1.1 408 "},
      {"body sent a byte a second", CallHead(port, "Echo", "Content-Length: 100000\r\n") + "[", true, ""},
      {"chunk stalled", CallHead(port, "Echo", "Transfer-Encoding: chunked\r\n") + "5\r\n[1,", false,
       "HTTP/1.1 408 "},
      {"nothing sent", "", false, ""},
      {"length not a number", CallHead(port, "Echo", "Content-Length: ten\r\n"), false, "HTTP/1.1 400 "},
      {"head too large", "GET / HTTP/1.1\r\nX-Big: " + std::string(size_t{70} << 10, 'a'), false, "HTTP/1.1 431 "},
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<RawClient*> trickled;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(clients.back()->connected()) << c.name;
    if (!c.bytes.empty()) clients.back()->Send(c.bytes);
    if (c.trickle) trickled.push_back(clients.back().get());
  }
  Trickle trickle(trickled);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    RawClient& client = *clients[i];
    EXPECT_TRUE(client.ReadUntilClosed(kRequestDeadline + 10s));
    // A trickled byte that meets the close may reset the connection before its answer is read.
    if (!cases[i].trickle) {
      EXPECT_EQ(client.received().substr(0, cases[i].answer.size()), cases[i].answer);
      if (cases[i].answer.empty()) {
        EXPECT_EQ(client.received(), "");
      }
    }
  }
  // The server goes on answering.
  BindEcho(*server_);
  EXPECT_EQ(Call("Echo", "[2]").body, R"({"result":[2]})");
}

// One connection carries request after request: several sent at once, a chunked body, and a
// body that waits for "100 Continue".
TEST_F(BridgeServerTest, OneConnectionCarriesManyRequests) {
  BindEcho(*server_);
  const int port = server_->port();
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  auto expect_answer = [&](std::string_view body) {
    auto answer = client.ReadAnswer(10s);
    ASSERT_TRUE(answer) << client.received();
    EXPECT_EQ(answer->head.substr(0, 13), "HTTP/1.1 200 ");
    EXPECT_EQ(answer->body, body);
  };

  ASSERT_TRUE(client.Send(CallRequest(port, "Echo", "[1]") + CallRequest(port, "Echo", "[2]")));
  expect_answer(R"({"result":[1]})");
  expect_answer(R"({"result":[2]})");

  ASSERT_TRUE(client.Send(CallHead(port, "Echo", "Transfer-Encoding: chunked\r\n") + "2\r\n[3\r\n1\r\n]\r\n0\r\n\r\n"));
  expect_answer(R"({"result":[3]})");

  ASSERT_TRUE(client.Send(CallHead(port, "Echo", "Expect: 100-continue\r\nContent-Length: 3\r\n")));
  auto interim = client.ReadAnswer(10s);
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->head, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.Send("[4]"));
  expect_answer(R"({"result":[4]})");
}

// A head that does not carry the token, or names another host or origin, is refused as soon as
// it is in: no "100 Continue", no byte of its body read or kept, and the connection closed.
TEST_F(BridgeServerTest, AHeadWithoutTheTokenIsRefusedBeforeItsBody) {
  BindEcho(*server_);
  const int port = server_->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
  const std::string token = std::string(kTokenHeader) + ": " + std::string(kToken);
  const std::string call = std::string(kCallPathPrefix) + "Echo";
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"no token", call, {host}},
      {"wrong token", call, {host, std::string(kTokenHeader) + ": " + std::string(kToken.substr(1)) + "0"}},
      {"token, no host", call, {token}},
      {"token, foreign host", call, {"Host: evil.example:" + std::to_string(port), token}},
      {"token, other port", call, {"Host: 127.0.0.1:1", token}},
      {"token, foreign origin", call, {host, token, "Origin: http://evil.example"}},
      {"token in the query of a call", call + "?token=" + std::string(kToken), {host}},
      {"cookie of another port", call, {host, "Cookie: " + TokenCookieName(port + 1) + "=" + std::string(kToken)}},
      {"cookie without a port", call, {host, "Cookie: pomex_token=" + std::string(kToken)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string head = "POST " + c.target + " HTTP/1.1\r\n";
    for (const std::string& line : c.lines) head += line + "\r\n";
    head += "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 60000000\r\n\r\n";
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(head));
    auto answer = client.ReadAnswer(10s);
    ASSERT_TRUE(answer) << client.received();
    EXPECT_EQ(answer->head.substr(0, 13), "HTTP/1.1 403 ");
    EXPECT_NE(answer->head.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_NE(answer->head.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos);
    EXPECT_EQ(answer->body.substr(0, 10), "forbidden:");
    EXPECT_TRUE(client.ReadUntilClosed(10s));
    EXPECT_EQ(client.received(), "");
    EXPECT_EQ(server_->held_bytes(), 0u);
  }

  // With the token the same head is told to go on, and what arrives of its body is held.
  const std::string arguments = "[\"" + std::string(size_t{8} << 20, 'x') + "\"]";
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(CallHead(port, "Echo", "Expect: 100-continue\r\nContent-Length: " +
                                                     std::to_string(arguments.size()) + "\r\n")));
  auto interim = client.ReadAnswer(10s);
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->head, "HTTP/1.1 100 Continue\r\n\r\n");
  const size_t half = arguments.size() / 2;
  ASSERT_TRUE(client.Send(std::string_view(arguments).substr(0, half)));
  bool counted = false;
  for (int i = 0; i < 1000 && !counted; ++i) {
    counted = server_->held_bytes() >= half / 2;
    if (!counted) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(counted) << server_->held_bytes();
  ASSERT_TRUE(client.Send(std::string_view(arguments).substr(half)));
  auto answer = client.ReadAnswer(30s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "{\"result\":" + arguments + "}");
}

// A client that sends its body right behind a refused head (as a browser does) still reads the
// refusal: what it sends is dropped until it is done, and the close resets nothing.
TEST_F(BridgeServerTest, ARefusedClientThatSendsItsBodyAtOnceReadsTheRefusal) {
  const int port = server_->port();
  const std::string body(size_t{8} << 20, 'x');
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  std::jthread sender([&] {
    client.Send("POST /bridge/call/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body);
  });
  auto answer = client.ReadAnswer(10s);
  ASSERT_TRUE(answer) << client.received();
  EXPECT_EQ(answer->head.substr(0, 13), "HTTP/1.1 403 ");
  sender.join();
  EXPECT_TRUE(client.ReadUntilClosed(10s));
  EXPECT_EQ(server_->held_bytes(), 0u);
}

// Idle clients that never show the token, however many, push out neither a request whose head
// carried it nor heads still coming in: at the cap they make room for each other.
TEST_F(BridgeServerTest, AFloodOfIdleClientsLeavesARequestWhoseHeadCarriedTheToken) {
  BindEcho(*server_);
  const int port = server_->port();
  RawClient real(port);
  ASSERT_TRUE(real.connected());
  ASSERT_TRUE(real.Send(CallHead(port, "Echo", "Content-Length: 7\r\n") + "[\"ab"));
  std::vector<std::unique_ptr<RawClient>> partial;
  for (int i = 0; i < 32; ++i) {
    partial.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(partial.back()->connected());
    ASSERT_TRUE(partial.back()->Send("POST /bridge/call/Echo HTTP/1.1\r\nHost: 127.0.0.1"));
  }
  constexpr size_t kExtra = 64;
  std::vector<std::unique_ptr<RawClient>> idle;
  for (size_t i = 0; i < kMaxOpenConnections + kExtra; ++i) {
    idle.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(idle.back()->connected());
  }
  // A call on a connection of its own is taken in after all of them, and answers.
  EXPECT_EQ(Call("Echo", "[0]").body, R"({"result":[0]})");
  size_t idle_closed = 0;
  for (auto& c : idle) idle_closed += c->ReadUntilClosed(0ms);
  EXPECT_GE(idle_closed, kExtra);

  // A head still coming in is let go only at its deadline, never to make room for the idle.
  for (auto& c : partial) {
    if (c->ReadUntilClosed(0ms)) {
      EXPECT_EQ(c->received().substr(0, 13), "HTTP/1.1 408 ");
    }
  }
  idle.clear();
  partial.clear();

  // Then as many heads without the token, cut short: they make room for each other too.
  std::vector<std::unique_ptr<RawClient>> heads;
  for (size_t i = 0; i < kMaxOpenConnections + kExtra; ++i) {
    heads.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(heads.back()->connected());
    ASSERT_TRUE(heads.back()->Send("GET / HTTP/1.1\r\n"));
  }
  EXPECT_EQ(Call("Echo", "[1]").body, R"({"result":[1]})");

  ASSERT_TRUE(real.Send("c\"]"));
  auto answer = real.ReadAnswer(10s);
  ASSERT_TRUE(answer) << real.received();
  EXPECT_EQ(answer->body, R"({"result":["abc"]})");
}

// Clients that take their large answers a little at a time hold no call thread: a call made
// meanwhile answers at once.
TEST_F(BridgeServerTest, SlowReadersLeaveCallsAnswering) {
  BindEcho(*server_);
  constexpr size_t kAnswerBytes = size_t{4} << 20;
  server_->Bind("Big", [](const JSON&, JSON& result) {
    result = std::string(kAnswerBytes, 'x');
    return OkStatus();
  });
  const int port = server_->port();
  constexpr size_t kSlowReaders = 2 * kConcurrentCalls;
  std::vector<std::unique_ptr<RawClient>> slow;
  for (size_t i = 0; i < kSlowReaders; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->Send(CallRequest(port, "Big", "[]")));
  }
  std::vector<std::atomic<bool>> begun(kSlowReaders);
  std::vector<std::atomic<size_t>> taken(kSlowReaders);
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      for (size_t i = 0; i < slow.size(); ++i)
        if (size_t n = slow[i]->ReadSome(4096); n > 0) {
          begun[i] = true;
          taken[i] += n;
        }
      std::this_thread::sleep_for(100ms);
    }
  });
  // Every one of them has had its call answered and is reading.
  bool all_begun = false;
  for (int i = 0; i < 6000 && !all_begun; ++i) {
    all_begun = std::all_of(begun.begin(), begun.end(), [](const std::atomic<bool>& b) { return b.load(); });
    if (!all_begun) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(all_begun);
  auto res = Call("Echo", "[1]");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"result":[1]})");
  // Answered while every slow reader is still taking its answer, not behind them.
  for (size_t i = 0; i < kSlowReaders; ++i) EXPECT_LT(taken[i].load(), kAnswerBytes) << "slow reader " << i;
}

// Calls sent together on one connection are answered in order, also behind an answer that its
// client takes only later.
TEST_F(BridgeServerTest, PipelinedCallsAreAnsweredInOrderBehindALargeAnswer) {
  BindEcho(*server_);
  const std::string big(size_t{4} << 20, 'y');
  server_->Bind("Big", [&](const JSON&, JSON& result) {
    result = big;
    return OkStatus();
  });
  const int port = server_->port();
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(CallRequest(port, "Echo", "[1]") + CallRequest(port, "Big", "[]") +
                          CallRequest(port, "Echo", "[2]") + CallRequest(port, "Echo", "[3]")));
  // The large answer cannot go out whole before the client reads.
  std::this_thread::sleep_for(200ms);
  const std::vector<std::string> expected = {R"({"result":[1]})", "{\"result\":\"" + big + "\"}",
                                             R"({"result":[2]})", R"({"result":[3]})"};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    auto answer = client.ReadAnswer(30s);
    ASSERT_TRUE(answer) << client.received().substr(0, 200);
    EXPECT_EQ(answer->head.substr(0, 13), "HTTP/1.1 200 ");
    EXPECT_TRUE(answer->body == expected[i]) << answer->body.substr(0, 100);
  }
}

// Browsers keep cookies per host, whatever the port: two programs on 127.0.0.1 each read only
// the cookie named for their own port, so a page of each stays logged in.
TEST(BridgeServerCookieTest, TwoProgramsKeepTheirOwnCookies) {
  const std::string token_a(kToken);
  const std::string token_b(kToken.rbegin(), kToken.rend());
  auto start = [](std::string token) {
    BridgeServerOptions options;
    options.assets = std::make_shared<TableAssets>(kTestFiles);
    options.token = std::move(token);
    return BridgeServer::Start(std::move(options));
  };
  auto a = start(token_a);
  auto b = start(token_b);
  ASSERT_TRUE(a && b);
  ASSERT_NE((*a)->TokenCookie(), (*b)->TokenCookie());
  httpclient::ClientOptions copts;
  copts.total_timeout = 10s;
  httpclient::Client client(copts);
  auto get = [&](const BridgeServer& server, std::string path, std::string cookie) {
    auto req = httpclient::Request::Get(server.Origin() + path);
    if (!cookie.empty()) req.headers.Set("Cookie", cookie);
    auto res = client.Do(Context::Background(), req);
    EXPECT_TRUE(res) << (res ? "" : res.error().Message());
    return res ? *res : httpclient::Response{};
  };
  // Each page load names the cookie for its own program.
  for (const auto* server : {a->get(), b->get()}) {
    auto page = get(*server, "/?token=" + server->token(), "");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Set-Cookie").find(server->TokenCookie() + "=" + server->token() + ";"), 0u);
  }
  const std::string both = (*a)->TokenCookie() + "=" + token_a + "; " + (*b)->TokenCookie() + "=" + token_b;
  struct Case {
    std::string name;
    const BridgeServer* server;
    std::string cookie;
    int status;
  };
  const std::vector<Case> cases = {
      {"both cookies, first program", a->get(), both, 200},
      {"both cookies, second program", b->get(), both, 200},
      {"the other program's cookie", a->get(), (*b)->TokenCookie() + "=" + token_b, 403},
      {"own token under the other's name", a->get(), (*b)->TokenCookie() + "=" + token_a, 403},
      {"own token without a port", a->get(), "pomex_token=" + token_a, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get(*c.server, std::string(kInfoPath), c.cookie).status, c.status);
  }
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

// The front end as the program embeds it (the archive the build packs) is served whole: the
// page and the bundle it references.
TEST(BridgeServerFrontendTest, ServesTheBuiltFrontEnd) {
  const char* binary_dir = std::getenv("POMEX_BINARY_DIR");
  ASSERT_NE(binary_dir, nullptr) << "POMEX_BINARY_DIR is not set: run this test through ctest";
  const auto archive_path = std::filesystem::path(binary_dir) / "generated/pomex_frontend.tar";
  std::ifstream in(archive_path, std::ios::binary);
  ASSERT_TRUE(in) << archive_path << " is missing: build the pomex_frontend_archive target (make test does)";
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string archive = bytes.str();
  auto assets = TarAssets(archive);
  ASSERT_TRUE(assets) << assets.error().Message();
  ASSERT_TRUE((*assets)->Exists("index.html"))
      << archive_path << " holds no front end: building it needs npm and gui/frontend/node_modules "
      << "(run scripts/setup.sh, then build again)";
  BridgeServerOptions options;
  options.assets = *assets;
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
