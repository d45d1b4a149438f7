// The sites' logins as the tracker accounts run them: each is its adapter's.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "cookies/store.h"
#include "testing/fake_server.h"
#include "trackers/impl/ar/session.h"
#include "trackers/impl/commonhttp/account_session.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/ff/adapter.h"
#include "trackers/impl/fl/adapter.h"
#include "trackers/impl/hdb/adapter.h"
#include "trackers/impl/thr/adapter.h"
#include "trackers/impl/thr/login.h"
#include "trackers/trackerauth/auth_env_test.h"
#include "trackers/trackerauth/errors.h"

namespace pomex::trackerauth {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;
using trackers::impl::commonhttp::kAuthResponsePreviewBytes;
using trackers::impl::commonhttp::kMaxAuthResponseBytes;
using trackers::impl::thr::ErrTHRLoginFailed;
// These are plain function pointers with one shared shape, which is what lets AR, FF and FL sit in
// the resolve column of the table in AccountLoginsPostTheAdaptersForm.
constexpr auto ResolveARSession = trackers::impl::ar::ResolveSessionForTrackerAuthLogin;
constexpr auto ResolveFFSession = trackers::impl::ff::ResolveSessionForTrackerAuthLogin;
constexpr auto ResolveFLSession = trackers::impl::fl::ResolveSessionForTrackerAuthLogin;
constexpr auto ResolveHDBStoredSession = trackers::impl::hdb::ResolveSessionForTrackerAuthLogin;
constexpr auto ResolveTHRSession = trackers::impl::thr::ResolveSessionForTrackerAuthLogin;
constexpr auto ARLooksLoggedIn = trackers::impl::ar::LooksLoggedIn;

// Null comes back both for success and for an error that holds no ValidationError, so tests assert
// the pointer before they read its fields.
const ValidationError* asValidation(const pomex::Status& s) {
  return s ? nullptr : errors::As<ValidationError>(s.error());
}

// Logs in to the app and runs a fake site for one test. gtest builds a new fixture for each test,
// so handlers and recorded requests do not carry over.
class SitesTest : public AuthEnvTest {
 protected:
  void SetUp() override {
    // The base goes first because Login() works on the environment it prepares. A fatal failure
    // here makes gtest skip the test body.
    AuthEnvTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Login());
  }
  config::TrackerConfig Site(bool creds = false) {
    config::TrackerConfig tc;
    // The base ends in a slash while handlers are registered as "/login.php", so these tests also
    // need the adapters to join the two with a single slash.
    tc.URL = server.BaseURL() + "/";
    if (creds) {
      // The padding is deliberate: " user " has to reach the site's form as "user", which the
      // login handlers and expected bodies below check.
      tc.Username = " user ";
      tc.Password = " pass ";
    }
    return tc;
  }
  void Store(const std::string& id, cookies::CookieMap m) {
    // ASSERT_TRUE only leaves this helper, not the test, so callers wrap Store in
    // ASSERT_NO_FATAL_FAILURE to stop when the save fails.
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, id, m));
  }
  cookies::CookieMap Stored(const std::string& id) {
    auto m = cookies::LoadTrackerCookieMap(&ctx, db, id);
    // A failed load looks like an empty map. Callers that then use at("sid") get an exception,
    // which gtest reports as a failure.
    return m ? *m : cookies::CookieMap{};
  }
  size_t Requests(std::string_view path) {
    size_t n = 0;
    // The comparison adds 0 or 1. Requests of every method to the path count, from the last
    // ClearRequests on.
    for (const RecordedRequest& r : server.Requests()) n += r.path == path;
    return n;
  }
  FakeServer server;
};

// A page that is the logged-in page only for the cookie sid=<want>.
pomex::testing::Handler pageFor(std::string want, std::string loggedIn, std::string loggedOut = "") {
  // The strings are captured by copy because the handler outlives this call. The cookie test is a
  // substring match, so "sid=goodx" would pass for "good" too. With no loggedOut page, a stranger
  // is redirected to the login instead.
  return [want, loggedIn, loggedOut](const RecordedRequest& r) {
    if (strings::Contains(r.Header("Cookie"), "sid=" + want)) return FakeResponse::Text(loggedIn);
    if (loggedOut.empty()) return FakeResponse::Redirect("/login.php?returnto=x");
    return FakeResponse::Text(loggedOut);
  };
}

// Stored cookies that open the upload page are enough: the config has no credentials, and the
// session still resolves.
TEST_F(SitesTest, FFStoredCookiesAccepted) {
  ASSERT_NO_FATAL_FAILURE(Store("FF", {{"sid", "good"}, {"blank", " "}}));
  server.Handle("GET", "/upload.php", pageFor("good", "<a href=friends.php>friends</a>"));
  ASSERT_TRUE(ResolveFFSession(ctx, Site(), db, {}));
  auto r = server.LastRequest();
  EXPECT_EQ(r->Header("User-Agent"), "pomex");
  EXPECT_EQ(r->Header("Cookie"), "sid=good");  // the blank value is never sent
}

TEST_F(SitesTest, FFDeadCookiesRenewedByLogin) {
  ASSERT_NO_FATAL_FAILURE(Store("FF", {{"sid", "old"}}));
  // Only the new cookie opens the page. The stored "old" is redirected to the login page, which is
  // what makes the resolver go on to post the credentials.
  server.Handle("GET", "/upload.php", pageFor("fresh", "friends.php"));
  server.Handle("POST", "/takelogin.php", [](const RecordedRequest& r) {
    EXPECT_EQ(r.FormValue("username"), "user");
    EXPECT_EQ(r.FormValue("password"), "pass");
    EXPECT_EQ(r.FormValue("returnto"), "/index.php");
    // The second cookie has a blank value. The exact map comparison below proves that it is not
    // stored and that "old" is gone.
    return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=fresh; Path=/").Header("Set-Cookie", "e= ");
  });
  auto s = ResolveFFSession(ctx, Site(true), db, {});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(Stored("FF"), (cookies::CookieMap{{"sid", "fresh"}}));
  // Sealed: the value never reaches the database files in the clear.
  EXPECT_EQ(RawDatabase().find("sid=fresh"), std::string::npos);
  // The bare value is searched as well, since a clear-text layout that keeps name and value apart,
  // such as "sid":"fresh", would slip past the search above.
  EXPECT_EQ(RawDatabase().find("fresh"), std::string::npos);
}

TEST_F(SitesTest, FFLoginRefusals) {
  // A page with status 200 is a refusal here: the accepted login in the test above answers with a
  // redirect that sets a cookie.
  server.Respond("POST", "/takelogin.php", FakeResponse::Text("bad", 200));
  auto refused = ResolveFFSession(ctx, Site(true), db, {});
  ASSERT_NE(asValidation(refused), nullptr);
  EXPECT_TRUE(asValidation(refused)->ConfirmedInvalid);
  EXPECT_EQ(refused.error().Message(),
            "tracker auth: FF: validation failed: login failed: trackers: FF login failed status=200");
  // A redirect alone is not a login either. Without a cookie there is no session to keep, and the
  // error comes without the "tracker auth: FF:" prefix of the refusal above.
  server.Respond("POST", "/takelogin.php", FakeResponse::Redirect("/index.php"));
  EXPECT_EQ(ResolveFFSession(ctx, Site(true), db, {}).error().Message(),
            "trackers: FF login returned no usable cookies");
  // No cookies and no credentials: nothing reaches the site.
  server.ClearRequests();
  auto missing = ResolveFFSession(ctx, Site(), db, {});
  ASSERT_TRUE(errors::As<AuthRequiredError>(missing.error()));
  EXPECT_EQ(missing.error().Message(),
            "tracker auth: FF: auth required: cookies or username/password missing: trackers: FF cookies not found");
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(SitesTest, ARLoginFollowsRedirectsWithAFreshJar) {
  ASSERT_NO_FATAL_FAILURE(Store("AR", {{"sid", "dead"}}));
  // The logged-out answer is an ordinary page, not a redirect, so the verdict has to come from the
  // body. The upper-case HREF and single quotes check that the link is found in loosely written
  // HTML.
  server.Handle("GET", "/index.php",
                pageFor("live", R"(<a class="x" HREF='/logout.php?auth=k1'>Logout</a>)", "Forgot your password?"));
  server.Handle("POST", "/login.php", [](const RecordedRequest& r) {
    EXPECT_EQ(r.FormValue("keeplogged"), "1");
    EXPECT_EQ(r.Header("Cookie"), "");  // the dead stored cookies are not sent to the login
    // The cookie arrives on the redirect itself. The login's jar must pick it up there and send it
    // on to /index.php, or that page answers as logged out.
    return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=live; Path=/; HttpOnly");
  });
  // Without credentials the dead session is reported as it is.
  auto dead = ResolveARSession(ctx, Site(), db, {});
  ASSERT_NE(asValidation(dead), nullptr);
  EXPECT_EQ(asValidation(dead)->Reason, "stored session expired");
  EXPECT_EQ(Requests("/login.php"), 0u);
  // The store still holds the dead cookie, so this call differs from the one above only by its
  // credentials.
  auto s = ResolveARSession(ctx, Site(true), db, {});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(Stored("AR").at("sid"), "live");
}

// The rows fix what counts as proof of a login: a logout link in an anchor, relative or on the
// site's own https host, with an auth parameter that is not blank.
TEST_F(SitesTest, ARLogoutLinks) {
  struct Case {
    const char* body;
    bool want;
  };
  // Host case and port do not matter, and &amp; is decoded before the query is read. Plain http,
  // another host, "Auth" in place of "auth", and a link tag each fail. In auth=%20 the value
  // decodes to a single space, which counts as blank.
  const Case cases[] = {
      {R"(<a href="logout.php?auth=x">)", true},
      {R"(<a href="/logout.php?auth=x">)", true},
      {R"(<a href="https://alpharatio.cc/logout.php?auth=x">)", true},
      {R"(<a href="https://ALPHARATIO.cc:8443/logout.php?auth=x">)", true},
      {R"(<a href="/logout.php?a=1&amp;auth=x">)", true},
      {R"(<a href="http://alpharatio.cc/logout.php?auth=x">)", false},
      {R"(<a href="https://evil.example/logout.php?auth=x">)", false},
      {R"(<a href="/logout.php?auth=%20">)", false},
      {R"(<a href="/logout.php?Auth=x">)", false},
      {R"(<link href="/logout.php?auth=x">)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ARLooksLoggedIn(c.body), c.want) << c.body;
}

TEST_F(SitesTest, FLLoginSendsTheValidatorToken) {
  // The token has to be read from this page before the form can be posted. The two spaces before
  // value check that the search does not depend on exact spacing.
  server.Respond("GET", "/login.php", FakeResponse::Text(R"(<input type="hidden" name="validator"  value="tok123">)"));
  server.Handle("POST", "/takelogin.php", [](const RecordedRequest& r) {
    EXPECT_EQ(r.FormValue("validator"), "tok123");
    EXPECT_EQ(r.FormValue("unlock"), "1");
    EXPECT_FALSE(r.HasHeader("User-Agent") && r.Header("User-Agent") == "pomex-custom");
    return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=fl; Path=/");
  });
  server.Handle("GET", "/index.php", pageFor("fl", "<a href=/logout.php>Logout</a>"));
  auto s = ResolveFLSession(ctx, Site(true), db, {});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(Stored("FL").at("sid"), "fl");

  server.Respond("GET", "/login.php", FakeResponse::Text("<form></form>"));
  server.ClearRequests();
  ASSERT_NO_FATAL_FAILURE(Store("FL", {{"sid", "gone"}}));
  EXPECT_EQ(ResolveFLSession(ctx, Site(true), db, {}).error().Message(), "trackers: FL validator token not found");
  // A login page without the token ends the attempt before the password is sent.
  EXPECT_EQ(Requests("/takelogin.php"), 0u);
}

// Runs one stored session against many answers of the upload page. A failure is either confirmed,
// meaning the session is dead, or transient, meaning the answer proves nothing about it.
TEST_F(SitesTest, HDBStoredSessionAnswers) {
  const std::string upload = R"(<form action="/upload/upload" method="post"><input name="file" type="file"></form>)";
  struct Case {
    const char* name;
    FakeResponse resp;
    bool ok;
    bool confirmed;
    std::string reason;
  };
  // Spaces fill the page to exactly kMaxAuthResponseBytes, the largest body still accepted. The
  // row "one byte over" adds one more space and must fail although the upload form is still at its
  // start.
  std::string big = upload + std::string(static_cast<size_t>(kMaxAuthResponseBytes) - upload.size(), ' ');
  // The marker starts right after the first kAuthResponsePreviewBytes bytes, so a check that reads
  // only the preview of an error page does not see it and the failure stays transient.
  std::string bigError = std::string(static_cast<size_t>(kAuthResponsePreviewBytes), ' ') + "login.php";
  // Confirmed are a redirect to the login, a 403, a login form and a page without the upload form.
  // Another redirect, a server error and an oversized body stay transient, so a site outage does
  // not condemn good cookies.
  const Case cases[] = {
      {"upload page", FakeResponse::Text(upload), true, false, ""},
      {"exactly the cap", FakeResponse::Text(big), true, false, ""},
      {"one byte over", FakeResponse::Text(big + " "), false, false, "remote validation unavailable"},
      {"login redirect", FakeResponse::Redirect("/login.php"), false, true, "stored session expired"},
      {"other redirect", FakeResponse::Redirect("/elsewhere"), false, false, "remote validation failed"},
      {"forbidden", FakeResponse::Text("no", 403), false, true, "stored session expired"},
      {"server error", FakeResponse::Text("oops", 502), false, false, "remote validation failed"},
      {"marker past the preview", FakeResponse::Text(bigError, 500), false, false, "remote validation failed"},
      {"login form", FakeResponse::Text(R"(<input name="username">)"), false, true, "stored session expired"},
      {"no upload marker", FakeResponse::Text("<p>hello</p>"), false, true, "stored session expired"},
  };
  // Cookies, username and passkey must all be present, or the resolver stops before its first
  // request and no row would be tested.
  ASSERT_NO_FATAL_FAILURE(Store("HDB", {{"uid", "1"}, {"pass", "h"}}));
  config::TrackerConfig tc = Site();
  tc.Username = "u";
  tc.Passkey = "pk";
  for (const Case& c : cases) {
    server.Respond("GET", "/upload/upload", c.resp);
    auto s = ResolveHDBStoredSession(ctx, tc, db, {});
    EXPECT_EQ(s.has_value(), c.ok) << c.name << (s ? "" : ": " + s.error().Message());
    // An accepted session has no error to look into.
    if (c.ok) continue;
    const ValidationError* v = asValidation(s);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->ConfirmedInvalid, c.confirmed) << c.name;
    // In the failing rows the two flags are exact opposites.
    EXPECT_EQ(v->Transient, !c.confirmed) << c.name;
    EXPECT_EQ(v->Reason, c.reason) << c.name;
  }
}

// The checks run in a fixed order. The first call lacks both passkey and cookies and names the
// passkey; with that set, the second call gets as far as the cookies.
TEST_F(SitesTest, HDBNeedsUserPasskeyAndCookiesBeforeAnyRequest) {
  config::TrackerConfig tc = Site();
  tc.Username = "u";
  EXPECT_EQ(ResolveHDBStoredSession(ctx, tc, db, {}).error().Message(),
            "tracker auth: HDB: auth required: username/passkey missing: trackers: HDB missing username/passkey");
  tc.Passkey = "pk";
  EXPECT_EQ(ResolveHDBStoredSession(ctx, tc, db, {}).error().Message(),
            "tracker auth: HDB: auth required: cookies missing: trackers: HDB cookies not found");
  // The count covers both calls above.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(SitesTest, THRLogin) {
  // The hidden returnto value has to come back in the posted form, which is checked below as "/".
  server.Respond("GET", "/login.php",
                 FakeResponse::Text(R"(<form><input type="hidden" name="returnto" value="/"></form>)"));
  server.Handle("POST", "/takelogin.php", [](const RecordedRequest& r) {
    if (r.FormValue("password") != "pass") return FakeResponse::Text("wrong password");
    return FakeResponse::Redirect("/index.php");
  });
  server.Respond("GET", "/index.php", FakeResponse::Text("<a href='logout.php?k=1'>out</a>"));
  ASSERT_TRUE(ResolveTHRSession(ctx, Site(true), db, {}));
  auto post = server.Requests();
  // The login page is fetched first, so the form is the second request, post[1]. The assertion
  // keeps that index in range.
  ASSERT_GE(post.size(), 2u);
  EXPECT_EQ(post[1].FormValue("returnto"), "/");
  EXPECT_EQ(post[1].FormValue("ssl"), "yes");
  config::TrackerConfig wrong = Site(true);
  wrong.Password = "nope";
  auto refused = ResolveTHRSession(ctx, wrong, db, {});
  ASSERT_NE(asValidation(refused), nullptr);
  EXPECT_TRUE(asValidation(refused)->ConfirmedInvalid);
  // One error answers to both lookups: it is a ValidationError for the account service and still
  // carries the adapter's own sentinel in its chain.
  EXPECT_TRUE(errors::Is(refused.error(), ErrTHRLoginFailed));
  // Missing credentials are a different kind of error from wrong ones: AuthRequiredError, not
  // ValidationError.
  auto missing = ResolveTHRSession(ctx, Site(), db, {});
  ASSERT_TRUE(errors::As<AuthRequiredError>(missing.error()));
}

// The accounts run each site's one recipe: the form the account login posts is the adapter's.
TEST_F(SitesTest, AccountLoginsPostTheAdaptersForm) {
  struct Case {
    const char* id;
    pomex::Status (*resolve)(const Context&, const config::TrackerConfig&, const std::string&,
                             const api::TrackerAuthLoginRequest&);
    const char* post;
    // The expected body is the encoded form with its fields in name order, so "/index.php" appears
    // as %2Findex.php.
    const char* want;
  };
  const Case cases[] = {
      {"AR", ResolveARSession, "/login.php", "keeplogged=1&login=Login&password=pass&username=user"},
      {"FF", ResolveFFSession, "/takelogin.php", "login=Login&password=pass&returnto=%2Findex.php&username=user"},
      {"FL", ResolveFLSession, "/takelogin.php", "password=pass&unlock=1&username=user&validator=tok"},
  };
  server.Respond("GET", "/login.php", FakeResponse::Text(R"(<input type="hidden" name="validator" value="tok">)"));
  for (const Case& c : cases) {
    // FF and FL post to the same path, so without this FF's request could be taken for FL's.
    server.ClearRequests();
    // The login is made to fail on purpose: only the posted form matters, and it is recorded
    // before the answer is judged.
    server.Respond("POST", c.post, FakeResponse::Text("Forgot your password? takelogin.php", 401));
    auto s = c.resolve(ctx, Site(true), db, {});
    ASSERT_FALSE(s) << c.id;
    std::optional<RecordedRequest> login;
    // The last matching POST wins. It is copied out, so it stays valid after the loop's list is
    // gone.
    for (const RecordedRequest& r : server.Requests())
      if (r.method == "POST" && r.path == c.post) login = r;
    ASSERT_TRUE(login) << c.id;
    EXPECT_EQ(login->body, c.want) << c.id;
  }
}

// Base and path are joined by one slash, whichever side brings it, and a sub-path such as /sub
// survives. A base that is no URL is simply put in front of the path.
TEST(JoinAuthURL, KeepsASubPath) {
  using trackers::impl::commonhttp::JoinSiteURL;
  EXPECT_EQ(JoinSiteURL("https://h.example/sub/", "/index.php"), "https://h.example/sub/index.php");
  EXPECT_EQ(JoinSiteURL("https://h.example", "index.php"), "https://h.example/index.php");
  EXPECT_EQ(JoinSiteURL("not a url", "/x"), "not a url/x");
}

}  // namespace
}  // namespace pomex::trackerauth
