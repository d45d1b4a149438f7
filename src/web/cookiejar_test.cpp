#include "web/cookiejar.h"

#include <gtest/gtest.h>

#include <thread>

namespace pomex::web {
namespace {

using namespace std::chrono_literals;
using TimePoint = Cookie::TimePoint;

URL U(std::string_view s) { return *ParseURL(s); }

struct FakeClock {
  TimePoint now = std::chrono::sys_days(std::chrono::year(2024) / 3 / 1);
  CookieJar::Clock Fn() {
    return [this] { return now; };
  }
};

TEST(ParseCookieDateTest, ReadsTheCommonLayouts) {
  const TimePoint want = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) + 8h + 49min + 37s;
  for (std::string_view text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                "Sun Nov  6 08:49:37 1994", "Sun, 06-Nov-1994 08:49:37 GMT"}) {
    auto t = ParseCookieDate(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(*t, want) << text;
  }
  EXPECT_FALSE(ParseCookieDate("yesterday"));
  EXPECT_FALSE(ParseCookieDate("Sun, 31 Feb 2024 00:00:00 GMT"));
}

TEST(ParseSetCookieTest, ReadsAttributes) {
  FakeClock clock;
  auto c = ParseSetCookie(R"(sid="abc 1"; Domain=.Example.COM; Path=/forum; Max-Age=60; Secure; HttpOnly; SameSite=Lax)",
                          clock.now);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "sid");
  EXPECT_EQ(c->value, "abc 1");
  EXPECT_EQ(c->domain, "example.com");
  EXPECT_EQ(c->path, "/forum");
  EXPECT_EQ(c->expires, clock.now + 60s);
  EXPECT_TRUE(c->secure);
  EXPECT_TRUE(c->http_only);
  EXPECT_EQ(c->same_site, "Lax");

  // Max-Age wins over Expires; a bad Max-Age is ignored.
  auto both = ParseSetCookie("a=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT; Max-Age=10", clock.now);
  EXPECT_EQ(both->expires, clock.now + 10s);
  auto bad_age = ParseSetCookie("a=1; Max-Age=soon", clock.now);
  EXPECT_FALSE(bad_age->expires);

  EXPECT_FALSE(ParseSetCookie("novalue", clock.now));
  EXPECT_FALSE(ParseSetCookie("=x", clock.now));
  EXPECT_FALSE(ParseSetCookie("a b=x", clock.now));
}

TEST(CookieJarTest, MatchesDomainsAsBrowsersDo) {
  FakeClock clock;
  CookieJar jar(clock.Fn());
  jar.SetCookies(U("https://www.example.com/"), {"host=1", "dom=2; Domain=example.com", "other=3; Domain=evil.com",
                                                 "tld=4; Domain=com", "sub=5; Domain=api.www.example.com"});
  EXPECT_EQ(jar.CookieHeader(U("https://www.example.com/")), "host=1; dom=2");
  EXPECT_EQ(jar.CookieHeader(U("https://example.com/")), "dom=2");
  EXPECT_EQ(jar.CookieHeader(U("https://a.b.example.com/")), "dom=2");
  EXPECT_EQ(jar.CookieHeader(U("https://api.www.example.com/")), "dom=2");
  EXPECT_EQ(jar.CookieHeader(U("https://notexample.com/")), "");
  EXPECT_EQ(jar.CookieHeader(U("https://evil.com/")), "");

  // IP hosts only take host-only cookies.
  jar.SetCookies(U("http://127.0.0.1:8080/"), {"ip=1", "ipdom=2; Domain=0.0.1"});
  EXPECT_EQ(jar.CookieHeader(U("http://127.0.0.1:9090/x")), "ip=1");
}

TEST(CookieJarTest, MatchesPathsAndOrdersLongestFirst) {
  FakeClock clock;
  CookieJar jar(clock.Fn());
  jar.SetCookies(U("http://h/forum/thread/view.php"), {"deflt=1"});  // default path /forum/thread
  clock.now += 1s;
  jar.SetCookies(U("http://h/"), {"root=2; Path=/", "forum=3; Path=/forum", "bad=4; Path=relative"});
  EXPECT_EQ(jar.CookieHeader(U("http://h/forum/thread/x")), "deflt=1; forum=3; root=2; bad=4");
  EXPECT_EQ(jar.CookieHeader(U("http://h/forum")), "forum=3; root=2; bad=4");
  EXPECT_EQ(jar.CookieHeader(U("http://h/forumx")), "root=2; bad=4");
}

TEST(CookieJarTest, SecureExpiryReplacementAndDeletion) {
  FakeClock clock;
  CookieJar jar(clock.Fn());
  jar.SetCookies(U("https://h/"), {"s=1; Secure", "t=1; Max-Age=100", "session=1"});
  EXPECT_EQ(jar.CookieHeader(U("http://h/")), "t=1; session=1");
  EXPECT_EQ(jar.CookieHeader(U("https://h/")), "s=1; t=1; session=1");

  jar.SetCookies(U("https://h/"), {"session=2"});
  EXPECT_EQ(jar.CookieHeader(U("http://h/")), "t=1; session=2");  // replaced in place, keeps its age

  clock.now += 101s;
  EXPECT_EQ(jar.CookieHeader(U("http://h/")), "session=2");

  jar.SetCookies(U("https://h/"), {"session=x; Max-Age=0", "s=x; Secure; Expires=Thu, 01 Jan 1970 00:00:00 GMT"});
  EXPECT_EQ(jar.Size(), 0u);
}

TEST(CookieJarTest, SnapshotAndRestore) {
  FakeClock clock;
  CookieJar jar(clock.Fn());
  jar.SetCookies(U("https://tracker.example/login"), {"uid=7; Path=/", "pass=secret; Path=/; Max-Age=3600"});
  Cookie imported;
  imported.name = "cf";
  imported.value = "z";
  imported.domain = ".example";
  jar.Set(imported);
  std::vector<Cookie> snapshot = jar.All();
  ASSERT_EQ(snapshot.size(), 3u);
  EXPECT_FALSE(snapshot[2].host_only);
  EXPECT_EQ(snapshot[2].domain, "example");

  jar.Clear();
  EXPECT_EQ(jar.CookieHeader(U("https://tracker.example/")), "");
  jar.Restore(snapshot);
  EXPECT_EQ(jar.CookieHeader(U("https://tracker.example/")), "uid=7; pass=secret; cf=z");
  EXPECT_TRUE(jar.Remove(".tracker.example", "/", "uid"));
  EXPECT_FALSE(jar.Remove("tracker.example", "/", "uid"));
  EXPECT_EQ(jar.CookieHeader(U("https://tracker.example/")), "pass=secret; cf=z");
}

TEST(CookieJarTest, SafeForConcurrentUse) {
  CookieJar jar;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&jar, t] {
      for (int i = 0; i < 200; ++i) {
        jar.SetCookies(U("http://h/"), {"c" + std::to_string(t) + "=" + std::to_string(i)});
        (void)jar.CookieHeader(U("http://h/"));
      }
    });
  }
  threads.clear();
  EXPECT_EQ(jar.Size(), 4u);
}

}  // namespace
}  // namespace pomex::web
