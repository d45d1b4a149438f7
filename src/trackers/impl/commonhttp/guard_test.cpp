// The public-address guard on its own and on an upload: what it refuses before sending, on a
// redirect and at dial time, against a loopback site opened to it only where a test says so.
#include "trackers/impl/commonhttp/guard.h"

#include <gtest/gtest.h>

#include "testing/fake_server.h"
#include "trackers/impl/commonhttp/flow.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

// Names resolved by the test, never by the network.
LookupIPAddrFunc guardLookup() {
  // split.example answers with a public address first and a private one second, so a guard that
  // judged just the first answer would let it through. A name not listed here fails, which gives
  // the tests their resolve error.
  return [](const Context&, std::string_view host) -> Result<std::vector<web::IPAddress>> {
    if (host == "pub.example") return std::vector<web::IPAddress>{*web::IPAddress::Parse("93.184.216.34")};
    if (host == "split.example")
      return std::vector<web::IPAddress>{*web::IPAddress::Parse("93.184.216.34"), *web::IPAddress::Parse("10.0.0.1")};
    return Unexpected(Errorf("no such host"));
  };
}

std::shared_ptr<const PublicAddressGuard> loopbackGuard(GuardOptions options = {}) {
  options.lookup = guardLookup();
  auto g = std::make_shared<PublicAddressGuard>(std::move(options));
  g->AllowForTest(web::IPPrefix::MustParse("127.0.0.1/32"));
  return g;
}

// The guard's own lookup never asks DNS for a name outside loopback in a test.
TEST(GuardTest, TheSystemLookupRefusesNamesOutsideLoopbackInTests) {
  auto looked = SystemLookupIPAddr(Context(), "images.tracker-cdn.net");
  ASSERT_FALSE(looked);
  EXPECT_TRUE(errors::Is(looked.error(), web::ErrOutsideLoopback)) << looked.error().Message();
  // Default options leave lookup unset, so the guard falls back to SystemLookupIPAddr, and the
  // sentinel must still be found in the chain of what ValidateURL returns.
  auto validated = PublicAddressGuard(GuardOptions{}).ValidateURL(Context(), "https://images.tracker-cdn.net/a.png");
  ASSERT_FALSE(validated);
  EXPECT_TRUE(errors::Is(validated.error(), web::ErrOutsideLoopback)) << validated.error().Message();
  EXPECT_TRUE(SystemLookupIPAddr(Context(), "localhost"));
}

TEST(GuardTest, RefusalsNameWhatIsFetched) {
  PublicAddressGuard poster({guardLookup(), kGuardMaxRequests, "poster"});
  Context ctx;
  // Messages are compared whole. guardLookup does not know localhost, so looking that name up
  // would end in the resolve error; the expected text shows it refused by name instead.
  // split.example is reported by the address that failed, and the IPv4-mapped address in its IPv4
  // form.
  const std::pair<const char*, const char*> cases[] = {
      {"https://localhost/p.jpg", "blocked private poster host \"localhost\""},
      {"https://127.0.0.1/p.jpg", "blocked private poster address \"127.0.0.1\""},
      {"https://split.example/p.jpg", "blocked private poster address \"10.0.0.1\""},
      {"https://[::ffff:192.168.1.4]/p.jpg", "blocked private poster address \"192.168.1.4\""},
      {"file:///etc/passwd", "unsupported scheme \"file\""},
      {"https://gone.example/p.jpg", "resolve host \"gone.example\": no such host"},
  };
  for (const auto& [url, want] : cases) {
    auto st = poster.ValidateURL(ctx, url);
    ASSERT_FALSE(st) << url;
    EXPECT_EQ(st.error().Message(), want) << url;
  }
  EXPECT_TRUE(poster.ValidateURL(ctx, "https://pub.example/p.jpg"));
}

TEST(GuardTest, ApplyKeepsANoRedirectRequestAndRunsTheRequestsOwnCheckAfterTheGuards) {
  auto guard = loopbackGuard();
  httpclient::Request never = httpclient::Request::Get("http://127.0.0.1/x");
  never.redirect = httpclient::RedirectPolicy::Never();
  ApplyGuard(never, guard);
  EXPECT_EQ(never.redirect->mode, httpclient::RedirectPolicy::Mode::kNever);
  // Not following redirects does not exempt the first connection: the address policy is put on the
  // request all the same.
  ASSERT_TRUE(never.address_policy);
  EXPECT_TRUE(never.address_policy->Restricts());

  FakeServer server;
  server.Respond("GET", "/start", FakeResponse::Redirect(server.URL("/next")));
  server.Respond("GET", "/next", FakeResponse::Text("there"));
  int ownChecks = 0;
  httpclient::Request req = httpclient::Request::Get(server.URL("/start"));
  req.redirect = httpclient::RedirectPolicy::Checked([&](const Context&, const httpclient::RedirectHop&) -> Status {
    ++ownChecks;
    return {};
  });
  auto resp = GuardedDo(Context(), httpclient::Client(), req, guard);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, "there");
  // One redirect, /start to /next, is one hop and so one run of the request's own check; the first
  // request does not count as a hop.
  EXPECT_EQ(ownChecks, 1);
}

TEST(GuardTest, RedirectsToPrivateHostsAndLongChainsStop) {
  FakeServer server;
  server.Respond("GET", "/private", FakeResponse::Redirect("http://10.0.0.1/x"));
  server.Handle("GET", "/hop/*", [&](const testing::RecordedRequest& r) {
    // substr(5) drops "/hop/", so /hop/1 redirects to /hop/2 and so on: the chain has no end of
    // its own and must be cut by the limit.
    int k = std::stoi(r.path.substr(5));
    return FakeResponse::Redirect(server.URL("/hop/" + std::to_string(k + 1)));
  });
  auto guard = loopbackGuard({nullptr, 3, "torrent"});
  httpclient::Client client;

  auto priv = GuardedDo(Context(), client, httpclient::Request::Get(server.URL("/private")), guard);
  ASSERT_FALSE(priv);
  EXPECT_NE(priv.error().Message().find("blocked private torrent address \"10.0.0.1\""), std::string::npos)
      << priv.error().Message();

  // The /private request was recorded too and would make the count below 4.
  server.ClearRequests();
  auto chain = GuardedDo(Context(), client, httpclient::Request::Get(server.URL("/hop/1")), guard);
  ASSERT_FALSE(chain);
  EXPECT_NE(chain.error().Message().find("stopped after 3 redirects"), std::string::npos) << chain.error().Message();
  // The limit includes the first request: /hop/1, /hop/2 and /hop/3 are sent, and the redirect to
  // /hop/4 is refused before it reaches the server.
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST(GuardTest, TheDialledAddressIsCheckedEvenWithoutAValidation) {
  FakeServer server;
  server.Respond("GET", "/x", FakeResponse::Text("x"));
  // Applied without the URL check (as a name that resolved publicly at validation would be),
  // the connection to loopback is still refused when it is dialled.
  auto guard = std::make_shared<const PublicAddressGuard>(GuardOptions{guardLookup(), kGuardMaxRequests, "image"});
  httpclient::Request req = httpclient::Request::Get(server.URL("/x"));
  ApplyGuard(req, guard);
  auto resp = httpclient::Client().Do(Context(), req);
  ASSERT_FALSE(resp);
  const auto* transport = errors::As<httpclient::TransportError>(resp.error());
  ASSERT_NE(transport, nullptr);
  // The kind tells a refusal by the policy from an ordinary connection failure, and the zero count
  // shows that no request reached the listening server.
  EXPECT_EQ(transport->kind(), httpclient::TransportErrorKind::kAddressBlocked);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(GuardTest, AGuardedSubmissionIsRefusedUnsentAndGoesThroughWhenItsAddressPasses) {
  FakeServer server;
  server.Respond("POST", "/upload", FakeResponse::JSON(R"({"ok":true})"));
  Submission sub;
  sub.tracker = "xx";
  sub.url = server.URL("/upload");
  sub.fields.Add("name", "Movie");
  // Without AllowForTest the fake's loopback address is refused; the noun "upload" comes back in
  // the message expected below.
  sub.guard = std::make_shared<const PublicAddressGuard>(GuardOptions{guardLookup(), kGuardMaxRequests, "upload"});
  auto refused = Submit(Context(), sub, ReplyRules{}, Locals{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(KindOf(refused.error()), UploadErrorKind::kRequest);
  EXPECT_EQ(refused.error().Message(), "trackers: XX upload request: blocked private upload address \"127.0.0.1\"");
  EXPECT_EQ(server.RequestCount(), 0u);

  sub.guard = loopbackGuard();
  auto sent = Submit(Context(), sub, ReplyRules{}, Locals{});
  ASSERT_TRUE(sent) << sent.error().Message();
  EXPECT_EQ(sent->Uploaded, 1);
  // The count covers both submissions: the refused one added nothing, so the single request is the
  // second Submit, with the same fields and a guard that admits 127.0.0.1.
  EXPECT_EQ(server.RequestCount(), 1u);
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
