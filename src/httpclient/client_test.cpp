/*
 * Exercises the HTTP client against servers on loopback and checks both ends of each exchange: the
 * result Do returned and the requests the server recorded. A test usually registers replies on a
 * FakeServer, builds a Client from LoopbackOptions, sends requests, then reads the server's
 * records or the TransportError behind a failure. Raw socket servers stand in where a reply must
 * break its promise or a connect must go unanswered. One test runs another in a child process,
 * because lowering the address-space limit would affect every later test in the same process.
 * Waits on servers are bounded, so a client that hangs fails its test instead of blocking the run.
 */
#include "httpclient/client.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/files.h"
#include "testing/child_test.h"
#include "testing/head_server.h"
#include "testing/temp_dir.h"
#include "testing/testing.h"

namespace pomex::httpclient {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::RecordedRequest;

// Upper bound for waits on the fake server; reached only when something is broken.
constexpr auto kWait = 60s;

// Every test talks to 127.0.0.1 / ::1 only, so loopback is opened explicitly.
ClientOptions LoopbackOptions() {
  ClientOptions o;
  // Tests of the address policy itself replace this with PublicOnly(), either in the client's
  // options or on a single request.
  o.address_policy = AddressPolicy::AllowAll();
  // Below the client's default of 45 seconds. Tests in which the Context alone must end the call
  // set it to zero, and the held-body test raises it to kWait.
  o.total_timeout = 20s;
  return o;
}

// Finds the TransportError in the error's chain, or gives null when there is none. The pointer
// owns nothing, so the error must stay alive while it is used; the tests keep the Result in scope
// for that.
const TransportError* AsTransport(const Error& err) { return errors::As<TransportError>(err); }

TEST(ClientTest, GetSendsHeadersAndReadsResponse) {
  FakeServer server;
  server.Handle("GET", "/info", [](const RecordedRequest&) {
    // Two Set-Cookie lines must reach the caller as two values in the order sent. Joined with a
    // comma they could not be split again reliably, since a cookie's expiry date holds a comma
    // itself.
    return FakeResponse::JSON(R"({"ok":true})").Header("Set-Cookie", "a=1").Header("Set-Cookie", "b=2");
  });
  Client client(LoopbackOptions());
  // The repeated key shows that the query goes out as written, with neither value merged nor
  // dropped; raw_query is compared with it below.
  Request req = Request::Get(server.URL("/info?x=1&x=2"));
  req.AddHeader("X-Custom", "one").AddHeader("X-Custom", "two").AddHeader("Accept", "application/json");
  auto resp = client.Do(Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->reason, "OK");
  EXPECT_EQ(resp->body, R"({"ok":true})");
  // The lower-case name here and the upper-case one on the next check show that header lookup
  // ignores case.
  EXPECT_EQ(resp->Header("content-type"), "application/json");
  EXPECT_EQ(resp->headers.Values("SET-COOKIE"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(resp->url, server.URL("/info?x=1&x=2"));
  EXPECT_FALSE(resp->body_truncated);

  auto rec = server.LastRequest();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->method, "GET");
  EXPECT_EQ(rec->raw_query, "x=1&x=2");
  EXPECT_EQ(rec->HeaderValues("X-Custom"), (std::vector<std::string>{"one", "two"}));
  // The request set no User-Agent, so the client's default must have been filled in.
  EXPECT_EQ(rec->Header("User-Agent"), kDefaultUserAgent);
  // libcurl can add "Expect: 100-continue" to a request on its own account; none may show up here.
  EXPECT_FALSE(rec->HasHeader("Expect"));
}

TEST(ClientTest, FormBodyKeepsFieldOrderAndRepeats) {
  FakeServer server;
  Client client(LoopbackOptions());
  FormBody form;
  // The two screen[] fields stand on either side of tags, so a container that sorted or merged
  // keys would change the order checked below. The value "a&b=c" holds both separators of the form
  // encoding and comes back whole only if they were escaped.
  form.Add("name", "Some Movie (2001)")
      .Add("screen[]", "https://img/1.png")
      .Add("tags", "a&b=c")
      .Add("screen[]", "https://img/2.png");
  auto resp = client.Do(Context::Background(), Request::Post(server.URL("/upload"), form));
  ASSERT_TRUE(resp) << resp.error().Message();
  auto rec = server.LastRequest();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->method, "POST");
  EXPECT_EQ(rec->Header("Content-Type"), kFormContentType);
  EXPECT_EQ(rec->form, (testing::Pairs{{"name", "Some Movie (2001)"},
                                       {"screen[]", "https://img/1.png"},
                                       {"tags", "a&b=c"},
                                       {"screen[]", "https://img/2.png"}}));
}

TEST(ClientTest, MultipartBodyArrivesPartByPart) {
  FakeServer server;
  Client client(LoopbackOptions());
  // The length is given because the data holds a NUL: 34 bytes of bencoded text, then \0 and \xff,
  // make 36. Built from the literal alone, the string would end at the NUL and the test would no
  // longer show that binary content survives.
  const std::string torrent("d8:announce3:url4:infod4:name1:xee\0\xff", 36);
  MultipartBody body;
  body.AddField("name", "Release.Name")
      .AddFile("torrent", "release.torrent", "application/x-bittorrent", torrent)
      .AddField("screen[]", "1")
      .AddField("screen[]", "2")
      .AddFile("nfo", "release.nfo", "", "plain nfo");
  auto resp = client.Do(Context::Background(), Request::Post(server.URL("/upload"), body));
  ASSERT_TRUE(resp) << resp.error().Message();
  auto rec = server.LastRequest();
  ASSERT_TRUE(rec);
  // The header carries the boundary that separates the parts, so it has to be the one this very
  // body was encoded with; with any other the server could not split the parts.
  EXPECT_EQ(rec->Header("Content-Type"), body.ContentType());
  ASSERT_EQ(rec->parts.size(), 5u);
  EXPECT_EQ(rec->parts[0].name, "name");
  EXPECT_EQ(rec->parts[0].content, "Release.Name");
  EXPECT_EQ(rec->parts[1].file_name, "release.torrent");
  EXPECT_EQ(rec->parts[1].content_type, "application/x-bittorrent");
  EXPECT_EQ(rec->parts[1].content, torrent);
  EXPECT_EQ(rec->parts[2].content, "1");
  EXPECT_EQ(rec->parts[3].content, "2");
  // The nfo file was added with an empty content type, which the body replaces with the default
  // for files.
  EXPECT_EQ(rec->parts[4].content_type, kDefaultFileContentType);
}

TEST(ClientTest, MultipartEncodingEscapesQuotes) {
  // A fixed boundary makes the encoding predictable, so it can be compared byte for byte.
  MultipartBody body("BOUNDARY");
  // Quotes and backslashes get a backslash in front: a"b becomes a\"b and x\y".txt becomes
  // x\\y\".txt. Left bare, a quote in a name would end the quoted parameter early.
  body.AddField("a\"b", "v").AddFile("f", "x\\y\".txt", "text/plain", "data");
  EXPECT_EQ(body.Encode(),
            "--BOUNDARY\r\nContent-Disposition: form-data; name=\"a\\\"b\"\r\n\r\nv\r\n"
            "--BOUNDARY\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\\\\y\\\".txt\"\r\n"
            "Content-Type: text/plain\r\n\r\ndata\r\n--BOUNDARY--\r\n");
  EXPECT_EQ(body.ContentType(), "multipart/form-data; boundary=BOUNDARY");
  // Without an argument the body makes its own boundary of 60 characters, within the 70 that the
  // multipart standard permits.
  EXPECT_EQ(MultipartBody().boundary().size(), 60u);
}

TEST(ClientTest, OtherMethods) {
  FakeServer server;
  // One route answers every method, so a wrong method would show in the recorded request and not
  // as a missing route.
  server.Respond("*", "/r", FakeResponse::Text("payload").Header("X-Len", "7"));
  Client client(LoopbackOptions());
  struct Case {
    std::string method, body;
  };
  for (const Case& c : {Case{"PUT", "{}"}, Case{"PATCH", "x=1"}, Case{"DELETE", ""}, Case{"HEAD", ""}}) {
    Request req;
    req.method = c.method;
    req.url = server.URL("/r");
    // DELETE and HEAD skip this call and so go out with no body.
    if (!c.body.empty()) req.SetBody(c.body, "application/json");
    auto resp = client.Do(Context::Background(), req);
    ASSERT_TRUE(resp) << c.method << ": " << resp.error().Message();
    EXPECT_EQ(resp->status, 200) << c.method;
    // A reply to HEAD has headers but no body, so the client must finish without waiting for the
    // payload the other methods receive.
    EXPECT_EQ(resp->body, c.method == "HEAD" ? "" : "payload") << c.method;
    auto rec = server.LastRequest();
    EXPECT_EQ(rec->method, c.method);
    EXPECT_EQ(rec->body, c.body);
  }
}

TEST(ClientTest, RejectsInvalidRequestsBeforeSending) {
  Client client(LoopbackOptions());
  // Port 1 is never meant to be dialled. Had the client tried, the error would be of another kind
  // than the kInvalidRequest expected below.
  Request bad_header = Request::Get("http://127.0.0.1:1/");
  // A line break inside a value would end the header and start a second one of the value's
  // choosing, so the whole request is refused.
  bad_header.AddHeader("X-Evil", "a\r\nInjected: 1");
  Request bad_method = Request::Get("http://127.0.0.1:1/");
  // The space would split the method in two on the request line.
  bad_method.method = "GE T";
  // Five ways to be invalid: a scheme other than HTTP, an empty host, an IPv6 bracket left open, a
  // line break in a header value, and a space in the method.
  for (const Request& req : {Request::Get("ftp://127.0.0.1/x"), Request::Get("http:///nohost"),
                             Request::Get("http://[::1/"), bad_header, bad_method}) {
    auto resp = client.Do(Context::Background(), req);
    ASSERT_FALSE(resp) << req.url;
    ASSERT_NE(AsTransport(resp.error()), nullptr);
    EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kInvalidRequest) << resp.error().Message();
  }
  auto ftp = client.Do(Context::Background(), Request::Get("ftp://127.0.0.1/x"));
  // Pins the full message: the method in Go's spelling ("Get"), the quoted URL, then the cause.
  EXPECT_EQ(ftp.error().Message(), R"(Get "ftp://127.0.0.1/x": unsupported protocol scheme "ftp")");
}

TEST(ClientTest, TransportErrorNamesMethodAndRedactedURL) {
  // A port that was just free: nothing listens there.
  int port;
  {
    FakeServer gone;
    port = gone.Port();
  }
  Client client(LoopbackOptions());
  // Two query parameters are sent so that redaction is seen to work on each by itself: the value
  // of passkey is masked while id=1 stays readable.
  Request req = Request::Post("http://127.0.0.1:" + std::to_string(port) + "/announce?passkey=s3cr3t&id=1", "", "");
  auto resp = client.Do(Context::Background(), req);
  ASSERT_FALSE(resp);
  const std::string msg = resp.error().Message();
  // Looks through the entire message, so a copy of the key inside the cause would be caught as
  // well as one in the URL.
  EXPECT_EQ(msg.find("s3cr3t"), std::string::npos) << msg;
  EXPECT_TRUE(
      msg.starts_with("Post \"http://127.0.0.1:" + std::to_string(port) + "/announce?passkey=[REDACTED]&id=1\": "))
      << msg;
  EXPECT_NE(msg.find("connection refused"), std::string::npos) << msg;
  EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kConnect);
}

TEST(ClientTest, ReusesConnections) {
  FakeServer server;
  Client client(LoopbackOptions());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Get(Context::Background(), server.URL("/")));
  auto recs = server.Requests();
  ASSERT_EQ(recs.size(), 3u);
  // The remote port is the client's end of the TCP connection as the server saw it. The same port
  // on the first and third request means one connection served them.
  EXPECT_EQ(recs[0].remote_port, recs[2].remote_port);
  client.CloseIdleConnections();
  ASSERT_TRUE(client.Get(Context::Background(), server.URL("/")));
  // With the idle connection dropped, the fourth request (index 3) has to open a new one, which
  // shows as a different client port.
  EXPECT_NE(server.Requests()[3].remote_port, recs[2].remote_port);
}

TEST(ClientTest, ConcurrentRequestsOnOneClient) {
  FakeServer server;
  server.Handle("GET", "/echo", [](const RecordedRequest& r) { return FakeResponse::Text(r.QueryValue("n")); });
  Client client(LoopbackOptions());
  constexpr int kThreads = 8, kEach = 5;
  std::atomic<int> good{0};
  {
    // The threads join when this scope closes, so the counter is read after the last of them has
    // finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // Unique to each call: thread 3, round 4 asks for 304. A reply handed to the wrong
          // caller would therefore carry another number and not be counted.
          std::string n = std::to_string(t * 100 + i);
          auto resp = client.Get(Context::Background(), server.URL("/echo?n=" + n));
          // Counted and not asserted, since a fatal assertion would leave just the lambda and let
          // the test run on. The total must come to 8 * 5 = 40.
          if (resp && resp->body == n) ++good;
        }
      });
    }
  }
  EXPECT_EQ(good, kThreads * kEach);
}

// --- Redirects ---

TEST(RedirectTest, FollowsToTheFinalURL) {
  FakeServer server;
  server.Respond("GET", "/a", FakeResponse::Redirect("/b?step=2", 301));
  // A relative Location without a slash replaces the last path segment and drops the query: "c"
  // seen from /b?step=2 leads to /c.
  server.Respond("GET", "/b", FakeResponse::Redirect("c", 302));
  server.Respond("GET", "/c", FakeResponse::Text("landed"));
  Client client(LoopbackOptions());
  auto resp = client.Get(Context::Background(), server.URL("/a"));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "landed");
  EXPECT_EQ(resp->url, server.URL("/c"));
  EXPECT_EQ(resp->redirects, 2);
  auto recs = server.Requests();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1].target, "/b?step=2");
  // Within one origin the Referer is the whole URL of the previous request, query included.
  // CrossOriginTest covers what remains of it when the origin changes.
  EXPECT_EQ(recs[2].Header("Referer"), server.URL("/b?step=2"));
}

TEST(RedirectTest, MethodAndBodyFollowTheStatus) {
  struct Case {
    int status;
    std::string method;
    bool body_kept;
  };
  // After 301, 302 and 303 a POST goes on as a GET without its body, while 307 and 308 repeat it
  // unchanged.
  const Case cases[] = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FakeServer server;
    server.Respond("POST", "/submit", FakeResponse::Redirect("/done", c.status));
    // Any method is accepted at the target, so a wrong one is reported by the method check and not
    // by a failed request.
    server.Respond("*", "/done", FakeResponse::Text("ok"));
    Client client(LoopbackOptions());
    FormBody form;
    form.Add("field", "value");
    auto resp = client.Do(Context::Background(), Request::Post(server.URL("/submit"), form));
    ASSERT_TRUE(resp) << resp.error().Message();
    auto last = server.LastRequest();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->path, "/done");
    EXPECT_EQ(last->method, c.method);
    EXPECT_EQ(last->body, c.body_kept ? "field=value" : "");
    // Content-Type describes the body, so it must disappear together with it: a GET that kept it
    // would announce a form that is not there.
    EXPECT_EQ(last->HasHeader("Content-Type"), c.body_kept);
  }
}

// Another origin gets only the headers that cannot carry a credential, whatever the others are
// named; the first origin gets them all.
TEST(RedirectTest, CrossHostKeepsOnlyCredentialFreeHeadersSameHostKeepsAll) {
  FakeServer server;
  // 127.0.0.1 and localhost are two hosts for the client, one server here.
  server.Respond("GET", "/same", FakeResponse::Redirect("/landing"));
  server.Respond("GET", "/cross", FakeResponse::Redirect(server.URLWithHost("localhost", "/back")));
  server.Respond("GET", "/back", FakeResponse::Redirect(server.URL("/landing")));
  server.Respond("GET", "/landing", FakeResponse::Text("ok"));
  Client client(LoopbackOptions());
  // Well-known credential headers stand beside names particular to some site, such as ApiUser, and
  // a harmless X-Custom. Dropping them all shows that the client goes by a list of what may pass,
  // not of what must stay.
  const std::pair<const char*, const char*> dropped[] = {
      {"Authorization", "Bearer tok"}, {"Cookie", "session=1"}, {"X-API-KEY", "k"}, {"Proxy-Authorization", "p"},
      {"X-Auth-Token", "t"},           {"ApiUser", "user"},     {"ApiKey", "key"},  {"X-Custom", "c"},
  };
  // The same three names as kCrossOriginHeaders; a change to that list needs a change here.
  const std::pair<const char*, const char*> kept[] = {
      {"Accept", "application/json"}, {"Accept-Language", "en-US"}, {"User-Agent", "agent/1"}};
  auto make = [&](std::string path) {
    Request req = Request::Get(server.URL(path));
    for (auto [name, value] : dropped) req.AddHeader(name, value);
    for (auto [name, value] : kept) req.AddHeader(name, value);
    return req;
  };
  auto expectAll = [&](const RecordedRequest& r) {
    for (auto [name, value] : dropped) EXPECT_EQ(r.Header(name), value) << name;
    for (auto [name, value] : kept) EXPECT_EQ(r.Header(name), value) << name;
  };

  // The control case: on a redirect within the origin, each header of both lists must arrive.
  ASSERT_TRUE(client.Do(Context::Background(), make("/same")));
  expectAll(*server.LastRequest());

  // Clears what /same left behind, so that records 0, 1 and 2 are the requests for /cross, /back
  // and /landing.
  server.ClearRequests();
  auto resp = client.Do(Context::Background(), make("/cross"));
  ASSERT_TRUE(resp) << resp.error().Message();
  auto recs = server.Requests();
  ASSERT_EQ(recs.size(), 3u);
  expectAll(recs[0]);
  // Confirms that the second request did go to the other host name; without this the checks on
  // dropped headers could pass for the wrong reason.
  EXPECT_TRUE(recs[1].Header("Host").starts_with("localhost:"));
  // Dropped on leaving the first host, and not restored on coming back to it.
  for (size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    for (auto [name, value] : dropped) EXPECT_FALSE(recs[i].HasHeader(name)) << name;
    for (auto [name, value] : kept) EXPECT_EQ(recs[i].Header(name), value) << name;
  }
}

// A site's API key must not follow a redirect to another service on the same host (another
// port) or to plain HTTP on the same host.
TEST(RedirectTest, CallersHostHeaderSurvivesOnlyRelativeRedirects) {
  // A caller's own Host header outlives a relative Location, which names no host. An absolute
  // Location names one, so the override gives way to it even though the origin is the same: /rel
  // must arrive with "tracker.test", /abs with the server's own host and port.
  FakeServer server;
  server.Respond("GET", "/rel", FakeResponse::Redirect("/end"));
  server.Respond("GET", "/abs", FakeResponse::Redirect(server.URL("/end")));
  server.Respond("GET", "/end", FakeResponse::Text("ok"));
  Client client(LoopbackOptions());
  for (auto [path, want] :
       {std::pair<std::string, std::string>{"/rel", "tracker.test"},
        std::pair<std::string, std::string>{"/abs", "127.0.0.1:" + std::to_string(server.Port())}}) {
    Request req = Request::Get(server.URL(path));
    req.AddHeader("Host", "tracker.test");
    ASSERT_TRUE(client.Do(Context::Background(), req));
    EXPECT_EQ(server.LastRequest()->Header("Host"), want) << path;
  }
}

TEST(RedirectTest, NeverFollowReturnsTheRedirect) {
  FakeServer server;
  server.Respond("GET", "/a", FakeResponse::Redirect("/b", 302));
  Client client(LoopbackOptions());
  Request req = Request::Get(server.URL("/a"));
  // Set on the request, so it takes the place of the client's policy for this call alone.
  req.redirect = RedirectPolicy::Never();
  auto resp = client.Do(Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(resp->Header("Location"), "/b");
  // The URL stays that of the request which was answered, not of the Location that was left alone.
  EXPECT_EQ(resp->url, server.URL("/a"));
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(RedirectTest, CheckSeesEachHopAndMayRefuseOrStop) {
  FakeServer server;
  server.Respond("GET", "/1", FakeResponse::Redirect("/2", 302));
  server.Respond("GET", "/2", FakeResponse::Redirect("/3", 307));
  server.Respond("GET", "/3", FakeResponse::Text("end"));
  Client client(LoopbackOptions());
  const Error refused = errors::New("blocked image host");

  std::vector<std::string> seen;
  Request req = Request::Get(server.URL("/1"));
  req.redirect = RedirectPolicy::Checked([&](const Context&, const RedirectHop& hop) -> Status {
    // One entry per call of the check. "1 302 /2 via 1" reads: first redirect, answered with 302,
    // leading to /2, with one request made so far.
    seen.push_back(std::to_string(hop.number) + " " + std::to_string(hop.status) + " " + hop.next.path + " via " +
                   std::to_string(hop.via.size()));
    // Refusing at the second hop shows that the check runs for each hop and can end a chain
    // already under way.
    if (hop.next.path == "/3") return Unexpected(refused);
    return OkStatus();
  });
  auto resp = client.Do(Context::Background(), req);
  ASSERT_FALSE(resp);
  EXPECT_TRUE(errors::Is(resp.error(), refused));
  EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kRedirect);
  // The error names /2, whose answer was the refused redirect, and not /3, which was never
  // requested.
  EXPECT_EQ(resp.error().Message(), "Get \"" + server.URL("/2") + "\": blocked image host");
  EXPECT_EQ(seen, (std::vector<std::string>{"1 302 /2 via 1", "2 307 /3 via 2"}));
  // The check runs before the next request is made, so just /1 and /2 reached the server.
  EXPECT_EQ(server.RequestCount(), 2u);

  // The same chain with the special error: the call succeeds and returns the first redirect, 302
  // from /1, as the response.
  req.redirect = RedirectPolicy::Checked(
      [](const Context&, const RedirectHop&) -> Status { return Unexpected(ErrUseLastResponse); });
  auto last = client.Do(Context::Background(), req);
  ASSERT_TRUE(last) << last.error().Message();
  EXPECT_EQ(last->status, 302);
}

TEST(RedirectTest, StopsAfterTenRedirects) {
  FakeServer server;
  server.Handle("GET", "/hop/*", [](const RecordedRequest& r) {
    // Drops the five characters of "/hop/" to read the number, so /hop/3 answers with a redirect
    // to /hop/4.
    int n = std::stoi(r.path.substr(5));
    return FakeResponse::Redirect("/hop/" + std::to_string(n + 1));
  });
  // Ends the chain. This exact path has to win over the wildcard above, or the numbers would climb
  // without end.
  server.Respond("GET", "/hop/10", FakeResponse::Text("ten"));
  Client client(LoopbackOptions());
  // From 0 to 10 takes exactly ten redirects, the most the default policy allows.
  auto ten = client.Get(Context::Background(), server.URL("/hop/0"));
  ASSERT_TRUE(ten) << ten.error().Message();
  EXPECT_EQ(ten->body, "ten");
  EXPECT_EQ(ten->redirects, 10);

  // Starting at -1 adds one step: eleven redirects would be needed to reach /hop/10, so the last
  // one is refused.
  auto eleven = client.Get(Context::Background(), server.URL("/hop/-1"));
  ASSERT_FALSE(eleven);
  EXPECT_TRUE(errors::Is(eleven.error(), ErrTooManyRedirects));
  EXPECT_TRUE(eleven.error().Message().ends_with(": stopped after 10 redirects")) << eleven.error().Message();
}

TEST(RedirectTest, CookieJarGetsEveryHopsCookies) {
  FakeServer server;
  // The cookie arrives on the redirect itself, so the jar must take it in before the next request
  // is built for /home to receive it.
  server.Respond("POST", "/login",
                 FakeResponse::Redirect("/home", 303).Header("Set-Cookie", "sid=abc; Path=/; HttpOnly"));
  // Echoes the cookies it was sent and sets one more. The first visit therefore reports sid alone;
  // seen goes out from the next request on.
  server.Handle("GET", "/home", [](const RecordedRequest& r) {
    return FakeResponse::Text("cookie:" + r.Header("Cookie")).Header("Set-Cookie", "seen=1");
  });
  ClientOptions options = LoopbackOptions();
  // The client keeps a shared pointer to this jar, so the test can look into the same jar through
  // its own options at the end.
  options.cookie_jar = std::make_shared<CookieJar>();
  Client client(options);
  FormBody login;
  login.Add("username", "u").Add("password", "p");
  auto resp = client.Do(Context::Background(), Request::Post(server.URL("/login"), login));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, "cookie:sid=abc");

  // Later requests send the jar's cookies after the caller's own.
  Request next = Request::Get(server.URL("/home"));
  next.AddHeader("Cookie", "mine=0");
  ASSERT_TRUE(client.Do(Context::Background(), next));
  EXPECT_EQ(server.LastRequest()->Header("Cookie"), "mine=0; sid=abc; seen=1");

  // A jar is per host; and a request may opt out of it.
  ASSERT_TRUE(client.Get(Context::Background(), server.URLWithHost("localhost", "/home")));
  // The request to localhost sends nothing from the jar, but its reply does store a cookie there,
  // which is the third one counted below.
  EXPECT_FALSE(server.LastRequest()->HasHeader("Cookie"));
  Request bare = Request::Get(server.URL("/home"));
  // Assigning nullptr gives the optional a value, a null jar, which means no cookies. Leaving it
  // unset would fall back to the client's jar.
  bare.cookie_jar = nullptr;
  ASSERT_TRUE(client.Do(Context::Background(), bare));
  EXPECT_FALSE(server.LastRequest()->HasHeader("Cookie"));
  EXPECT_EQ(options.cookie_jar->Size(), 3u);  // sid and seen for 127.0.0.1, seen for localhost
}

// Where a redirect may lead away from the first origin: another host name, another port, and
// https to plain http. Each has a source that redirects and a target that records.
struct OriginHop {
  // Owns its source, while target only points: at the source itself for the host-name case,
  // otherwise at the fixture's other server. target_base is an origin with no path, to which the
  // tests append one.
  const char* name;
  std::unique_ptr<FakeServer> source;
  FakeServer* target;
  std::string target_base;
};

// Builds one entry in hops_ for each way to leave an origin, so a test can loop over them with the
// same code. gtest makes a new fixture per test, so servers and records start fresh. hops_ is
// declared last and destroyed first, which keeps its pointers to other_port_ valid for as long as
// it exists.
class CrossOriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = FakeServer::TLS();
    hops_.push_back({"another host", std::make_unique<FakeServer>(), nullptr, ""});
    hops_.back().target = hops_.back().source.get();
    hops_.back().target_base = hops_.back().source->URLWithHost("localhost", "");
    hops_.push_back({"another port", std::make_unique<FakeServer>(), &other_port_, other_port_.BaseURL()});
    // Ownership passes to the entry and leaves tls_ null. Tests reach the TLS server through the
    // source of hops_[2].
    hops_.push_back({"https to http", std::move(tls_), &other_port_, other_port_.BaseURL()});
  }
  // Requests the target received on the target's own origin.
  std::vector<RecordedRequest> Landed(const OriginHop& hop) const {
    std::vector<RecordedRequest> out;
    for (auto& r : hop.target->Requests()) {
      // Where source and target are one server, its records hold both legs, and the Host header
      // tells the second from the first. With separate servers everything the target recorded has
      // landed.
      if (hop.target != hop.source.get() || r.Header("Host").starts_with("localhost:")) out.push_back(r);
    }
    return out;
  }

  FakeServer other_port_;
  std::unique_ptr<FakeServer> tls_;
  std::vector<OriginHop> hops_;
};

TEST_F(CrossOriginTest, AnotherOriginLearnsNoPathQueryOrUserInfo) {
  const std::string secret = "SECRETPASSKEY0123";
  // 302 and 307 take different paths for method and body, but neither may carry the secret along.
  for (int status : {302, 307}) {
    for (bool explicit_referer : {false, true}) {
      for (OriginHop& hop : hops_) {
        SCOPED_TRACE(std::string(hop.name) + " " + std::to_string(status) + (explicit_referer ? " explicit" : ""));
        // other_port_ is the target of two entries, so records of an earlier round would otherwise
        // be counted in this one.
        hop.source->ClearRequests();
        hop.target->ClearRequests();
        hop.source->Respond("GET", "/download.php", FakeResponse::Redirect(hop.target_base + "/cdn/file", status));
        hop.target->Respond("GET", "/cdn/file", FakeResponse::Text("torrent"));
        std::string url = hop.source->URL("/download.php?id=1&passkey=" + secret);
        // Puts user info right after the "//", so the secret sits in the URL twice: as the
        // password and as a query value.
        url.insert(url.find("//") + 2, "user:" + secret + "@");
        Request req = Request::Get(url);
        // A Referer given by the caller must not travel on either; the round with the flag set
        // expects the same outcome as the one without.
        if (explicit_referer) req.AddHeader("Referer", hop.source->URL("/torrents.php?authkey=" + secret));
        // Needed for the TLS source, whose certificate is self-signed; the plain HTTP rounds do
        // not depend on it.
        req.insecure_skip_verify = true;
        auto resp = Client(LoopbackOptions()).Do(Context::Background(), req);
        ASSERT_TRUE(resp) << resp.error().Message();
        EXPECT_EQ(resp->body, "torrent");
        auto landed = Landed(hop);
        ASSERT_EQ(landed.size(), 1u);
        const RecordedRequest& r = landed[0];
        // Searches every header the target received, so a leak is found under whatever name it
        // travels.
        for (const auto& [name, value] : r.headers) {
          EXPECT_EQ(value.find(secret), std::string::npos) << name << ": " << value;
        }
        // User info turns into Basic credentials, which are base64, so the plain-text search above
        // would miss them. The header's absence is checked for that reason.
        EXPECT_FALSE(r.HasHeader("Authorization"));
        // Going from https to http sends no Referer at all. Between two http origins the bare
        // origin is sent, with neither path nor query.
        if (hop.source->BaseURL().starts_with("https:")) {
          EXPECT_FALSE(r.HasHeader("Referer"));
        } else {
          EXPECT_EQ(r.Header("Referer"), hop.source->URL("/"));
        }
      }
    }
  }
}

// A 307/308 keeps the method and body; to another origin that would hand the site's form
// (keys, passwords, second-factor codes) to whoever the Location names.
TEST_F(CrossOriginTest, BodyOrCredentialsNeverFollowA307Or308) {
  FormBody upload;
  upload.Add("name", "Some Movie").Add("api_key", "SECRETAPIKEY");
  FormBody login;
  login.Add("username", "me").Add("password", "SECRETPASSWORD").Add("2fa_code", "123456");
  MultipartBody multipart;
  multipart.AddField("passkey", "SECRETPASSKEY")
      .AddFile("file_input", "a.torrent", "application/x-bittorrent", "d4:infoe");
  struct Case {
    const char* name;
    std::function<Request(std::string)> make;
  };
  // The first three cases are refused for the body they would resend. The last three have an empty
  // body and are refused for a single header, be it a common key header, a name of the site's own,
  // or a cookie.
  const Case cases[] = {
      {"url-encoded upload", [&](std::string u) { return Request::Post(std::move(u), upload); }},
      {"multipart upload", [&](std::string u) { return Request::Post(std::move(u), multipart); }},
      {"login form", [&](std::string u) { return Request::Post(std::move(u), login); }},
      {"bodyless post with a key header",
       [](std::string u) {
         Request r = Request::Post(std::move(u), "", "");
         r.AddHeader("X-Api-Key", "SECRETAPIKEY");
         return r;
       }},
      {"bodyless post with a site's own key header",
       [](std::string u) {
         Request r = Request::Post(std::move(u), "", "");
         r.AddHeader("ApiUser", "SECRETUSER");
         return r;
       }},
      {"bodyless post with a cookie",
       [](std::string u) {
         Request r = Request::Post(std::move(u), "", "");
         r.AddHeader("Cookie", "session=SECRET");
         return r;
       }},
  };
  for (int status : {307, 308}) {
    for (const Case& c : cases) {
      for (OriginHop& hop : hops_) {
        SCOPED_TRACE(std::string(c.name) + " " + hop.name + " " + std::to_string(status));
        // Clearing the target is enough, since Landed() looks at no other server; in the host-name
        // case it is the source as well.
        hop.target->ClearRequests();
        hop.source->Respond("POST", "/upload.php", FakeResponse::Redirect(hop.target_base + "/elsewhere", status));
        hop.target->Respond("*", "/elsewhere", FakeResponse::Text("taken"));
        Request req = c.make(hop.source->URL("/upload.php"));
        req.insecure_skip_verify = true;
        auto resp = Client(LoopbackOptions()).Do(Context::Background(), req);
        ASSERT_FALSE(resp) << resp->body;
        EXPECT_TRUE(errors::Is(resp.error(), ErrCrossOriginRedirect)) << resp.error().Message();
        EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kRedirect);
        // The message has to name the status and the full target, so a user can see where the site
        // tried to send the request.
        EXPECT_NE(resp.error().Message().find(std::to_string(status) + " redirect to another origin \"" +
                                              hop.target_base + "/elsewhere\""),
                  std::string::npos)
            << resp.error().Message();
        // The error alone would not prove that nothing leaked, so the target is asked too. In the
        // host-name case the first request sits in the same records and is filtered out by
        // Landed().
        EXPECT_TRUE(Landed(hop).empty());
      }
    }
  }
}

TEST_F(CrossOriginTest, PlainGetFollowsA307AndSameOriginKeepsTheBody) {
  // The "another port" entry: two plain HTTP servers, so no certificate is involved.
  OriginHop& hop = hops_[1];
  hop.source->Respond("GET", "/dl", FakeResponse::Redirect(hop.target_base + "/cdn", 307));
  hop.target->Respond("GET", "/cdn", FakeResponse::Text("file"));
  Request get = Request::Get(hop.source->URL("/dl"));
  // A bodyless POST with this header is refused in the test above; a GET goes on and just leaves
  // the cookie behind.
  get.AddHeader("Cookie", "session=SECRET");
  auto resp = Client(LoopbackOptions()).Do(Context::Background(), get);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, "file");
  EXPECT_FALSE(hop.target->LastRequest()->HasHeader("Cookie"));

  FormBody login;
  login.Add("password", "p");
  // The Location is absolute but names the same origin, so the 308 keeps both the method and the
  // form.
  hop.source->Respond("POST", "/login", FakeResponse::Redirect(hop.source->URL("/login2"), 308));
  hop.source->Respond("POST", "/login2", FakeResponse::Text("in"));
  auto same = Client(LoopbackOptions()).Do(Context::Background(), Request::Post(hop.source->URL("/login"), login));
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_EQ(hop.source->LastRequest()->body, "password=p");
}

// Every test program runs with names outside loopback refused: neither a request nor a redirect
// reaches one, and no lookup is tried.
TEST(LoopbackOnlyTest, NamesOutsideLoopbackAreRefusedInTests) {
  // Must hold before anything else runs: with the guard off, the cases below would try to reach
  // hosts outside this machine.
  ASSERT_TRUE(web::LoopbackOnly());
  FakeServer server;
  server.Respond("GET", "/away", FakeResponse::Redirect("https://cdn.tracker-files.net/t/1.torrent?passkey=k"));
  server.Respond("GET", "/home", FakeResponse::Text("ok"));
  Client client(LoopbackOptions());
  struct Case {
    const char* name;
    std::string url;
    std::string refused_host;
  };
  // A name, a literal address and a redirect each take their own way into the guard. The literal
  // needs no lookup, yet it fails with the same kResolve kind.
  const Case cases[] = {
      {"a site", "https://tracker.example.org/upload.php", "tracker.example.org"},
      {"a public address", "http://93.184.216.34/", "93.184.216.34"},
      {"a redirect elsewhere", server.URL("/away"), "cdn.tracker-files.net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto resp = client.Get(Context::Background(), c.url);
    ASSERT_FALSE(resp);
    EXPECT_TRUE(errors::Is(resp.error(), web::ErrOutsideLoopback)) << resp.error().Message();
    EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kResolve);
    // The host named is the one refused, which for the redirect is the Location's host and not the
    // loopback server that answered first.
    EXPECT_NE(resp.error().Message().find("lookup " + c.refused_host + ": "), std::string::npos)
        << resp.error().Message();
  }
  // The other side of the rule: loopback still works, both by address and by name.
  for (const std::string& url : {server.URL("/home"), server.URLWithHost("localhost", "/home")}) {
    EXPECT_TRUE(client.Get(Context::Background(), url)) << url;
  }
}

// --- Limits, time-outs, cancellation ---

TEST(LimitTest, CappedBodyReportsOverflow) {
  FakeServer server;
  const std::string big(100000, 'x');
  server.Respond("GET", "/big", FakeResponse::Text(big));
  server.Respond("GET", "/exact", FakeResponse::Text("0123456789"));
  Client client(LoopbackOptions());
  Request req = Request::Get(server.URL("/big"));
  req.max_body_bytes = 1000;
  auto resp = client.Do(Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_TRUE(resp->body_truncated);
  EXPECT_EQ(resp->body, big.substr(0, 1000));

  // A body that fills the cap exactly is not cut. Ten bytes under a cap of 10 leave the flag
  // false; it would take an eleventh to set it.
  req.url = server.URL("/exact");
  req.max_body_bytes = 10;
  auto exact = client.Do(Context::Background(), req);
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->body_truncated);
  EXPECT_EQ(exact->body, "0123456789");

  // The client stays usable after an aborted read.
  auto again = client.Get(Context::Background(), server.URL("/exact"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "0123456789");
}

// A body past the cap ends at the cap though the site has more to send and holds it: the client
// neither waits for the rest (a huge reply would hold the caller until its time-out) nor keeps
// the connection it stopped reading, so the site's next write finds it closed.
TEST(LimitTest, CappedBodyEndsAtTheCapWhileTheSiteHoldsTheRest) {
  struct shape {
    const char* name;
    std::vector<size_t> chunks;  // what the site sends before it holds
  };
  constexpr size_t kCap = 1000;
  // The first shape crosses the cap within a single write of 1001 bytes. The second sends 1000 /
  // 10 + 1 = 101 chunks of 10 bytes, 1010 in all, and passes the cap only with the last one, so
  // the client has no cause to hang up before the site has written them.
  const std::vector<shape> shapes = {
      {"one chunk past the cap", {kCap + 1}},
      {"small chunks past the cap", std::vector<size_t>(kCap / 10 + 1, 10)},
  };
  for (const shape& s : shapes) {
    std::promise<void> closed;  // outlives the server, whose stream sets it
    FakeServer server;
    FakeResponse held;
    held.content_type = "application/octet-stream";
    held.stream = [&](testing::StreamWriter& w) {
      for (size_t n : s.chunks) {
        if (!w.Write(std::string(n, 'x'))) return;
      }
      // Paced writes until one finds the client gone, or the server stops.
      while (w.Write("y")) {
        // Ends the stream without setting the promise when the server stops, so `closed` is set by
        // a failed write and by nothing else.
        if (!w.Sleep(1ms)) return;
      }
      closed.set_value();
    };
    server.Respond("GET", "/held", held);
    ClientOptions options = LoopbackOptions();
    options.total_timeout = kWait;  // reached only by a client that waits for the rest
    Client client(options);
    Request req = Request::Get(server.URL("/held"));
    req.max_body_bytes = kCap;
    auto resp = client.Do(Context::Background(), req);
    ASSERT_TRUE(resp) << s.name << ": " << resp.error().Message();
    EXPECT_TRUE(resp->body_truncated) << s.name;
    EXPECT_EQ(resp->body, std::string(kCap, 'x')) << s.name;
    // The client has its answer by now, but the site notices the close at one of its next writes,
    // hence the wait. A connection kept open would let the writes go on and leave the promise
    // unset.
    EXPECT_EQ(closed.get_future().wait_for(kWait), std::future_status::ready) << s.name << ": connection kept";
  }
}

// A body of declared length lands in one buffer of its size: growing it by doubling would hold
// up to twice the reply while it is read.
TEST(LimitTest, DeclaredLengthIsReadIntoOneBuffer) {
  FakeServer server;
  // 17 bytes past a power of two, where growth by doubling overshoots the most.
  std::string big(1024 * 1024 + 17, '\0');
  uint32_t x = 12345;  // bytes no encoding shrinks, so the declared length is the body's
  // A linear congruential generator that wraps at 32 bits. The top byte is taken because the low
  // bits of such a generator repeat after short cycles.
  for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  server.Respond("GET", "/big", FakeResponse::Text(big));
  Client client(LoopbackOptions());
  auto resp = client.Get(Context::Background(), server.URL("/big"));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, big);
  // The slack is one small block: 1,048,593 bytes may end up with a capacity below 1,052,689. A
  // buffer doubled from 1 MiB would hold 2,097,152 and fail.
  EXPECT_LT(resp->body.capacity(), big.size() + 4096);
}

// A server whose replies all declare 64 MiB and send two bytes; the connections are held open
// until `calls` of them have had their two bytes (so that every reply is being read at once),
// then closed, cutting each body short.
class PromisingServer {
 public:
  // Used by the server and by the child that calls it, which must agree: with fewer calls than
  // this the server would hold its connections until the time limit. Forty bodies of 64 MiB come
  // to 2560 MiB, far beyond the 1 GiB the child allows itself.
  static constexpr int kCalls = 40;
  static constexpr auto kHoldAtMost = std::chrono::seconds(60);

  PromisingServer() {
    // Close-on-exec keeps the listener out of the child process; the accepted sockets get the same
    // flag, so closing them here really ends the connections.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, which lets the kernel pick a free one; getsockname below reads it
    // back for URL().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, kCalls * 2);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because Serve reads listen_ at once.
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread must have ended before the listener is closed, or Serve could poll a descriptor
  // number that is already closed or used again for something else.
  ~PromisingServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reply"; }

 private:
  // Waits at most 50 ms, so the loops in Serve come round often enough to notice stop_ and the
  // deadline. An error or hang-up also counts as readable, and the recv that follows then ends the
  // loop.
  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 50) > 0;
  }
  void Serve() {
    // The declared length is 64 * 1024 * 1024 = 67108864 bytes, which is under the client's
    // default cap of 256 MiB, so the cap does not come into play. The body sent is "ab".
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 67108864\r\n\r\nab";
    std::vector<int> held;
    const auto until = std::chrono::steady_clock::now() + kHoldAtMost;
    while (!stop_ && static_cast<int>(held.size()) < kCalls && std::chrono::steady_clock::now() < until) {
      if (!Readable(listen_)) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buf[4096];
      // Reads up to the blank line that ends the request's headers. After 50 ms of silence or a
      // closed connection it stops and the reply is sent regardless.
      while (request.find("\r\n\r\n") == std::string::npos && Readable(fd)) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      held.push_back(fd);
    }
    // Reached when the loop ends, normally with all forty connections held. Closing them leaves
    // each body at two bytes of its declared length.
    for (int fd : held) ::close(fd);
  }

  int listen_ = -1;
  int port_ = 0;
  // Set by the destructor's thread while Serve reads it on its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Tells the child where the parent's server listens.
constexpr std::string_view kPromisingURLVar = "POMEX_PROMISING_SERVER_URL";
// Marks the child's result lines, so the parent can pick them out of whatever else gtest prints.
constexpr std::string_view kCallLine = "CALL ";
// Twice the server's longest hold of 60 seconds, so the server's own cut comes first.
constexpr unsigned kChildBackstopSeconds = 120;

// The child of the test below. ASan reserves terabytes of address space at its start, so the
// limit is 1 GiB over what the process has mapped when it is set.
TEST(LimitTest, DISABLED_PromisedLengthsChild) {
  // gtest skips tests with the DISABLED_ prefix in a normal run. The parent test starts this one
  // by name and sets the variable.
  const char* url = std::getenv(std::string(kPromisingURLVar).c_str());
  ASSERT_NE(url, nullptr);
  // Only a backstop: ASan out of address space can hang instead of ending the process.
  alarm(kChildBackstopSeconds);
  // Without ASan each thread would take an arena of its own, 64 MiB of address space apiece.
  mallopt(M_ARENA_MAX, 1);
  const std::string status = *files::ReadFile("/proc/self/status", 1 << 16);
  const size_t at = status.find("VmSize:");
  ASSERT_NE(at, std::string::npos);
  // Skips the seven characters of "VmSize:" and reads the figure, which the kernel gives in kB.
  // For 500000 kB the limit is 512,000,000 + 1,073,741,824 = 1,585,741,824 bytes.
  const rlim_t limit = static_cast<rlim_t>(std::atoll(status.c_str() + at + 7)) * 1024 + (rlim_t{1} << 30);
  // Soft and hard limit are both lowered, and an ordinary process cannot raise the hard one again.
  // That is why this runs in a child.
  const rlimit as{limit, limit};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &as), 0);

  Client client(LoopbackOptions());  // the default cap of 256 MiB
  // Sized in advance, so each thread writes an element of its own and no lock is needed.
  std::vector<std::string> said(PromisingServer::kCalls);
  std::vector<std::thread> calls;
  for (int i = 0; i < PromisingServer::kCalls; ++i) {
    calls.emplace_back([&, i] {
      auto resp = client.Get(Context::Background(), url);
      const TransportError* t = resp ? nullptr : AsTransport(resp.error());
      // The kind is printed as its number, because the parent builds the line it expects from the
      // same enum.
      said[i] = resp ? "answered " + std::to_string(resp->body.size()) + " bytes"
                : t  ? std::to_string(static_cast<int>(t->kind())) + " " + t->cause().Message()
                     : resp.error().Message();
    });
  }
  // Results are printed after the last thread is done, so no two lines can mix.
  for (std::thread& c : calls) c.join();
  for (const std::string& s : said) std::printf("%.*s%s\n", int(kCallLine.size()), kCallLine.data(), s.c_str());
  // Printed after the results, so its presence tells the parent that the process got through all
  // the calls.
  std::printf("CHILD-END\n");
}

// Forty replies at once that each declare 64 MiB and send two bytes, under a 1 GiB address-space
// limit: the client reserves what arrives, not what is declared, and each call answers with the
// read's failure while the process keeps running.
TEST(LimitTest, PromisedLengthsAreNotReserved) {
  PromisingServer server;
  testing::TempDir dir;
  // The child's exit status, its end marker and its result lines are checked separately, as a
  // crash, an early end and a wrong error each show in a different one.
  const testing::ChildTestRun run =
      testing::RunTestInChild("LimitTest.DISABLED_PromisedLengthsChild",
                              {std::string(kPromisingURLVar) + "=" + server.URL()}, dir.Join("child.txt").string());
  ASSERT_TRUE(run.spawned);
  EXPECT_TRUE(run.exitedZero) << run.output;
  EXPECT_NE(run.output.find("CHILD-END"), std::string::npos) << run.output;
  // Comes out as "CALL 7 unexpected EOF", since kConnectionClosed is the eighth enumerator.
  const std::string cut = std::string(kCallLine) +
                          std::to_string(static_cast<int>(TransportErrorKind::kConnectionClosed)) + " unexpected EOF";
  int calls = 0, failedAsRead = 0;
  for (size_t at = run.output.find(kCallLine); at != std::string::npos; at = run.output.find(kCallLine, at + 1)) {
    ++calls;
    // Compares one character more than the text, the line break, so a longer message that merely
    // begins the same way does not count.
    failedAsRead += run.output.compare(at, cut.size() + 1, cut + "\n") == 0;
  }
  EXPECT_EQ(calls, PromisingServer::kCalls) << run.output;
  EXPECT_EQ(failedAsRead, PromisingServer::kCalls) << run.output;
}

// A server that sends its headers, one chunk, then nothing until released or stopped.
struct StallingServer {
  // The stream handler captures `this`, so an instance has to stay where it was built.
  FakeServer server;
  // Fulfilled when the first chunk has been written. A promise can be set once, so each instance
  // serves a single request for /stall.
  std::promise<void> streaming;
  StallingServer() {
    FakeResponse stall;
    stall.content_type = "application/octet-stream";
    stall.stream = [this](testing::StreamWriter& w) {
      w.Write("partial");
      streaming.set_value();
      // Longer than any time-out or cancellation in the tests that use it, so the client is the
      // one to give up.
      w.Sleep(std::chrono::minutes(5));
    };
    server.Respond("GET", "/stall", stall);
  }
};

TEST(CancelTest, CancelInterruptsABlockedBodyRead) {
  StallingServer s;
  ClientOptions options = LoopbackOptions();
  options.total_timeout = 0ms;  // only the context can end it
  Client client(options);
  auto [ctx, cancel] = WithCancel(Context::Background());
  // A promise hands out its future once; it is taken here, before the thread that waits on it
  // starts.
  auto future = s.streaming.get_future();
  std::jthread canceller([&, cancel = cancel] {
    // Cancels after the server has written its first chunk, so the request has been sent and the
    // call has not been cancelled before it began.
    if (future.wait_for(kWait) == std::future_status::ready) cancel();
  });
  auto resp = client.Get(ctx, s.server.URL("/stall"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(errors::Is(resp.error(), ErrCanceled)) << resp.error().Message();
  // A cancelled Context must be told apart from the client's own time-out, as callers may retry
  // the one and not the other.
  EXPECT_FALSE(errors::Is(resp.error(), ErrTimeout));
  EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kCanceled);
  EXPECT_EQ(resp.error().Message(), "Get \"" + s.server.URL("/stall") + "\": context canceled");
  // The server had the request: it may have acted on it.
  EXPECT_TRUE(AsTransport(resp.error())->sent());
}

TEST(CancelTest, AlreadyCancelledContextSendsNothing) {
  FakeServer server;
  Client client(LoopbackOptions());
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled before the call, so Do has to look at the Context before it opens a connection.
  cancel();
  auto resp = client.Get(ctx, server.URL("/"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(errors::Is(resp.error(), ErrCanceled));
  // The error's claim that nothing was sent is checked against the server's own count on the next
  // line.
  EXPECT_FALSE(AsTransport(resp.error())->sent());
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(CancelTest, ContextDeadlineIsNotTheRequestTimeOut) {
  StallingServer s;
  ClientOptions options = LoopbackOptions();
  // With the request's limit off, the Context's 200 ms deadline is the one thing that can end the
  // read.
  options.total_timeout = 0ms;
  Client client(options);
  auto [ctx, cancel] = WithTimeout(Context::Background(), 200ms);
  auto resp = client.Get(ctx, s.server.URL("/stall"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(errors::Is(resp.error(), ErrDeadlineExceeded)) << resp.error().Message();
  // This is the check that tells the two apart: the client's own time-out satisfies
  // ErrDeadlineExceeded as well, so the line above would pass for both.
  EXPECT_FALSE(errors::Is(resp.error(), ErrTimeout));
}

TEST(TimeoutTest, TotalTimeoutEndsAStalledResponse) {
  StallingServer s;
  // Holds back the whole reply, headers included, while /stall sends its headers and stops within
  // the body. Together they cover a time-out in both phases of a response.
  s.server.Respond("GET", "/slow-headers",
                   FakeResponse{.status = 200,
                                .headers = {},
                                .body = "late",
                                .content_type = "text/plain",
                                .delay = std::chrono::minutes(5),
                                .stream = nullptr});
  Client client(LoopbackOptions());
  for (std::string path : {"/stall", "/slow-headers"}) {
    Request req = Request::Get(s.server.URL(path));
    req.total_timeout = 300ms;
    auto resp = client.Do(Context::Background(), req);
    ASSERT_FALSE(resp) << path;
    // The request's own limit satisfies both errors, so code that just asks for
    // ErrDeadlineExceeded catches it too.
    EXPECT_TRUE(errors::Is(resp.error(), ErrTimeout)) << resp.error().Message();
    EXPECT_TRUE(errors::Is(resp.error(), ErrDeadlineExceeded));
    EXPECT_FALSE(errors::Is(resp.error(), ErrCanceled));
    EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kTimeout);
    EXPECT_TRUE(resp.error().Message().ends_with(": request timed out after 300ms")) << resp.error().Message();
    // True for both paths, though /slow-headers returned no byte: the request had gone out and the
    // server may have acted on it.
    EXPECT_TRUE(AsTransport(resp.error())->sent()) << path;
  }
}

// A listener whose accept queue is full, so further connection attempts get no answer.
class BlackholeListener {
 public:
  BlackholeListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Linux still queues a connection with a backlog of zero, so the loop below fills the queue.
    // Nothing here calls accept, so the places stay taken.
    listen(fd_, 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < kFillers; ++i) {
      // Non-blocking, because a connect that finds the queue full would otherwise hold up the
      // constructor.
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      // The sockets stay open until the destructor runs, which is what keeps the queue full for
      // the test.
      fillers_.push_back(c);
    }
  }
  ~BlackholeListener() {
    for (int c : fillers_) close(c);
    close(fd_);
  }
  int port() const { return port_; }

 private:
  static constexpr int kFillers = 4;
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(TimeoutTest, ConnectTimeout) {
  BlackholeListener hole;
  Client client(LoopbackOptions());
  Request req = Request::Get("http://127.0.0.1:" + std::to_string(hole.port()) + "/");
  // Far below the total limit of 20 seconds from LoopbackOptions, so it must be the connect limit
  // that fires; the message checked below names it.
  req.connect_timeout = 300ms;
  auto resp = client.Do(Context::Background(), req);
  ASSERT_FALSE(resp);
  EXPECT_TRUE(errors::Is(resp.error(), ErrTimeout)) << resp.error().Message();
  EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kTimeout);
  EXPECT_NE(resp.error().Message().find("connect timed out after 300ms"), std::string::npos) << resp.error().Message();
  // Nothing left before the connection was made.
  EXPECT_FALSE(AsTransport(resp.error())->sent());
}

// --- Address policy and TLS ---

TEST(AddressPolicyClientTest, PublicOnlyRefusesLoopback) {
  FakeServer server;
  ClientOptions options = LoopbackOptions();
  options.address_policy = AddressPolicy::PublicOnly();
  Client client(options);
  // The name is refused like the literal address, since the policy judges the address dialled and
  // not the text of the URL.
  for (std::string url : {server.URL("/"), server.URLWithHost("localhost", "/")}) {
    auto resp = client.Get(Context::Background(), url);
    ASSERT_FALSE(resp) << url;
    EXPECT_TRUE(errors::Is(resp.error(), ErrAddressBlocked)) << resp.error().Message();
    EXPECT_EQ(AsTransport(resp.error())->kind(), TransportErrorKind::kAddressBlocked);
    EXPECT_NE(resp.error().Message().find("loopback address not allowed"), std::string::npos) << resp.error().Message();
  }
  EXPECT_EQ(server.RequestCount(), 0u);

  Request opened = Request::Get(server.URL("/"));
  // The request's policy replaces the client's, so the same client may now reach the same server.
  opened.address_policy = AddressPolicy::PublicOnly().AllowLoopback();
  EXPECT_TRUE(client.Do(Context::Background(), opened));
}

TEST(AddressPolicyClientTest, EveryRedirectHopIsChecked) {
  FakeServer blocked;  // 127.0.0.1
  // The second server listens on the IPv6 loopback address, so the policy can admit one server and
  // refuse the other on the same machine.
  FakeServer::Options v6;
  v6.host = "::1";
  FakeServer allowed(v6);
  allowed.Respond("GET", "/go", FakeResponse::Redirect(blocked.URL("/inside")));
  allowed.Respond("GET", "/stay", FakeResponse::Redirect("/fine"));
  allowed.Respond("GET", "/fine", FakeResponse::Text("fine"));
  ClientOptions options = LoopbackOptions();
  options.address_policy = AddressPolicy::PublicOnly().Allow(*IPPrefix::Parse("::1/128"));
  Client client(options);

  // Shows first that the allowed server can be reached and its own redirect followed, so the
  // failure below comes from the hop to the other address.
  auto ok = client.Get(Context::Background(), allowed.URL("/stay"));
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->body, "fine");

  auto resp = client.Get(Context::Background(), allowed.URL("/go"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(errors::Is(resp.error(), ErrAddressBlocked)) << resp.error().Message();
  // The error carries the URL of the hop that was refused, not the one the caller asked for.
  EXPECT_EQ(AsTransport(resp.error())->url(), blocked.URL("/inside"));
  EXPECT_EQ(blocked.RequestCount(), 0u);
}

TEST(TLSTest, SelfSignedIsRefusedUnlessExplicitlyAllowed) {
  auto server = FakeServer::TLS();
  server->Respond("GET", "/", FakeResponse::Text("secure"));
  Client client(LoopbackOptions());
  auto strict = client.Get(Context::Background(), server->URL("/"));
  ASSERT_FALSE(strict);
  EXPECT_EQ(AsTransport(strict.error())->kind(), TransportErrorKind::kTLS) << strict.error().Message();

  Request req = Request::Get(server->URL("/"));
  req.insecure_skip_verify = true;
  auto relaxed = client.Do(Context::Background(), req);
  ASSERT_TRUE(relaxed) << relaxed.error().Message();
  EXPECT_EQ(relaxed->body, "secure");

  ClientOptions user_setting = LoopbackOptions();
  user_setting.insecure_skip_verify = true;
  // WithOptions shares the connection pool with `client`, so the unverified connection made here
  // is within reach of the strict request that follows.
  auto via_client = client.WithOptions(user_setting).Get(Context::Background(), server->URL("/"));
  ASSERT_TRUE(via_client) << via_client.error().Message();

  // A verified request after the unverified ones still refuses (no reuse of their connections).
  EXPECT_FALSE(client.Get(Context::Background(), server->URL("/")));
}

TEST(NewTest, DefaultsTheTimeout) {
  // In New, zero and negative values mean the default. In ClientOptions and Request, zero means no
  // limit at all.
  EXPECT_EQ(New(0s)->options().total_timeout, 45s);
  EXPECT_EQ(New(-1s)->options().total_timeout, 45s);
  EXPECT_EQ(New(10s)->options().total_timeout, 10s);
  EXPECT_FALSE(New(10s)->options().cookie_jar);
}

// A head that promises a huge body that never comes: the check refuses it and the transfer
// ends at once instead of waiting for the body.
TEST(ClientTest, ResponseHeadCheckAbortsBeforeTheBody) {
  // The declared length is 25 GiB (25 * 1024^3), of which nothing is ever sent. A client that went
  // on to the body would sit there until its time-out.
  testing::HeadOnlyServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 26843545600");
  Client client(LoopbackOptions());
  Request req = Request::Get(server.URL("/img.png?passkey=secret"));
  int calls = 0;
  req.on_response_head = [&](const ResponseHead& head) -> Status {
    ++calls;
    // Non-fatal checks are needed in here: ASSERT macros return void, and this lambda returns a
    // Status.
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.Get("content-length"), "26843545600");
    // The check gets the URL already redacted, so a message built from it cannot reveal the
    // passkey.
    EXPECT_EQ(std::string(head.url).find("secret"), std::string::npos);
    return Unexpected(errors::New("invalid content-type \"text/html\""));
  };
  auto resp = client.Do(Context::Background(), req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(calls, 1);
  const TransportError* t = AsTransport(resp.error());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind(), TransportErrorKind::kRejected);
  EXPECT_EQ(t->cause().Message(), "invalid content-type \"text/html\"");
  // The refusal must close the connection as well; kept open, it would still have a body
  // outstanding.
  EXPECT_TRUE(server.WaitClosedByClient(1, kWait));
}

// A check that throws ends the transfer in its words: nothing thrown crosses libcurl, and the
// client reads on afterwards.
TEST(ClientTest, AThrowingHeadCheckFailsTheRead) {
  FakeServer server;
  server.Respond("GET", "/x", FakeResponse::Text("body"));
  Client client(LoopbackOptions());
  Request req = Request::Get(server.URL("/x"));
  req.on_response_head = [](const ResponseHead&) -> Status { throw std::runtime_error("check broke"); };
  auto resp = client.Do(Context::Background(), req);
  ASSERT_FALSE(resp);
  const TransportError* t = AsTransport(resp.error());
  ASSERT_NE(t, nullptr) << resp.error().Message();
  // The text thrown comes back as the cause, with a prefix that says which step failed.
  EXPECT_EQ(t->cause().Message(), "reading the response: check broke");
  auto again = client.Get(Context::Background(), server.URL("/x"));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->body, "body");
}

// Redirects that are followed are not judged; the final head is, and an accepted head reads on.
TEST(ClientTest, ResponseHeadCheckSeesTheFinalResponse) {
  FakeServer server;
  server.Respond("GET", "/from", FakeResponse::Redirect("/to"));
  server.Respond("GET", "/to", FakeResponse::Text("body"));
  Client client(LoopbackOptions());
  Request req = Request::Get(server.URL("/from"));
  std::vector<int> seen;
  // Appends the status of each head it is shown, so `seen` gives both the number of calls and
  // their order.
  req.on_response_head = [&](const ResponseHead& head) -> Status {
    seen.push_back(head.status);
    return {};
  };
  auto resp = client.Do(Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, "body");
  // The redirect from /from was followed and so never reached the check; the 200 of /to did.
  EXPECT_EQ(seen, (std::vector<int>{200}));
  // With following turned off the redirect is the final response, so now the 302 is what the check
  // is shown.
  req.redirect = RedirectPolicy::Never();
  seen.clear();
  resp = client.Do(Context::Background(), req);
  ASSERT_TRUE(resp);
  EXPECT_EQ(seen, (std::vector<int>{302}));
}

}  // namespace
}  // namespace pomex::httpclient
