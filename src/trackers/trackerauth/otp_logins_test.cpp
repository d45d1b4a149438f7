// The one-time code of the three logins that make it from the account's OTP URI (BTN, PTP, MTV),
// each against a loopback site that takes only the code of the right step at a fixed time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/strings.h"
#include "testing/fake_tracker.h"
#include "trackers/impl/btn/session.h"
#include "trackers/impl/mtv/adapter.h"
#include "trackers/impl/ptp/env_test.h"
#include "trackers/impl/ptp/session.h"

namespace pomex::trackerauth {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeTOTPCode;
using pomex::testing::FakeTracker;
using pomex::testing::RecordedRequest;
using trackers::impl::commonhttp::CookieStore;
using trackers::impl::commonhttp::TOTPClock;
using Clock = std::chrono::system_clock;

// Every secret in the cases below derives from this text or shares its first eight characters,
// which lets one final check look for a leak in all the refusals.
constexpr std::string_view kSecret = "JBFHX9CSUMMI2IFV";
// At 1700000000 seconds the 30-second counter is 56666666 and the 60-second counter is 28333333,
// so a login that ignored the URI's period would make its code from the wrong counter.
const Clock::time_point kAt = Clock::time_point(std::chrono::seconds(1700000000));

// The upload address answers with this form when the session cookie is live, and with the password
// form below when it is not.
constexpr std::string_view kBTNUploadForm =
    "<html><form action=\"/upload.php\" method=\"post\"><input type=\"file\" name=\"file_input\"></form></html>";
constexpr std::string_view kBTNLoginForm =
    "<html><form action=\"login.php\" method=\"post\"><input type=\"password\" name=\"password\"></form></html>";
// The fake sends this both after the password post, which carries no code, and after a wrong code,
// so the login meets the same question either way.
constexpr std::string_view kBTNCodeForm = "<html><form action=\"login.php\"><input name='codenumber'></form></html>";
// Served in the front page's feed link, and only to a request whose cookies hold sid=live.
constexpr std::string_view kMTVAuthKey = "0123456789abcdef0123456789abcdef";

// The MTV fake uses this page for the password step and the code step with a different token in
// each, so the two steps can be told apart.
std::string mtvTokenPage(std::string_view token) {
  return "<form method=\"post\"><input type=\"hidden\" name=\"token\" value=\"" + std::string(token) + "\"></form>";
}

// One site: its fake (which takes only the code `want`), the login of its accounts screen, the
// request and field its code travels in, and how it words a code it cannot make.
struct Site {
  std::string id;
  // The code is taken by value because the handlers keep it after this call returns and compare it
  // with each later post.
  std::function<void(FakeTracker&, std::string want)> serve;
  // The clock and cookie store are passed in, so the code depends on the case's time and the saves
  // can be counted.
  std::function<Status(const config::TrackerConfig&, const TOTPClock&, std::shared_ptr<CookieStore>)> login;
  std::string codePath, codeField;
  std::string required;  // what wraps the failure to make a code
};

// Builds the three sites with their handlers unset, then fills in serve and login for each; the
// test runs the same cases over all of them.
std::vector<Site> sites() {
  Site btn{"BTN", nullptr, nullptr, "/login.php", "codenumber", "trackers: BTN 2FA required: "};
  btn.serve = [](FakeTracker& site, std::string want) {
    // One handler serves both posts: the password post has an empty codenumber and so differs from
    // the wanted code, which brings up the code form. Only the right code earns the redirect and
    // the session cookie.
    site.Server().Handle("POST", "/login.php", [want](const RecordedRequest& r) {
      if (r.FormValue("codenumber") != want) return FakeResponse::Text(std::string(kBTNCodeForm));
      return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "session=live; Path=/");
    });
    site.LoggedInPage("/index.php");
    site.SessionPage("/upload.php", "session", "live", std::string(kBTNUploadForm), std::string(kBTNLoginForm));
  };
  btn.login = [](const config::TrackerConfig& tc, const TOTPClock& clock, std::shared_ptr<CookieStore> store) {
    return trackers::impl::btn::ResolveSessionForTrackerAuthLogin(Context(), tc, "", {},
                                                                  {.clock = clock, .store = std::move(store)});
  };

  Site ptp{"PTP", nullptr, nullptr, "/ajax.php", "TfaCode", "trackers: PTP 2FA required: "};
  ptp.serve = [](FakeTracker& site, std::string want) {
    // Three answers share this address: no code asks for one, a wrong code fails, and the right
    // one gives the session cookie together with the token.
    site.Server().Handle("POST", "/ajax.php", [want](const RecordedRequest& r) {
      if (r.FormValue("TfaCode").empty()) return FakeResponse::JSON(R"({"Result":"TfaRequired"})");
      if (r.FormValue("TfaCode") != want) return FakeResponse::JSON(R"({"Result":"Failure"})");
      return FakeResponse::JSON(R"({"Result":"Ok","AntiCsrfToken":"tok"})").Header("Set-Cookie", "session=live; Path=/");
    });
    trackers::impl::ptp::testenv::tokenPage(site.Server());
  };
  ptp.login = [](const config::TrackerConfig& tc, const TOTPClock& clock, std::shared_ptr<CookieStore> store) {
    return trackers::impl::ptp::ResolveSessionForTrackerAuthLogin(Context(), tc, "", {},
                                                                  {.clock = clock, .store = std::move(store)});
  };

  Site mtv{"MTV", nullptr, nullptr, "/twofactor/login", "code", "trackers: MTV 2FA required but otp_uri invalid: "};
  mtv.serve = [](FakeTracker& site, std::string want) {
    // The front page doubles as the session check: without the live cookie it redirects to the
    // login, with it the page shows the key.
    site.Server().Handle("GET", "/index.php", [](const RecordedRequest& r) {
      if (strings::Contains(r.Header("Cookie"), "sid=live"))
        return FakeResponse::Text("<a href=\"rss.php?authkey=" + std::string(kMTVAuthKey) + "\">rss</a>");
      return FakeResponse::Redirect("/login");
    });
    site.Server().Handle("GET", "/login",
                         [](const RecordedRequest&) { return FakeResponse::Text(mtvTokenPage("tok-abcdefghijklmnop")); });
    // Any password is accepted here but earns just a pending cookie; the live one comes from the
    // code step.
    site.Server().Handle("POST", "/login", [](const RecordedRequest&) {
      return FakeResponse::Redirect("/twofactor/login").Header("Set-Cookie", "pending=1; Path=/");
    });
    site.Server().Handle("GET", "/twofactor/login",
                         [](const RecordedRequest&) { return FakeResponse::Text(mtvTokenPage("2fa-token-abcdefghij")); });
    // A wrong code brings the token page back instead of an error status, so a refusal looks like
    // the same step being asked again.
    site.Server().Handle("POST", "/twofactor/login", [want](const RecordedRequest& r) {
      if (r.FormValue("code") != want) return FakeResponse::Text(mtvTokenPage("2fa-token-abcdefghij"));
      return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=live; Path=/");
    });
  };
  mtv.login = [](const config::TrackerConfig& tc, const TOTPClock& clock, std::shared_ptr<CookieStore> store) {
    return trackers::impl::mtv::ResolveSessionForTrackerAuthLogin(Context(), tc, "", {},
                                                                  {.clock = clock, .store = std::move(store)});
  };
  return {btn, ptp, mtv};
}

// The query is appended as it stands, so cases must write their own percent escapes, such as %20
// for a blank.
std::string uri(std::string_view tracker, std::string_view query) {
  return "otpauth://totp/" + std::string(tracker) + ":tester?" + std::string(query);
}

TEST(OTPLogins, EachLoginSendsTheCodeOfItsURIOrRefusesInItsOwnWords) {
  // The three cases of a step are only told apart when their codes differ at this time.
  ASSERT_NE(FakeTOTPCode(kSecret, kAt, 30), FakeTOTPCode(kSecret, kAt, 60));
  const std::string secret(kSecret);
  struct Case {
    std::string name;
    std::string query;  // "" with otpURI empty: no otp_uri at all
    Clock::time_point at = kAt;
    int64_t period = 30;  // the step of the code the site takes
    // The refusal after the site's own wrapping (empty: the login goes through); %s is the id.
    std::function<std::string(const Site&)> refusal;
  };
  // Builds a refusal from the wording BTN and PTP share and the one MTV uses. Each %s becomes the
  // site's id and the site's wrapping goes in front: for BTN, an absent URI gives "trackers: BTN
  // 2FA required: otp_uri not configured".
  auto words = [](std::string btnAndPTP, std::string mtv) {
    return [btnAndPTP, mtv](const Site& s) {
      std::string inner = s.id == "MTV" ? mtv : btnAndPTP;
      for (size_t at = inner.find("%s"); at != std::string::npos; at = inner.find("%s")) inner.replace(at, 2, s.id);
      return s.required + inner;
    };
  };
  // The position is a zero-based offset into the decoded secret. In JBSWY3DPEE====== the first
  // padding sign is byte 10, in JBSWY3DPEHPK3PX1 the digit 1 is byte 15, and the inner blank
  // follows eight characters.
  const auto decode = [&](int at) {
    return words("trackers: %s decode otp secret: illegal base32 data at input byte " + std::to_string(at),
                 "trackers: %s decode otp secret: illegal base32 data at input byte " + std::to_string(at));
  };
  const Case cases[] = {
      {"period absent", "secret=" + secret + "&issuer=site", kAt, 30, nullptr},
      {"period 30", "secret=" + secret + "&period=30", kAt, 30, nullptr},
      {"period 60", "secret=" + secret + "&period=60", kAt, 60, nullptr},
      {"lower case and blanks around", "secret=%20" + strings::ToLower(secret) + "%20&period=60", kAt, 60, nullptr},
      {"padded secret", "secret=JBSWY3DPEE======", kAt, 30, decode(10)},
      {"bad character", "secret=JBRUF4RFHVWA9RB8", kAt, 30, decode(15)},
      {"inner blank", "secret=JBSWY3DP%20EHPK3PXP", kAt, 30, decode(8)},
      {"empty otp_uri", "", kAt, 30, words("otp_uri not configured", "empty otp_uri")},
      {"no secret", "issuer=site&period=30", kAt, 30, words("otp_uri missing secret", "missing secret query parameter")},
      {"before the epoch", "secret=" + secret, Clock::time_point(std::chrono::seconds(-60)), 30,
       words("totp counter before unix epoch", "totp counter before unix epoch")},
      // The MTV login checks the counter before the secret.
      {"padded, before the epoch", "secret=JBSWY3DPEE======", Clock::time_point(std::chrono::seconds(-60)), 30,
       words("trackers: %s decode otp secret: illegal base32 data at input byte 10", "totp counter before unix epoch")},
  };
  for (const Site& site : sites()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(site.id + ": " + c.name);
      FakeTracker fake;
      // Worked out even for cases that end in a refusal; there no code should reach the site, so
      // the value goes unused.
      const std::string want = FakeTOTPCode(kSecret, c.at, c.period);
      site.serve(fake, want);
      config::TrackerConfig tc;
      tc.URL = fake.BaseURL() + "/";
      tc.Username = "tester";
      tc.Password = "hunter2";
      tc.AnnounceURL = "https://please.passthepopcorn.me/PASSKEY/announce";
      // Blanks are put around every URI, so a login has to trim before parsing. The empty query
      // leaves blanks alone, which must count as no URI at all.
      tc.OTPURI = c.query.empty() ? "  " : "  " + uri(site.id, c.query) + " ";
      auto store = std::make_shared<trackers::impl::ptp::testenv::MemoryCookieStore>();
      const Clock::time_point at = c.at;
      Status st = site.login(tc, [at] { return at; }, store);
      std::vector<std::string> sent;
      // BTN and PTP post the password to the same path as the code, so posts with an empty code
      // field are left out; what remains is the codes really sent.
      for (const RecordedRequest& r : fake.Requests()) {
        if (r.method == "POST" && r.path == site.codePath && !r.FormValue(site.codeField).empty())
          sent.push_back(r.FormValue(site.codeField));
      }
      if (!c.refusal) {
        ASSERT_TRUE(st) << st.error().Message();
        // Comparing the whole list also catches a code sent twice, not just a wrong one.
        EXPECT_EQ(sent, std::vector<std::string>{want});
        EXPECT_EQ(store->saves, 1);
        continue;
      }
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.refusal(site));
      // The first code is read for the message only when this check fails, which is when the list
      // has one.
      EXPECT_TRUE(sent.empty()) << sent.front();
      EXPECT_EQ(store->saves, 0);
      // Upper-casing the message first means a lower-case copy of the secret would be caught too.
      EXPECT_FALSE(strings::Contains(strings::ToUpper(st.error().Message()), "JBSWY3DP")) << "the secret is never told";
    }
  }
}

}  // namespace
}  // namespace pomex::trackerauth
