/*
 * Drives THRLoginCookies against a fake server, once through a redirect to the logged-in index and
 * then through three failures. The failures share one server and replace its routes step by step,
 * so their order matters.
 */
#include "trackers/impl/thr/login.h"

#include <gtest/gtest.h>

#include "testing/fake_server.h"

namespace pomex::trackers::impl::thr {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

// The search logs in through the site's one login: hidden fields of the login page, cookies of every
// reply on the way to the logged-in index.
TEST(THRLogin, HiddenFieldsAndCookiesOfTheRedirects) {
  FakeServer srv;
  // Each field tests one rule: returnto is sent back, the hidden username gives way to the typed
  // one, and neither the visible field nor the empty hidden one is sent.
  srv.Respond(
      "GET", "/login.php",
      FakeResponse::Text("<form><input type=hidden name=returnto value='/x'><input type=hidden name=username "
                         "value=old><input name=visible value=v><input type=hidden name=empty value=''></form>"));
  // One cookie comes with the redirect and the other with the index, so a count of two shows that
  // both replies were read.
  srv.Respond("POST", "/takelogin.php", FakeResponse::Redirect("/index.php").Header("Set-Cookie", "uid=7; Path=/"));
  srv.Respond("GET", "/index.php",
              FakeResponse::Text("<a href='logout.php?x=1'>out</a>").Header("Set-Cookie", "pass=p; Path=/"));
  httpclient::Client http;
  auto cookies = THRLoginCookies(Context::Background(), http, srv.BaseURL(), " user ", " pw ");
  ASSERT_TRUE(cookies.has_value()) << cookies.error().Message();
  ASSERT_EQ(cookies->size(), 2u);
  auto post = srv.Requests().at(1);
  EXPECT_EQ(post.FormValue("returnto"), "/x");
  EXPECT_EQ(post.FormValue("username"), "user");
  EXPECT_EQ(post.FormValue("password"), "pw");
  EXPECT_EQ(post.FormValue("ssl"), "yes");
  EXPECT_FALSE(post.FormValues("visible").size() || post.FormValues("empty").size());
  EXPECT_EQ(post.FormValues("username").size(), 1u);
  EXPECT_EQ(post.Header("Referer"), srv.URL("/login.php"));
}

TEST(THRLogin, Failures) {
  FakeServer srv;
  httpclient::Client http;
  // No route is set yet, so the login page itself answers 404 and the login fails there.
  auto missing = THRLoginCookies(Context::Background(), http, srv.BaseURL(), "u", "p");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "trackers: THR login page failed status=404");

  srv.Respond("GET", "/login.php", FakeResponse::Text("<form></form>"));
  // The logout link is present, but without a redirect the final path is takelogin.php, so the
  // page is refused.
  srv.Respond("POST", "/takelogin.php", FakeResponse::Text("<a href='logout.php'>out</a>"));
  auto notIndex = THRLoginCookies(Context::Background(), http, srv.BaseURL(), "u", "p");
  ASSERT_FALSE(notIndex.has_value());
  EXPECT_TRUE(errors::Is(notIndex.error(), ErrTHRLoginFailed));

  // A 500 takes the judge's plain status branch, hence the check on the message instead of on
  // ErrTHRLoginFailed.
  srv.Respond("POST", "/takelogin.php", FakeResponse::Text("bad", 500));
  auto status = THRLoginCookies(Context::Background(), http, srv.BaseURL(), "u", "p");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(), "trackers: THR login response status=500");
}

}  // namespace
}  // namespace pomex::trackers::impl::thr
