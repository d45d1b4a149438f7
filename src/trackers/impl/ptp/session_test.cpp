// PTP's session against a loopback site: stored cookies, the JSON login with its one-time code,
// and the capped read of the upload page.
#include "trackers/impl/ptp/session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "authmaterial/authmaterial.h"
#include "cookies/older_file_for_test.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/temp_dir.h"

#include "base/strings.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/ptp/env_test.h"

namespace pomex::trackers::impl::ptp {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// Runs the session code against a local fake site, with cookies in memory and a fixed clock, so
// computed codes are repeatable. The settings are complete enough for a login, and a test removes
// or replaces the part it is about.
class PTPSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash here, the blanks around the user name and the plain HTTP announce address
    // below are all forms the session code has to tidy before use.
    tc.URL = site.BaseURL() + "/";
    tc.Username = " user ";
    tc.Password = "pass";
    tc.AnnounceURL = "http://please.passthepopcorn.me/PASSKEY/announce";
    options.store = store;
    options.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
    testenv::tokenPage(site.Server());
  }
  // The login answers TfaRequired without a code and Ok with want, else "Failure".
  void twoFactorLogin(std::string want, std::string okBody) {
    site.Server().Handle("POST", "/ajax.php", [this, want, okBody](const RecordedRequest& r) {
      logins.push_back(r);
      if (r.FormValue("TfaCode").empty()) return FakeResponse::JSON(R"({"Result":"TfaRequired"})");
      if (r.FormValue("TfaCode") != want) return FakeResponse::JSON(R"({"Result":"Failure"})");
      // Only the accepted post sets a cookie, so a cookie found in the store afterwards comes from
      // a completed login.
      return FakeResponse::JSON(okBody).Header("Set-Cookie", "session=live; Path=/");
    });
  }
  // The empty database path does no harm while options.store is set, since that store is used
  // instead.
  Result<Session> resolve(std::string code = "") {
    return resolveSessionLogin(ctx, "", siteBaseURL(tc), nullptr, tc, code, options);
  }

  Context ctx = Context::Background();
  pomex::testing::FakeTracker site;
  config::TrackerConfig tc;
  std::shared_ptr<testenv::MemoryCookieStore> store = std::make_shared<testenv::MemoryCookieStore>();
  SessionOptions options;
  std::vector<RecordedRequest> logins;
};

// The token comes from the upload page alone. No save and no request to /ajax.php show that the
// login was not started.
TEST_F(PTPSessionTest, StoredCookiesThatWorkNeedNoLogin) {
  store->stored["PTP"] = {{"session", "live"}};
  auto s = resolve();
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->token, testenv::kToken);
  EXPECT_EQ(store->saves, 0);
  for (const auto& r : site.Requests()) EXPECT_NE(r.path, "/ajax.php");
}

// A password of blanks counts as missing, so no login follows and the error is the one from the
// cookies. The single request is the upload page.
TEST_F(PTPSessionTest, LoggedOutCookiesWithoutPasswordFailWithoutLogin) {
  store->stored["PTP"] = {{"session", "dead"}};
  tc.Password = " ";
  auto s = resolve();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: PTP anti csrf token not found");
  EXPECT_EQ(site.Requests().size(), 1u);
}

// No code is given, so it is computed from otp_uri at the fixed clock, and the fake site expects
// the code for that same moment. The first post is answered with TfaRequired and the second
// carries the code. The token " fresh " must come back trimmed.
TEST_F(PTPSessionTest, TwoFactorLoginWithTOTPStoresTheCookies) {
  const std::string code = pomex::testing::FakeTOTPCode("JBFHX9CSUMMI2IFV", options.clock());
  tc.OTPURI = "otpauth://totp/PTP?secret=JBFHX9CSUMMI2IFV";
  twoFactorLogin(code, R"({"Result":"Ok","AntiCsrfToken":" fresh "})");
  auto s = resolve();
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->token, "fresh");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0].QueryValue("action"), "login");
  EXPECT_EQ(logins[0].FormValue("username"), "user");
  EXPECT_EQ(logins[0].FormValue("passkey"), "PASSKEY");
  EXPECT_EQ(logins[0].FormValue("keeplogged"), "1");
  EXPECT_EQ(logins[1].FormValue("TfaType"), "normal");
  EXPECT_EQ(logins[1].FormValue("password"), "pass") << "the second post keeps the four fields";
  EXPECT_EQ(store->stored["PTP"]["session"], "live");
}

// The handler accepts "654321" alone, so the first login shows that a given code is sent as it is
// although an otp_uri is configured.
TEST_F(PTPSessionTest, GivenCodeWinsAndARejectedCodeIsRecognisable) {
  tc.OTPURI = "otpauth://totp/PTP?secret=JBFHX9CSUMMI2IFV";
  twoFactorLogin("654321", R"({"Result":"Ok","AntiCsrfToken":"t"})");
  ASSERT_TRUE(resolve("654321"));
  // The first login stored a cookie, which the next resolve would try before any login; with the
  // store empty, the wrong code is really sent.
  store->stored.clear();
  auto bad = resolve("111111");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(errors::Is(bad.error(), ErrSubmitted2FARejected));
  EXPECT_TRUE(store->stored["PTP"].empty()) << "a failed login stores nothing";
}

// Takes one failure after another with the same fixture. None of them stores a cookie, so each
// resolve goes to the login again.
TEST_F(PTPSessionTest, LoginFailures) {
  twoFactorLogin("x", "{}");
  auto s = resolve();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: PTP 2FA required: otp_uri not configured");

  // An "Ok" without a token is refused before the cookies are looked at, hence no save.
  site.Server().Respond("POST", "/ajax.php", FakeResponse::JSON(R"({"Result":"Ok"})"));
  s = resolve();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: PTP login missing anti csrf token");
  EXPECT_EQ(store->saves, 0);

  // The body decides here, not the status: HTML is no JSON, so the error is one of decoding.
  site.Server().Respond("POST", "/ajax.php", FakeResponse::Text("<html>down</html>", 502));
  s = resolve();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("trackers: PTP login decode: ")) << s.error().Message();

  // The number is read as the text "1", which is neither "TfaRequired" nor "Ok". It therefore
  // counts as a failed login and not as a malformed reply.
  site.Server().Respond("POST", "/ajax.php", FakeResponse::JSON(R"({"Result":1})"));
  s = resolve();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: PTP login failed");

  // Caught before anything is sent, so the reply set above plays no part.
  tc.Username = "";
  s = resolve();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: PTP requires username, password, and announce_url");
}

// Blanks after the object keep it valid JSON, so the two replies differ in length alone: exactly
// kMaxLoginResponseBytes is accepted, one byte more is refused.
TEST_F(PTPSessionTest, LoginReplyReadIsCapped) {
  const std::string ok = R"({"Result":"Ok","AntiCsrfToken":"t"})";
  const auto padded = [&](size_t size) { return ok + std::string(size - ok.size(), ' '); };
  site.Server().Respond("POST", "/ajax.php",
                        FakeResponse::JSON(padded(commonhttp::kMaxLoginResponseBytes)).Header("Set-Cookie", "s=1"));
  ASSERT_TRUE(resolve());
  // Drops the cookie just stored, so that the second resolve goes straight to the login.
  store->stored.clear();
  site.Server().Respond("POST", "/ajax.php", FakeResponse::JSON(padded(commonhttp::kMaxLoginResponseBytes + 1)));
  auto s = resolve();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: PTP login decode: reply too large");
}

// The path has one segment, so the passkey check fails. It comes ahead of the first post, and with
// no stored cookies the upload page is not asked either.
TEST_F(PTPSessionTest, PasskeyNeedsTwoSegmentsAndNoRequestIsMade) {
  tc.AnnounceURL = "https://please.passthepopcorn.me/announce";
  auto s = resolve();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: PTP failed to extract passkey from announce_url");
  EXPECT_TRUE(site.Requests().empty());
  EXPECT_EQ(normalizedAnnounceURL(" http://please.passthepopcorn.me/k/announce "),
            "https://please.passthepopcorn.me/k/announce");
  // Another tracker's host keeps its plain HTTP address.
  EXPECT_EQ(normalizedAnnounceURL("http://other.example/k/announce"), "http://other.example/k/announce");
}

TEST_F(PTPSessionTest, UploadPageReadIsCapped) {
  store->stored["PTP"] = {{"session", "live"}};
  const std::string head = testenv::kUploadPage;
  // A token page exactly at the cap is read; one byte more is refused rather than read on.
  site.Server().Respond("GET", "/upload.php",
                        FakeResponse::Text(head + std::string(kUploadPageReadLimit - head.size(), ' ')));
  // Succeeds on the stored cookie, so the page at the limit was read and its token found.
  ASSERT_TRUE(resolve());
  site.Server().Respond("GET", "/upload.php",
                        FakeResponse::Text(head + std::string(kUploadPageReadLimit - head.size() + 1, ' ')));
  // Without a password there is no login to fall back on, so the upload page's own error is what
  // comes back.
  tc.Password = "";
  auto s = resolve();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("trackers: PTP read upload page: ")) << s.error().Message();
}

// The inputs are JSON text. In the quoted one the blanks are inside the string and are still
// trimmed, 12.9 loses its fraction, and true is printed as it stands.
TEST_F(PTPSessionTest, JSONValuesAsText) {
  EXPECT_EQ(stringFromAny(""), "");
  EXPECT_EQ(stringFromAny("null"), "");
  EXPECT_EQ(stringFromAny("\" 12 \""), "12");
  EXPECT_EQ(stringFromAny("12"), "12");
  EXPECT_EQ(stringFromAny("12.9"), "12");
  EXPECT_EQ(stringFromAny("true"), "true");
}

// An older cookie file exported from a browser holds other sites' cookies beside the site's
// own: the site is sent its own alone.
TEST_F(PTPSessionTest, AnOlderFileSendsTheSiteItsOwnCookiesOnly) {
  pomex::testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  ASSERT_TRUE(cookies::WriteMixedCookieFile(db, "PTP", "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tlive\n"));
  // With no store in the options, storeFor builds the database's store for this path, so the
  // cookies come from what was written for db above.
  options.store = nullptr;
  auto s = resolveSessionLogin(ctx, db, siteBaseURL(tc), nullptr, tc, "", options);
  ASSERT_TRUE(s) << s.error().Message();
  auto requests = site.Requests();
  ASSERT_FALSE(requests.empty());
  // The whole header is compared, so a second cookie beside the site's own would fail the test.
  for (const RecordedRequest& r : requests) EXPECT_EQ(r.Header("Cookie"), "session=live") << r.method << " " << r.path;
}

TEST_F(PTPSessionTest, AccountResolverUsesTheConfiguredSite) {
  store->stored["PTP"] = {{"session", "live"}};
  // The request carries no code; the stored cookie is enough to reach the token.
  EXPECT_TRUE(ResolveSessionForTrackerAuthLogin(ctx, tc, "", {}, options));
  // An empty address falls back to the public one. Just the string is compared, so nothing is sent
  // there.
  tc.URL = "";
  EXPECT_EQ(siteBaseURL(tc), "https://passthepopcorn.me");
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp

namespace pomex::trackers::impl::ptp {
namespace {

// The login's cookies land in the program's cookie store, sealed.
TEST(PTPSealedSessionTest, TwoFactorLoginStoresSealedCookies) {
  pomex::testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  Context ctx = Context::Background();
  auto repo = db::OpenContext(ctx, db);
  // Migrated and closed before the login, so the session code opens a ready database by its path.
  ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx) && (*repo)->Close());
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
  pomex::testing::FakeTracker site;
  site.Server().Handle("POST", "/ajax.php", [](const RecordedRequest& r) {
    // A post without the code is told TfaRequired, which brings on the second post with "246810".
    if (r.FormValue("TfaCode") != "246810") return FakeResponse::JSON(R"({"Result":"TfaRequired"})");
    return FakeResponse::JSON(R"({"Result":"Ok","AntiCsrfToken":"t"})")
        .Header("Set-Cookie", "session=sealed-cookie-value-42; Path=/");
  });
  config::TrackerConfig tc;
  tc.URL = site.BaseURL();
  tc.Username = "u";
  tc.Password = "p";
  tc.AnnounceURL = "https://please.passthepopcorn.me/KEY/announce";
  // No options are passed, so the cookies go to the database's store instead of one in memory.
  auto s = resolveSessionLogin(ctx, db, siteBaseURL(tc), nullptr, tc, "246810");
  ASSERT_TRUE(s) << s.error().Message();
  // Read back through the cookie store first: this proves the value was saved, without which its
  // absence from the raw bytes below would prove nothing.
  auto stored = cookies::LoadTrackerCookieMap(&ctx, db, "PTP");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("session"), "sealed-cookie-value-42");
  std::ifstream in(db, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // SQLite may still hold recent writes in the write-ahead log, so that file is searched together
  // with the database. If there is none, the stream gives no bytes and the search covers the
  // database alone.
  std::ifstream wal(db + "-wal", std::ios::binary);
  raw.append((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw.find("sealed-cookie-value-42"), std::string::npos);
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp
