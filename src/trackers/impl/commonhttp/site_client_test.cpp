/*
 * Runs clients built by NewSiteClient against a local fake server and checks the effect of each
 * option from the server's replies. Two routes echo request headers back as the body, so an
 * assertion on the body is really one on what was sent.
 */
#include "trackers/impl/commonhttp/site_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "testing/fake_server.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

// What a site session's client sends: the User-Agent it was given, the jar's cookies (and the
// ones the site sets), redirects as asked and no body past its cap.
TEST(SiteClientTest, OptionsReachTheWire) {
  testing::FakeServer server;
  server.Handle("GET", "/echo", [](const testing::RecordedRequest& r) {
    // Tells a missing header apart from one that was sent, which the "none" case depends on.
    return testing::FakeResponse::Text(r.HasHeader("User-Agent") ? "ua=" + r.Header("User-Agent") : "no ua")
        .Header("Set-Cookie", "seen=1; Path=/");
  });
  server.Handle("GET", "/cookies",
                [](const testing::RecordedRequest& r) { return testing::FakeResponse::Text(r.Header("Cookie")); });
  server.Respond("GET", "/moved", testing::FakeResponse::Redirect("/echo"));
  server.Respond("GET", "/big", testing::FakeResponse::Text(std::string(100, 'x')));

  struct Case {
    const char* name;
    std::optional<std::string> userAgent;
    std::string want;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "ua=pomex"},
      {"none", "", "no ua"},
      {"own", "Browser/1.0", "ua=Browser/1.0"},
  };
  for (const Case& c : cases) {
    auto resp = NewSiteClient({.user_agent = c.userAgent}).Get(Context(), server.URL("/echo"));
    ASSERT_TRUE(resp) << c.name << ": " << resp.error().Message();
    EXPECT_EQ(resp->body, c.want) << c.name;
  }

  auto jar = std::make_shared<web::CookieJar>();
  auto at = web::ParseURL(server.URL("/"));
  ASSERT_TRUE(at);
  // Seeds the jar as if the site had already set this cookie.
  jar->SetCookies(*at, {"sid=42"});
  httpclient::Client session = NewSiteClient({.jar = jar});
  // Must come first: its reply sets seen=1, which the next request has to send along with sid=42.
  ASSERT_TRUE(session.Get(Context(), server.URL("/echo")));
  auto sent = session.Get(Context(), server.URL("/cookies"));
  ASSERT_TRUE(sent) << sent.error().Message();
  EXPECT_EQ(sent->body, "sid=42; seen=1");

  auto followed = NewSiteClient().Get(Context(), server.URL("/moved"));
  ASSERT_TRUE(followed) << followed.error().Message();
  EXPECT_EQ(followed->status, 200);
  // With redirects off, the 302 itself comes back as a successful result, not an error.
  auto kept = NewSiteClient({.redirect = httpclient::RedirectPolicy::Never()}).Get(Context(), server.URL("/moved"));
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(kept->status, 302);

  // A body over the cap is cut, not refused: 10 of the 100 bytes arrive and the flag is set.
  auto capped = NewSiteClient({.max_body_bytes = 10}).Get(Context(), server.URL("/big"));
  ASSERT_TRUE(capped) << capped.error().Message();
  EXPECT_TRUE(capped->body_truncated);
  EXPECT_EQ(capped->body.size(), 10u);
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
