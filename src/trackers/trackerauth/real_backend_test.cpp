#include "trackers/trackerauth/real_backend.h"
#include "trackers/impl/commonhttp/sites.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "cookies/store.h"
#include "db/dataroot.h"
#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "trackers/trackerauth/auth_env_test.h"
#include "trackers/trackerauth/errors.h"
#include "trackers/trackerauth/state_store.h"

namespace pomex::trackerauth {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

class BackendTest : public AuthEnvTest {
 public:
  std::shared_ptr<Service> svc() { return NewService(cfg, nullptr); }
  api::TrackerAuthStatus Must(const pomex::Result<api::TrackerAuthStatus>& r) {
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    return r ? *r : api::TrackerAuthStatus{};
  }
  FakeServer server;
};

TEST_F(BackendTest, OfflineStatuses) {
  struct Case {
    const char* name;
    std::function<void(BackendTest&)> setup;
    std::string tracker;
    bool login = true;
    std::string state;
    std::string message;
  };
  const Case cases[] = {
      {"settings-only url", [](BackendTest& t) { t.Tracker("NEWT").URL = "https://n.example"; }, "newt", true,
       "not_configured", "no tracker-specific auth handling"},
      {"settings-only api key", [](BackendTest& t) { t.Tracker("NEWT").APIKey = "k"; }, "NEWT", true, "configured",
       "required config auth material is present"},
      {"settings-only credentials",
       [](BackendTest& t) { t.Tracker("NEWT").Username = "u", t.Tracker("NEWT").Password = "p"; }, "NEWT", true,
       "configured", "required config auth material is present"},
      {"MTV api key and cookies",
       [](BackendTest& t) {
         t.Tracker("MTV").APIKey = "k";
         ASSERT_TRUE(cookies::SaveTrackerCookieMap(&t.ctx, t.db, "MTV", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
       },
       "MTV", true, "configured", "required config auth material is present; 3 stored cookie(s)"},
      {"MTV api key only", [](BackendTest& t) { t.Tracker("MTV").APIKey = "k"; }, "MTV", true, "login_required",
       "API key covers Torznab/search; imported cookies or login credentials required for upload auth"},
      {"BTN cookies without a token",
       [](BackendTest& t) {
         ASSERT_TRUE(cookies::SaveTrackerCookieMap(&t.ctx, t.db, "BTN", {{"a", "1"}}));
       },
       "BTN", true, "login_required",
       "API key is required for torrent resolution; imported cookies or login credentials cover upload auth"},
      {"BTN token only", [](BackendTest& t) { t.cfg.Metadata.BTNAPI = "tok"; }, "BTN", true, "login_required",
       "API key covers torrent resolution; imported cookies or login credentials required for upload auth"},
      {"BTN token, no material", [](BackendTest& t) { t.cfg.Metadata.BTNAPI = "tok"; }, "BTN", false,
       "encrypted_storage_unavailable",
       "encrypted cookie storage unavailable; create web-auth.json before importing cookies"},
      {"HDB passkey and user without cookies",
       [](BackendTest& t) { t.Tracker("HDB").Passkey = "p", t.Tracker("HDB").Username = "u"; }, "HDB", true,
       "login_required", "login credentials or imported cookies required"},
      {"PTP without announce", [](BackendTest& t) { t.Tracker("PTP").Username = "u", t.Tracker("PTP").Password = "p"; },
       "PTP", true, "login_required", "login credentials or imported cookies required"},
      {"THR credentials", [](BackendTest& t) { t.Tracker("THR").Username = "u", t.Tracker("THR").Password = "p"; },
       "thr", true, "configured", "required config auth material is present"},
      {"AZ without material", [](BackendTest&) {}, "AZ", false, "encrypted_storage_unavailable",
       "encrypted cookie storage unavailable; create web-auth.json before importing cookies"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case on a data root of its own.
    BackendTest& t = *this;
    t.db = dir.Join(Sprintf("case%d/db.sqlite", ++n)).string();
    std::filesystem::create_directories(std::filesystem::path(t.db).parent_path());
    ASSERT_NO_FATAL_FAILURE(AuthEnvTest::SetUp());
    t.cfg = config::Config{};
    t.cfg.MainSettings.DBPath = t.db;
    if (c.login) {
      ASSERT_NO_FATAL_FAILURE(Login());
    }
    c.setup(t);
    auto st = Must(svc()->Status(ctx, " " + c.tracker + " "));
    EXPECT_EQ(st.State, c.state) << c.name;
    EXPECT_EQ(st.Message, c.message) << c.name;
    EXPECT_EQ(st.EncryptedStorage, c.login) << c.name;
    // Nothing was checked against a site: no check time is made up.
    EXPECT_EQ(st.LastCheckedAt, LastRemoteCheck(st.TrackerID)) << c.name;
  }
}

TEST_F(BackendTest, IDsAndCapabilities) {
  ASSERT_NO_FATAL_FAILURE(Login());
  EXPECT_EQ(svc()->Status(ctx, " ").error().Message(), "tracker auth: tracker id is required");
  EXPECT_EQ(svc()->Status(ctx, "nope").error().Message(), "tracker auth: unknown tracker NOPE");
  Tracker("NEWT").Username = "u";
  auto got = svc()->Capabilities(ctx);
  ASSERT_TRUE(got) << got.error().Message();
  auto caps = *got;
  ASSERT_EQ(caps.size(), 21u);
  std::map<std::string, api::TrackerAuthCapability> byID;
  for (auto& c : caps) byID[c.TrackerID] = c;
  EXPECT_TRUE(byID["PTP"].SupportsManual2FA);
  EXPECT_TRUE(byID["AR"].SupportsLogin);
  EXPECT_EQ(byID["NEWT"].AuthKind, "credential_login");
  EXPECT_FALSE(byID["NEWT"].SupportsLogin);
  EXPECT_FALSE(IsManagedCapability(byID["NEWT"]));
  EXPECT_EQ(byID["BTN"].Notes,
            std::vector<std::string>{"API key is required for torrent resolution; cookies/login cover upload auth."});
  Tracker("ptp");
  Tracker("PTP");
  EXPECT_EQ(svc()->Capabilities(ctx).error().Message().rfind("tracker auth: duplicate tracker config id ", 0), 0u);
}

TEST_F(BackendTest, ImportCookiesSealedAndReplaced) {
  ASSERT_NO_FATAL_FAILURE(Login());
  const std::string value = "Kx7ImportedSessionValue";
  const std::string ffHost = trackers::impl::commonhttp::CookieHost("FF", "");
  ASSERT_FALSE(ffHost.empty());
  auto st = Must(svc()->ImportCookies(ctx, "ff", "cookies.txt", "." + ffHost + "\tTRUE\t/\tTRUE\t0\tsid\t" + value + "\n"));
  EXPECT_EQ(st.State, "has_cookies");
  EXPECT_EQ(st.Message, "cookies imported");
  EXPECT_EQ(st.CookieCount, 1);
  EXPECT_EQ(RawDatabase().find(value), std::string::npos);
  // The content paste of JSON replaces the set.
  st = Must(svc()->ImportCookies(ctx, "FF", "", R"([{"name":"a","value":"1"},{"name":"b","value":"2"}])"));
  EXPECT_EQ(st.CookieCount, 2);
  EXPECT_EQ(*cookies::LoadTrackerCookieMap(&ctx, db, "FF"), (cookies::CookieMap{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(svc()->ImportCookies(ctx, "THR", "", "{\"a\":\"1\"}").error().Message(),
            "tracker auth: THR does not support cookie import");
  // BTN without a token keeps its warning.
  st = Must(svc()->ImportCookies(ctx, "BTN", "", "{\"a\":\"1\"}"));
  EXPECT_EQ(st.State, "login_required");
  EXPECT_EQ(st.CookieCount, 1);
}

// A browser's export pasted for a tracker holds other sites' cookies: only those of the site the
// tracker is reached at are stored for it (so only they are ever sent there), and the status
// names the sites left out; an export with none of the site's is refused, storing nothing.
TEST_F(BackendTest, ImportedCookiesAreKeptOnlyForTheTrackersSite) {
  ASSERT_NO_FATAL_FAILURE(Login());
  Tracker("HDB").URL = server.BaseURL();  // reached on loopback: its cookies are 127.0.0.1's
  const std::string exported = "# Netscape HTTP Cookie File\n"
                               "127.0.0.1\tFALSE\t/\tFALSE\t0\tuid\t7\n"
                               "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tpass\tzqhdbpass\n"
                               "127.0.0.1\tFALSE\t/\tFALSE\t0\thash\th1\n"
                               ".passthepopcorn.me\tTRUE\t/\tTRUE\t0\tsession\tzqptpsession\n"
                               ".unrelated.example\tTRUE\t/\tFALSE\t0\t_ga\tzqelse\n";
  auto st = Must(svc()->ImportCookies(ctx, "HDB", "cookies.txt", exported));
  EXPECT_EQ(st.CookieCount, 3);
  EXPECT_EQ(st.CookiesLeftOut, (std::vector<std::string>{"passthepopcorn.me", "unrelated.example"}));
  EXPECT_EQ(*cookies::LoadTrackerCookieMap(&ctx, db, "HDB"),
            (cookies::CookieMap{{"hash", "h1"}, {"pass", "zqhdbpass"}, {"uid", "7"}}));
  // A JSON list naming domains is read by the same rule.
  st = Must(svc()->ImportCookies(
      ctx, "HDB", "",
      R"([{"name":"uid","value":"8","domain":"127.0.0.1"},{"name":"session","value":"zq","domain":".passthepopcorn.me"}])"));
  EXPECT_EQ(st.CookieCount, 1);
  EXPECT_EQ(st.CookiesLeftOut, std::vector<std::string>{"passthepopcorn.me"});
  // Nothing of the site: refused, the stored set kept.
  auto refused = svc()->ImportCookies(ctx, "HDB", "", ".passthepopcorn.me\tTRUE\t/\tTRUE\t0\tsession\tzqptp\n");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(),
            "tracker auth: cookie content has no cookies of 127.0.0.1: it holds those of passthepopcorn.me");
  EXPECT_EQ(*cookies::LoadTrackerCookieMap(&ctx, db, "HDB"), (cookies::CookieMap{{"uid", "8"}}));
}

TEST_F(BackendTest, ImportedCookiesSurviveTheUsersFirstLogin) {
  // The program's own material seals the first import; the user's login replaces it.
  ASSERT_TRUE(authmaterial::EnsureGeneratedMaterial(db));
  const std::string value = "Pq4SealedAcrossMaterial";
  ASSERT_TRUE(svc()->ImportCookies(ctx, "AZ", "", "{\"sid\":\"" + value + "\"}"));
  ASSERT_TRUE(SaveAuthState(&ctx, db, "AR", "auth_key", "kept"));
  ASSERT_NO_FATAL_FAILURE(Login());
  auto st = Must(svc()->Status(ctx, "AZ"));
  EXPECT_EQ(st.State, "has_cookies");
  EXPECT_EQ(st.CookieCount, 1);
  EXPECT_EQ(cookies::LoadTrackerCookieMap(&ctx, db, "AZ")->at("sid"), value);
  EXPECT_EQ(*LoadAuthState(&ctx, db, "AR", "auth_key"), "kept");
  EXPECT_EQ(RawDatabase().find(value), std::string::npos);
}

TEST_F(BackendTest, AnOlderFileCountsOnlyTheSitesOwnCookies) {
  ASSERT_NO_FATAL_FAILURE(Login());
  Tracker("FF").URL = "https://www.ff.example/";
  auto file = db::FileInSubdir(db, "cookies", "FF.txt");
  ASSERT_TRUE(file);
  const std::string other = ".other.example\tTRUE\t/\tFALSE\t0\tsid\tx\n";
  const struct {
    std::string lines;
    std::string state;
    int64_t count;
  } cases[] = {
      {other, "login_required", 0},
      {other + ".ff.example\tTRUE\t/\tFALSE\t0\tuid\t7\n" + "www.ff.example\tFALSE\t/\tFALSE\t0\tpass\t8\n",
       "has_cookies", 2},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files::WriteFile(*file, c.lines, 0600));
    auto st = Must(svc()->Status(ctx, "FF"));
    EXPECT_EQ(st.State, c.state) << c.lines;
    EXPECT_EQ(st.CookieCount, c.count) << c.lines;
  }
}

TEST_F(BackendTest, ImportWithoutMaterialStoresNothing) {
  auto r = svc()->ImportCookies(ctx, "FF", "", "{\"sid\":\"v\"}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), cookies::ErrAuthHelperUnavailable)) << r.error().Message();
  EXPECT_EQ(r.error().Message().rfind("tracker auth: import FF cookies: ", 0), 0u);
}

TEST_F(BackendTest, ValidateAgainstTheSite) {
  ASSERT_NO_FATAL_FAILURE(Login());
  Tracker("FF").URL = server.BaseURL();
  server.Handle("GET", "/upload.php", [](const RecordedRequest& r) {
    if (strings::Contains(r.Header("Cookie"), "sid=ok")) return FakeResponse::Text("friends.php");
    return FakeResponse::Redirect("/login.php");
  });
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "FF", {{"sid", "ok"}}));
  auto st = Must(svc()->Validate(ctx, "ff"));
  EXPECT_EQ(st.State, "configured");
  EXPECT_EQ(st.Message, "remote auth check succeeded");
  EXPECT_FALSE(st.LastCheckedAt.empty());
  // The offline status now shows that real check.
  EXPECT_EQ(Must(svc()->Status(ctx, "FF")).LastCheckedAt, st.LastCheckedAt);

  // Dead cookies without credentials: gone, and the user is asked to log in.
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "FF", {{"sid", "dead"}}));
  st = Must(svc()->Validate(ctx, "FF"));
  EXPECT_EQ(st.State, "login_required");
  EXPECT_EQ(st.CookieCount, 0);
  EXPECT_TRUE(errors::Is(cookies::LoadTrackerCookieMap(&ctx, db, "FF").error(), cookies::ErrTrackerCookiesNotFound));

  // Unreachable site: cookies kept, transient failure told in the status.
  server.Stop();
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "FF", {{"sid", "ok"}}));
  st = Must(svc()->Validate(ctx, "FF"));
  EXPECT_EQ(st.Message, "remote auth test failed");
  EXPECT_EQ(st.CookieCount, 1);
  EXPECT_NE(st.LastError.find("/[REDACTED]"), std::string::npos) << st.LastError;

  // Trackers without an adapter are not contacted.
  EXPECT_EQ(Must(svc()->Validate(ctx, "AZ")).Message, "remote auth validation is not supported for this tracker");
}

TEST_F(BackendTest, HDBExpiredSessionDeletesItsCookies) {
  ASSERT_NO_FATAL_FAILURE(Login());
  Tracker("HDB").URL = server.BaseURL();
  Tracker("HDB").Username = "u";
  Tracker("HDB").Passkey = "pk";
  server.Respond("GET", "/upload/upload", FakeResponse::Redirect("/login.php"));
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "HDB", {{"uid", "1"}}));
  auto st = Must(svc()->Validate(ctx, "HDB"));
  EXPECT_EQ(st.State, "login_required");
  EXPECT_EQ(st.Message, "stored session expired or invalid; log in again or import fresh cookies");
  EXPECT_NE(st.LastError.find("stored session expired"), std::string::npos) << st.LastError;
  EXPECT_TRUE(errors::Is(cookies::LoadTrackerCookieMap(&ctx, db, "HDB").error(), cookies::ErrTrackerCookiesNotFound));
}

TEST_F(BackendTest, LoginWithAManualTwoFactorChallenge) {
  ASSERT_NO_FATAL_FAILURE(Login());
  // A login that asks for a typed code, standing where the PTP adapter registers its own.
  server.Handle("POST", "/ajax.php", [](const RecordedRequest& r) {
    if (r.FormValue("code").empty()) return FakeResponse::JSON(R"({"result":"TfaRequired"})");
    if (r.FormValue("code") != "246810") return FakeResponse::JSON(R"({"result":"TfaFailed"})");
    return FakeResponse::JSON(R"({"result":"Ok"})");
  });
  const std::string base = server.BaseURL();
  RegisterSessionResolver("PTP",
                          [base](const Context& c, const config::TrackerConfig&, const std::string&,
                                 const api::TrackerAuthLoginRequest& login) -> pomex::Status {
                            httpclient::Client client;
                            httpclient::FormBody form;
                            form.Add("code", login.Code);
                            auto resp = client.Do(c, httpclient::Request::Post(base + "/ajax.php", form));
                            if (!resp) return Unexpected(resp.error());
                            if (strings::Contains(resp->body, "TfaRequired")) {
                              return Unexpected(Errorf("trackers: PTP 2FA required: %w", errors::New("code needed")));
                            }
                            if (strings::Contains(resp->body, "TfaFailed")) {
                              return Unexpected(Errorf("trackers: PTP login: %w", NewSubmitted2FARejected("PTP")));
                            }
                            return OkStatus();
                          });
  Tracker("PTP").Username = "u";
  Tracker("PTP").Password = "p";
  Tracker("PTP").AnnounceURL = "https://a.example/x/announce";

  auto st = Must(svc()->Login(ctx, "PTP", {}));
  EXPECT_EQ(st.State, "login_required");
  ASSERT_TRUE(st.Needs2FA);
  EXPECT_EQ(st.Message, "2FA required");
  ASSERT_EQ(st.ChallengeID.size(), 32u);
  const std::string id = st.ChallengeID;

  auto rejected = Must(svc()->Submit2FA(ctx, id, "000000"));
  EXPECT_TRUE(rejected.Needs2FA);
  EXPECT_EQ(rejected.ChallengeID, id);
  EXPECT_EQ(rejected.Message, "2FA code rejected; enter a new 2FA code");

  auto done = Must(svc()->Submit2FA(ctx, id, "246810"));
  EXPECT_EQ(done.State, "configured");
  EXPECT_EQ(done.Message, "2FA auth completed");
  EXPECT_FALSE(done.Needs2FA);
  EXPECT_EQ(svc()->Submit2FA(ctx, id, "246810").error(), ErrNoActiveChallenge);

  // A change of the tracker's settings makes a pending challenge stale.
  auto again = Must(svc()->Login(ctx, "PTP", {}));
  Tracker("PTP").Password = "changed";
  EXPECT_EQ(svc()->Submit2FA(ctx, again.ChallengeID, "246810").error(), ErrStaleChallenge);

  // Five minutes after it was opened a challenge is gone.
  Tracker("PTP").Password = "p";
  auto late = Must(svc()->Login(ctx, "PTP", {}));
  const auto opened = std::chrono::system_clock::now();
  SharedChallenges().SetClock([opened] { return opened + kChallengeTTL; });
  EXPECT_EQ(svc()->Submit2FA(ctx, late.ChallengeID, "246810").error(), ErrNoActiveChallenge);
  SharedChallenges().SetClock(nullptr);
  RegisterSessionResolver("PTP", nullptr);
}

TEST_F(BackendTest, ValidateManyFailsAsAWholeOnAnUnknownID) {
  ASSERT_NO_FATAL_FAILURE(Login());
  auto r = svc()->ValidateMany(ctx, {"AZ", " nope ", "TL"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "tracker auth: validate NOPE: tracker auth: unknown tracker NOPE");
  auto ok = svc()->ValidateMany(ctx, {"AZ", "TL", "AZ"});
  ASSERT_TRUE(ok) << ok.error().Message();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[1].TrackerID, "TL");
}

TEST_F(BackendTest, CredentialLoginsAgainstTheSites) {
  ASSERT_NO_FATAL_FAILURE(Login());
  // One loopback site answering as AR, FF, FL and THR do once the form was sent right.
  server.Handle("POST", "/login.php", [](const RecordedRequest& r) {
    if (r.FormValue("password") != "pw") return FakeResponse::Text("Forgot your password?");
    return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=ar; Path=/");
  });
  server.Handle("GET", "/index.php", [](const RecordedRequest& r) {
    if (strings::Contains(r.Header("Cookie"), "sid=ar")) return FakeResponse::Text("<a href='logout.php?auth=k'>x</a>");
    if (strings::Contains(r.Header("Cookie"), "sid=fl")) return FakeResponse::Text("logout");
    if (r.QueryValue("thr") == "1") return FakeResponse::Text("<a href='/logout.php'>out</a>");
    return FakeResponse::Redirect("/login.php");
  });
  server.Respond("GET", "/login.php", FakeResponse::Text(R"(<input name="validator" value="v1">)"));
  server.Handle("POST", "/takelogin.php", [](const RecordedRequest& r) {
    if (r.FormValue("password") != "pw") return FakeResponse::Text("bad", 200);
    if (!r.FormValue("validator").empty())
      return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=fl; Path=/");
    if (!r.FormValue("returnto").empty())
      return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=ff; Path=/");
    return FakeResponse::Redirect("/index.php?thr=1");  // THR
  });
  server.Handle("GET", "/upload.php", [](const RecordedRequest& r) {
    if (strings::Contains(r.Header("Cookie"), "sid=ff")) return FakeResponse::Text("friends.php");
    return FakeResponse::Redirect("/login.php");
  });
  for (const char* id : {"AR", "FF", "FL", "THR"}) {
    Tracker(id).URL = server.BaseURL();
    Tracker(id).Username = "user";
    Tracker(id).Password = "pw";
    auto st = Must(svc()->Login(ctx, id, {}));
    EXPECT_EQ(st.State, "configured") << id << ": " << st.LastError;
    EXPECT_EQ(st.Message, "remote login/auth check succeeded") << id;
    EXPECT_FALSE(st.LastCheckedAt.empty()) << id;
    if (std::string(id) != "THR") {
      EXPECT_EQ(Must(svc()->Status(ctx, id)).CookieCount, 1) << id;
      // The cookie the site set is sealed in the database files.
      EXPECT_EQ(RawDatabase().find("sid="), std::string::npos) << id;
    }
    // The stored session would still answer: without it, the wrong password is refused.
    ASSERT_TRUE(cookies::DeleteTrackerCookies(&ctx, db, id));
    Tracker(id).Password = "wrong";
    auto refused = Must(svc()->Login(ctx, id, {}));
    EXPECT_NE(refused.State, "configured") << id;
    EXPECT_FALSE(refused.LastError.empty()) << id;
    EXPECT_EQ(refused.LastError.find("pw"), std::string::npos) << id;
  }
}

TEST_F(BackendTest, LaterAdaptersAnswerNotImplemented) {
  ASSERT_NO_FATAL_FAILURE(Login());
  Tracker("MTV").Username = "u";
  Tracker("MTV").Password = "p";
  Tracker("MTV").APIKey = "k";
  auto st = Must(svc()->Validate(ctx, "MTV"));
  EXPECT_EQ(st.Message, "remote auth validation is not supported");
  EXPECT_NE(st.LastError.find("not implemented"), std::string::npos) << st.LastError;
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(BackendTest, DeleteARRemovesKeyFileAndCookies) {
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveAuthState(&ctx, db, "AR", "auth_key", "k1"));
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "AR", {{"sid", "1"}}));
  auto legacy = db::FileInSubdir(db, "cookies", "AR_auth.txt");
  ASSERT_TRUE(legacy);
  ASSERT_TRUE(files::WriteFile(*legacy, "old-key", 0600));
  int cleaned = 0;
  BackendOptions opts;
  opts.afterDeleteCleanup = [&] { ++cleaned; };
  auto s = NewServiceWithBackend(cfg, nullptr, NewBackend(cfg, nullptr, opts));
  auto st = Must(s->Delete(ctx, "ar"));
  EXPECT_EQ(st.Message, "stored auth deleted");
  EXPECT_EQ(st.CookieCount, 0);
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(LoadAuthState(&ctx, db, "AR", "auth_key").error(), ErrAuthStateNotFound);
  EXPECT_FALSE(std::filesystem::exists(*legacy));
  EXPECT_TRUE(errors::Is(cookies::LoadTrackerCookieMap(&ctx, db, "AR").error(), cookies::ErrTrackerCookiesNotFound));
}

TEST_F(BackendTest, DeleteARPutsBackWhatAFailedCookieStepTook) {
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveAuthState(&ctx, db, "AR", "auth_key", "k1"));
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "AR", {{"sid", "1"}}));
  auto legacy = db::FileInSubdir(db, "cookies", "AR_auth.txt");
  ASSERT_TRUE(files::WriteFile(*legacy, "old-key", 0600));
  // An older cookie file that cannot be removed: a folder in its place, holding a file.
  auto blocker = db::FileInSubdir(db, "cookies", "AR.txt");
  std::filesystem::create_directories(*blocker);
  ASSERT_TRUE(files::WriteFile(*blocker + "/x", "x", 0600));
  auto r = svc()->Delete(ctx, "AR");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("tracker auth: delete AR cookies: ", 0), 0u) << r.error().Message();
  EXPECT_EQ(*LoadAuthState(&ctx, db, "AR", "auth_key"), "k1");
  EXPECT_TRUE(std::filesystem::exists(*legacy));
}

TEST(RedactAuthText, AddressesCutToTheirHost) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"Get \"https://h.example:8443/upload/upload?x=1\": refused",
       "Get \"https://h.example:8443/[REDACTED]\": refused"},
      {"see https://h.example/a/b.", "see https://h.example/[REDACTED]."},
      {"bare http://h.example works", "bare http://h.example works"},
      {"(http://u:p@h.example/x)", "(http://h.example/[REDACTED])"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactAuthText(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace pomex::trackerauth
