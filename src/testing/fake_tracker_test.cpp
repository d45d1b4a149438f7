/*
 * Checks the fake tracker over real loopback HTTP. The tests register scenarios on a FakeTracker,
 * send requests through an httplib client and compare status, headers and body with the scenario.
 * Where a reply is held, the request runs on its own thread, so the test thread can wait for the
 * hold, look at it and then release it.
 */
#include "testing/fake_tracker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

namespace pomex::testing {
namespace {

// The base URL is read here, so the tracker must exist before the client and outlive its requests.
// Redirects aren't followed by default, which lets tests see the 302 itself. The 10 s read timeout
// is shorter than kStallGiveUp, so a request that stays held ends as an empty result on the
// client's side first.
httplib::Client fakeTrackerClient(const FakeTracker& site) {
  httplib::Client c(site.BaseURL());
  c.set_read_timeout(10, 0);
  return c;
}

TEST(FakeTrackerTest, SessionPageFollowsTheCookie) {
  FakeTracker site;
  site.SessionPage("/index.php", "session", "abc");
  auto c = fakeTrackerClient(site);
  // The session cookie comes second in the header, so a match on the header's start alone would
  // not find it.
  auto out = c.Get("/index.php", {{"Cookie", "other=1; session=abcd"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->body, kLoggedOutPage) << "a cookie that only starts with the value is no session";
  auto in = c.Get("/index.php", {{"Cookie", "other=1; session=abc"}});
  ASSERT_TRUE(in);
  EXPECT_EQ(in->body, kLoggedInPage);
}

TEST(FakeTrackerTest, TwoFactorLoginTakesOnlyTheCodeOfItsTime) {
  // RFC 6238's SHA-1 reference secret at 59 s gives 94287082; the fake writes six digits.
  EXPECT_EQ(
      FakeTOTPCode("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", std::chrono::system_clock::time_point(std::chrono::seconds(59))),
      "287082");
  FakeTracker site;
  TwoFactorAccount account;
  account.at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  site.TwoFactorLogin("/login.php", account);
  auto c = fakeTrackerClient(site);
  // 1700000000 lies 20 s into its 30 s step (number 56666666), so going back 30 s lands in the
  // step just before.
  std::string good = FakeTOTPCode(account.secret, account.at);
  std::string stale = FakeTOTPCode(account.secret, account.at - std::chrono::seconds(30));
  // Two steps can by chance share a six-digit code, and then the stale case below would prove
  // nothing.
  ASSERT_NE(good, stale);
  struct loginCase {
    std::string password, code;
    int status;
    std::string_view body;
  };
  // The wrong password comes with the good code, so the password has to be judged before the code.
  for (const loginCase& lc : std::vector<loginCase>{{"wrong", good, 200, kWrongPasswordPage},
                                                    {"hunter2", "", 200, kTwoFactorPage},
                                                    {"hunter2", stale, 200, kWrongCodePage},
                                                    {"hunter2", good, 302, ""}}) {
    auto r =
        c.Post("/login.php", httplib::Params{{"username", "tester"}, {"password", lc.password}, {"code", lc.code}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, lc.status) << lc.code;
    EXPECT_EQ(r->body, lc.body) << lc.code;
    if (lc.status == 302) {
      EXPECT_EQ(r->get_header_value("Location"), "/index.php");
      // rfind from position 0 is a prefix test. The semicolon pins the end of the value and leaves
      // the cookie's attributes open.
      EXPECT_EQ(r->get_header_value("Set-Cookie").rfind("session=live-session;", 0), 0u);
    }
  }
}

TEST(FakeTrackerTest, RepliesOfEachKind) {
  FakeTracker site;
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=7&torrentid=%ID%", "4242");
  site.JSONSuccess("POST", "/api/ok", R"({"success":true,"data":"9"})");
  site.JSONRefusal("POST", "/api/no", 422, "The \"name\" has already been taken.");
  site.HTMLErrorPage("GET", "/broken", 500, "Database is down");
  site.TorrentDownload("/download/good");
  site.TorrentDownload("/download/bad", false);
  // The JSON body is two braces around 1022 padding bytes; the one below is 1025 plain bytes, one
  // past the same cap.
  site.BodyOfSize("GET", "/at-cap", 1024);
  site.BodyOfSize("GET", "/past-cap", 1025, false);
  auto c = fakeTrackerClient(site);

  auto redirect = c.Post("/upload.php", "", "text/plain");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/torrents.php?id=7&torrentid=4242");
  auto refusal = c.Post("/api/no", "", "text/plain");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 422);
  // The quotes in the message must come back escaped, or the reply would not be valid JSON.
  EXPECT_EQ(refusal->body, R"({"success":false,"message":"The \"name\" has already been taken."})");
  auto page = c.Get("/broken");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 500);
  EXPECT_NE(page->body.find("<p>Database is down</p>"), std::string::npos);
  auto good = c.Get("/download/good");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->body, MinimalTorrentBytes());
  EXPECT_EQ(good->body.front(), 'd');
  EXPECT_EQ(good->body.back(), 'e');
  auto bad = c.Get("/download/bad");
  ASSERT_TRUE(bad);
  // The bad download keeps the torrent content type, so only its first byte, '<' where a bencoded
  // dictionary has 'd', tells it apart.
  EXPECT_EQ(bad->get_header_value("Content-Type"), "application/x-bittorrent");
  EXPECT_EQ(bad->body.front(), '<');
  auto atCap = c.Get("/at-cap");
  ASSERT_TRUE(atCap);
  EXPECT_EQ(atCap->body.size(), 1024u);
  EXPECT_EQ(atCap->body.front(), '{');
  EXPECT_EQ(atCap->body.back(), '}');
  auto pastCap = c.Get("/past-cap");
  ASSERT_TRUE(pastCap);
  EXPECT_EQ(pastCap->body.size(), 1025u);
}

TEST(FakeTrackerTest, RedirectElsewhereRecordsTheSecret) {
  FakeTracker site;
  // A second server listens on a port of its own, which makes it another origin.
  FakeTracker other;
  auto probe = site.RedirectElsewhere("GET", "/go", other, "/landing", "X-Api-Key");
  auto c = fakeTrackerClient(site);
  c.set_follow_location(true);
  auto r = c.Get("/go", {{"X-Api-Key", "k"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "other origin");
  EXPECT_EQ(probe->Hits(), 1);
  // httplib's own client forwards every header on a redirect: the probe sees it.
  EXPECT_TRUE(probe->Arrived());
  EXPECT_EQ(probe->Value(), "k");
  // Only the first hop reaches this site; the followed request goes to the other server.
  ASSERT_EQ(site.Requests().size(), 1u);
}

TEST(FakeTrackerTest, StallsHoldUntilReleased) {
  FakeTracker site;
  auto stall = site.Stall("POST", "/api/upload");
  auto body = site.Stall("GET", "/slow-body", true);
  // The async policy is needed: a deferred task would send nothing until get(), and the wait for
  // the stall would time out.
  auto reply = std::async(std::launch::async, [&] {
    auto c = fakeTrackerClient(site);
    auto r = c.Post("/api/upload", "", "text/plain");
    return r ? r->body : std::string("no reply");
  });
  ASSERT_TRUE(stall->WaitUntilStalled());
  EXPECT_EQ(stall->Held(), 1u);
  // A zero wait only asks for the state: timeout means the reply is still pending.
  EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  stall->Release(FakeResponse::JSON(R"({"data":"1"})"));
  EXPECT_EQ(reply.get(), R"({"data":"1"})");

  auto partial = std::async(std::launch::async, [&] {
    auto c = fakeTrackerClient(site);
    auto r = c.Get("/slow-body");
    return r ? r->body : std::string("no reply");
  });
  ASSERT_TRUE(body->WaitUntilStalled());
  // The client ends up with "{}", so the opening brace was sent before the hold and the release
  // adds the rest.
  body->Release(FakeResponse::Text("}"));
  EXPECT_EQ(partial.get(), "{}");

  // A stall the test never releases lets go when the tracker closes.
  auto forgotten = std::make_unique<FakeTracker>();
  auto held = forgotten->Stall("GET", "/never");
  auto late = std::async(std::launch::async, [&] {
    auto c = fakeTrackerClient(*forgotten);
    auto r = c.Get("/never");
    return r ? r->status : -1;
  });
  // Once the request is held, the client thread no longer touches the forgotten pointer, so it can
  // be reset.
  ASSERT_TRUE(held->WaitUntilStalled());
  // Closing runs on its own thread, leaving this one free to collect the late reply.
  std::thread closer([&] { forgotten.reset(); });
  EXPECT_EQ(late.get(), 503);
  closer.join();
}

}  // namespace
}  // namespace pomex::testing
