// The login engine against a loopback site.
#include "trackers/impl/commonhttp/login.h"

#include <gtest/gtest.h>

#include "redaction/held_secrets.h"
#include "redaction/redaction.h"
#include "testing/fake_tracker.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

// The session a login receives is held for masking from the moment it arrives, before anything
// stores it: the next page of the site (the session check, a refusal) may echo it.
TEST(LoginTest, AReceivedSessionIsHeldForMaskingAtOnce) {
  testing::FakeTracker site;
  site.Server().Respond("POST", "/login.php",
                        testing::FakeResponse::Redirect("/index.php").Header("Set-Cookie", "session=zqlogin0000001; Path=/"));
  site.LoggedInPage("/index.php");
  LoginRecipe recipe;
  recipe.tracker = "xx";
  recipe.postPath = "/login.php";
  recipe.fields = {LoginField::Username("username"), LoginField::Password("password")};
  recipe.texts = AdapterLoginTexts("XX");
  recipe.judge = [](const LoginReply&) -> Status { return Unexpected(errors::New("the site refused")); };
  EXPECT_EQ(redaction::RedactValue("echo zqlogin0000001"), "echo zqlogin0000001");
  auto got = RunLogin(Context(), recipe, site.BaseURL(), {"tester", "hunter22", ""});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "the site refused");
  EXPECT_EQ(redaction::RedactValue("echo zqlogin0000001"), "echo [REDACTED]");
  redaction::ForgetSecretValues("login XX");
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
