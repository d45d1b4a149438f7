#include "trackers/impl/btn/session.h"

#include <gtest/gtest.h>

#include <map>

#include "base/format.h"
#include "cookies/store.h"
#include "httpclient/client.h"
#include "testing/fake_tracker.h"
#include "trackers/impl/commonhttp/errors.h"

namespace pomex::trackers::impl::btn {
namespace {

namespace kit = commonhttp;
using testing::FakeResponse;
using testing::FakeTracker;
using testing::RecordedRequest;

constexpr std::string_view kUploadForm =
    "<html><form action=\"/upload.php\" method=\"post\" enctype=\"multipart/form-data\">"
    "<input type=\"file\" name=\"file_input\"><input name=\"autofill\"></form></html>";
constexpr std::string_view kLoginForm =
    "<html><form action=\"login.php\" method=\"post\"><input name=\"username\">"
    "<input type=\"password\" name=\"password\"></form></html>";
constexpr std::string_view kCodeForm =
    "<html><form action=\"login.php\" method=\"post\"><input name='codenumber'></form></html>";
constexpr std::string_view kSecret = "JBSWY3DPEHPK3PXP";

class memoryStore final : public kit::CookieStore {
 public:
  std::map<std::string, std::vector<web::Cookie>> saved;
  int saves = 0;
  Result<std::vector<web::Cookie>> LoadCookies(const Context&, const std::string& tracker,
                                               const std::string& domain) override {
    auto it = saved.find(tracker);
    if (it == saved.end()) return Unexpected(Errorf("%w: none", cookies::ErrTrackerCookiesNotFound));
    auto out = it->second;
    for (auto& c : out) c.domain = domain;
    return out;
  }
  Status SaveCookies(const Context&, const std::string& tracker, const std::vector<web::Cookie>& got) override {
    ++saves;
    saved[tracker] = got;
    return OkStatus();
  }
};

web::Cookie cookie(std::string name, std::string value) {
  web::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  return c;
}

class BTNSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tc.URL = site.BaseURL() + "/";
    tc.Username = "tester";
    tc.Password = "hunter2";
    options.store = store;
    options.clock = [this] { return at; };
  }
  // The upload page: the form with cookie session=<value>, else the login page.
  void uploadPage(std::string value) {
    site.SessionPage("/upload.php", "session", std::move(value), std::string(kUploadForm), std::string(kLoginForm));
  }
  // A login that wants the code of `at` and leaves session=live.
  void codeLogin() {
    site.Server().Handle("POST", "/login.php", [this](const RecordedRequest& r) {
      if (r.FormValue("username") != "tester" || r.FormValue("password") != "hunter2")
        return FakeResponse::Text("Invalid login");
      if (r.FormValue("codenumber").empty()) return FakeResponse::Text(std::string(kCodeForm));
      if (r.FormValue("codenumber") != testing::FakeTOTPCode(kSecret, at)) return FakeResponse::Text("Invalid code");
      return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "session=live; Path=/");
    });
    site.LoggedInPage("/index.php");
  }
  int requests(std::string_view method, std::string_view path) const {
    int n = 0;
    for (const auto& r : site.Requests()) n += (r.method == method && r.path == path);
    return n;
  }

  FakeTracker site;
  config::TrackerConfig tc;
  std::shared_ptr<memoryStore> store = std::make_shared<memoryStore>();
  SessionOptions options;
  std::chrono::system_clock::time_point at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
};

TEST(BTNPages, Tests) {
  EXPECT_TRUE(btnLoggedOutPage("<FORM>Password"));
  EXPECT_TRUE(btnLoggedOutPage("You must be logged in"));
  EXPECT_FALSE(btnLoggedOutPage("password"));  // no form
  EXPECT_TRUE(btnLooksLikeUploadPage("<form><input name='file_input'>"));
  EXPECT_FALSE(btnLooksLikeUploadPage("<input name=\"file_input\">"));
  EXPECT_TRUE(btnLooksLikeUploadPage("<form action='upload.php'><input name=\"autofill\">"));
  EXPECT_FALSE(btnLooksLikeUploadPage("<form action='upload.php'>"));
  EXPECT_TRUE(btnLoginNeeds2FA("<input NAME=\"codenumber\">"));
  EXPECT_FALSE(btnLoginNeeds2FA("codenumber"));
  EXPECT_TRUE(btnLoginFailed("Login FAILED"));
  EXPECT_FALSE(btnLoginFailed("welcome"));
}

TEST_F(BTNSessionTest, ValidStoredCookiesCostOneGetAndSaveNothing) {
  uploadPage("stored");
  store->saved["BTN"] = {cookie("session", "stored")};
  ASSERT_TRUE(ResolveSessionForTrackerAuthLogin(Context(), tc, "", {}, options));
  EXPECT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(store->saves, 0);
  EXPECT_EQ(site.Requests()[0].Header("User-Agent"), "pomex");
}

TEST_F(BTNSessionTest, NoCookiesNoPasswordMakesNoRequest) {
  tc.Password = "";
  auto s = ResolveSessionForTrackerAuthLogin(Context(), tc, "", {}, options);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: BTN cookie invalid/missing and username/password not configured");
  EXPECT_TRUE(site.Requests().empty());
  // A logged-out stored session without a password is reported as such.
  uploadPage("other");
  store->saved["BTN"] = {cookie("session", "stale")};
  s = ResolveSessionForTrackerAuthLogin(Context(), tc, "", {}, options);
  ASSERT_FALSE(s);
  EXPECT_TRUE(errors::Is(s.error(), ErrStoredSessionInvalid));
  EXPECT_EQ(s.error().Message(), "trackers: BTN stored session confirmed invalid: login required");
}

TEST_F(BTNSessionTest, UnavailableSiteIsNotAReasonToLogIn) {
  site.HTMLErrorPage("GET", "/upload.php", 503, "down");
  codeLogin();
  store->saved["BTN"] = {cookie("session", "stored")};
  auto c = ensureBTNUploadSession(Context(), "", tc, options);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "trackers: BTN upload auth unavailable status=503");
  EXPECT_EQ(requests("POST", "/login.php"), 0);
}

TEST_F(BTNSessionTest, RedirectToLoginCountsAsLoggedOut) {
  site.Server().Handle("GET", "/upload.php",
                       [](const RecordedRequest&) { return FakeResponse::Redirect("/login.php"); });
  site.Server().Handle("GET", "/login.php", [](const RecordedRequest&) { return FakeResponse::Text("hello"); });
  store->saved["BTN"] = {cookie("session", "stored")};
  tc.Password = "";
  auto s = validateBTNDryRunUploadAuth(Context(), "", tc, options);
  ASSERT_FALSE(s);
  EXPECT_TRUE(errors::Is(s.error(), ErrStoredSessionInvalid));
  tc.Password = "hunter2";
  EXPECT_TRUE(validateBTNDryRunUploadAuth(Context(), "", tc, options));
  EXPECT_EQ(requests("POST", "/login.php"), 0);  // a dry run never logs in
}

TEST_F(BTNSessionTest, StaleCookiesLeadToALoginWithTheOneTimeCode) {
  uploadPage("live");
  codeLogin();
  store->saved["BTN"] = {cookie("session", "stale")};
  tc.OTPURI = "otpauth://totp/BTN:tester?secret=" + std::string(kSecret);
  auto c = ensureBTNUploadSession(Context(), "", tc, options);
  ASSERT_TRUE(c) << c.error().Message();
  ASSERT_EQ(store->saves, 1);
  ASSERT_EQ(store->saved["BTN"].size(), 1u);
  EXPECT_EQ(store->saved["BTN"][0].value, "live");
  for (const auto& r : site.Requests()) {
    if (r.method != "POST") continue;
    EXPECT_EQ(r.body,
              "codenumber=" + testing::FakeTOTPCode(kSecret, at) + "&keeplogged=1&password=hunter2&username=tester");
  }
}

// A login form (name, password, second-factor code) that the site sends on with a 307/308 to
// another origin stays home: the login fails naming the redirect.
TEST_F(BTNSessionTest, ALoginRedirectedElsewhereKeepsTheFormHome) {
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    FakeTracker other;
    other.Server().Respond("*", "/login.php", FakeResponse::Text("taken"));
    uploadPage("live");
    site.Server().Respond("POST", "/login.php", FakeResponse::Redirect(other.URL("/login.php"), status));
    store->saved["BTN"] = {cookie("session", "stale")};
    tc.OTPURI = "otpauth://totp/BTN:tester?secret=" + std::string(kSecret);
    auto c = ensureBTNUploadSession(Context(), "", tc, options);
    ASSERT_FALSE(c);
    EXPECT_TRUE(errors::Is(c.error(), httpclient::ErrCrossOriginRedirect)) << c.error().Message();
    EXPECT_EQ(other.Server().RequestCount(), 0u);
    EXPECT_EQ(requests("POST", "/login.php"), status == 307 ? 1 : 2);
  }
}

TEST_F(BTNSessionTest, CodePromptWithoutSecretAsksForACode) {
  uploadPage("live");
  codeLogin();
  auto s = ResolveSessionForTrackerAuthLogin(Context(), tc, "", {}, options);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: BTN 2FA required: otp_uri not configured");
  EXPECT_EQ(store->saves, 0);
  // The code the user then types is sent as it is.
  api::TrackerAuthLoginRequest req;
  req.Code = " " + testing::FakeTOTPCode(kSecret, at) + " ";
  ASSERT_TRUE(ResolveSessionForTrackerAuthLogin(Context(), tc, "", req, options));
  EXPECT_EQ(store->saves, 1);
  // A wrong one is the rejected-code error.
  req.Code = "000000";
  s = ResolveSessionForTrackerAuthLogin(Context(), tc, "", req, options);
  ASSERT_TRUE(s);  // the saved session is valid now; nothing is tried
  store->saved.clear();
  s = ResolveSessionForTrackerAuthLogin(Context(), tc, "", req, options);
  ASSERT_FALSE(s);
  EXPECT_TRUE(errors::Is(s.error(), ErrSubmitted2FARejected));
  EXPECT_EQ(s.error().Message(), "trackers: BTN login failed: trackers: BTN submitted 2FA rejected");
}

TEST_F(BTNSessionTest, RefusalsWithAndWithoutASubmittedCode) {
  site.HTMLErrorPage("POST", "/login.php", 403, "no");
  api::TrackerAuthLoginRequest req;
  req.Code = "123456";
  auto s = ResolveSessionForTrackerAuthLogin(Context(), tc, "", req, options);
  ASSERT_FALSE(s);
  EXPECT_TRUE(errors::Is(s.error(), ErrSubmitted2FARejected));
  EXPECT_EQ(s.error().Message(), "trackers: BTN login failed status=403: trackers: BTN submitted 2FA rejected");
  s = ResolveSessionForTrackerAuthLogin(Context(), tc, "", {}, options);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: BTN login failed status=403");
}

TEST_F(BTNSessionTest, AcceptedCodeWhoseSessionStillLogsOut) {
  uploadPage("never");
  codeLogin();
  api::TrackerAuthLoginRequest req;
  req.Code = testing::FakeTOTPCode(kSecret, at);
  auto s = ResolveSessionForTrackerAuthLogin(Context(), tc, "", req, options);
  ASSERT_FALSE(s);
  EXPECT_TRUE(errors::Is(s.error(), ErrSubmitted2FARejected));
  EXPECT_EQ(s.error().Message(), "trackers: BTN submitted 2FA validation failed: trackers: BTN submitted 2FA rejected");
  EXPECT_EQ(store->saves, 0);
}

TEST_F(BTNSessionTest, BlankCookiesAreNotSaved) {
  site.Server().Handle("POST", "/login.php", [](const RecordedRequest&) {
    return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "session=; Path=/");
  });
  site.LoggedInPage("/index.php");
  store->saved["BTN"] = {cookie("keep", "me")};
  site.Server().Handle("GET", "/upload.php", [](const RecordedRequest& r) {
    return r.Header("Cookie").find("keep=me") != std::string::npos ? FakeResponse::Text(std::string(kLoginForm))
                                                                   : FakeResponse::Text(std::string(kUploadForm));
  });
  auto c = ensureBTNUploadSession(Context(), "", tc, options);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(),
            "trackers: BTN persist cookies after successful login: trackers: BTN login returned no usable cookies");
  EXPECT_EQ(store->saves, 0);
  EXPECT_EQ(store->saved["BTN"][0].value, "me");
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
