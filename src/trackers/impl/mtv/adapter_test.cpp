/*
 * Runs the MTV adapter against a loopback site and checks what it sends, what it stores and which
 * errors it returns. SetUp registers the site's pages and fills in a ready request; a test then
 * changes a field, a stored cookie or a route, calls the adapter, and reads the recorded requests.
 * The cookie store, the clock value and the upload reply live in the fixture and are read at call
 * time, so a change made halfway through a test takes effect on the next call. The last test calls
 * the page and URL helpers directly, with no server involved.
 */
#include "trackers/impl/mtv/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "cookies/older_file_for_test.h"
#include "cookies/store.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/commonhttp/outcome.h"

namespace pomex::trackers::impl::mtv {
namespace {

namespace kit = commonhttp;
using testing::FakeResponse;
using testing::FakeTracker;
using testing::RecordedRequest;

// Exactly 32 characters, the length the key extraction needs: the last test shows that 31
// characters are not taken as a key. A shorter value here would make a live session look like a
// missing one.
constexpr std::string_view kAuthKey = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kFormToken = "tok-abcdefghijklmnop";
// Serves both sides of the two-factor step: the adapter gets it inside the otpauth URI, and the
// loopback site computes the code it expects from it.
constexpr std::string_view kSecret = "JBFHX9CSUMMI2IFV";

// Keeps cookies in memory, keyed by tracker name. The fixture and the options share one instance,
// so a test can fill it beforehand and inspect it after the upload.
class mtvCookieStore final : public kit::CookieStore {
 public:
  std::map<std::string, std::vector<web::Cookie>> saved;
  // Counts calls, not cookies. A test can thus tell "nothing was saved" from "the same cookies
  // were saved again", which the map alone would not show.
  int saves = 0;
  Result<std::vector<web::Cookie>> LoadCookies(const Context&, const std::string& tracker,
                                               const std::string& domain) override {
    auto it = saved.find(tracker);
    // The %w wraps the sentinel, so the adapter can recognise an absent entry with errors::Is and
    // go on to the login instead of treating it as a broken store.
    if (it == saved.end()) return Unexpected(Errorf("%w: none", cookies::ErrTrackerCookiesNotFound));
    auto out = it->second;
    // The domain is set on the copy, so cookies made by mtvCookie need none and the saved list
    // stays as the test left it.
    for (auto& c : out) c.domain = domain;
    return out;
  }
  Status SaveCookies(const Context&, const std::string& tracker, const std::vector<web::Cookie>& got) override {
    ++saves;
    // Replaces the whole list without merging, so what a test finds here afterwards is just what
    // the adapter handed over last.
    saved[tracker] = got;
    return OkStatus();
  }
};

// Leaves the domain empty; LoadCookies fills it in with the domain it is asked for.
web::Cookie mtvCookie(std::string name, std::string value) {
  web::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  return c;
}

std::string tokenPage(std::string_view token) {
  return Sprintf("<form method=\"post\"><input type=\"hidden\" name=\"token\" value=\"%s\"></form>", token);
}

// A loopback MTV: "/index.php" shows the authkey to cookie sid=live and sends others to the
// login; the login wants the form token and then, on "/twofactor/login", the code of `at`.
class MTVAdapterTest : public ::testing::Test {
 protected:
  // Registers the default routes before each test. Registering the same method and path again
  // later replaces the handler, which is how single tests bend the site's behaviour.
  void SetUp() override {
    torrent = dir.WriteFile("release.torrent", testing::MinimalTorrentBytes()).string();
    site.Server().Handle("GET", "/index.php", [](const RecordedRequest& r) {
      // Looks for a substring, not the whole header, because after a two-factor login the pending
      // cookie may travel beside sid=live.
      if (strings::Contains(r.Header("Cookie"), "sid=live"))
        return FakeResponse::Text("<a href=\"rss.php?authkey=" + std::string(kAuthKey) + "\">rss</a>");
      // Without a live session the check ends on the login page with status 200, which is the path
      // and status that NoSessionAndNoCredentials expects in the error text.
      return FakeResponse::Redirect("/login");
    });
    site.Server().Handle("GET", "/login",
                         [](const RecordedRequest&) { return FakeResponse::Text(tokenPage(kFormToken)); });
    // A wrong or missing field gets the form again with status 200, so the adapter cannot judge a
    // login by its status. The right fields lead on to the code page with a pending cookie, not
    // yet a session.
    site.Server().Handle("POST", "/login", [](const RecordedRequest& r) {
      if (r.FormValue("username") != "tester" || r.FormValue("password") != "hunter2" ||
          r.FormValue("token") != kFormToken)
        return FakeResponse::Text(tokenPage(kFormToken));
      return FakeResponse::Redirect("/twofactor/login").Header("Set-Cookie", "pending=1; Path=/");
    });
    // Hands out a different token from the login page, so an adapter that posted the first token
    // again would be refused.
    site.Server().Handle("GET", "/twofactor/login",
                         [](const RecordedRequest&) { return FakeResponse::Text(tokenPage("2fa-token-abcdefghij")); });
    // Reads `at` when the request arrives. The adapter's clock returns the same member, so both
    // sides compute the code for the same instant and the test cannot fail at the edge of a time
    // step.
    site.Server().Handle("POST", "/twofactor/login", [this](const RecordedRequest& r) {
      if (r.FormValue("token") != "2fa-token-abcdefghij" || r.FormValue("code") != testing::FakeTOTPCode(kSecret, at))
        return FakeResponse::Text(tokenPage("2fa-token-abcdefghij"));
      return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=live; Path=/");
    });
    // Goes through the member at request time, so a test may swap uploadReply after SetUp without
    // registering the route again.
    site.Server().Handle("POST", "/upload.php", [this](const RecordedRequest& r) { return uploadReply(r); });
    // The upload's redirect is followed, so its target has to answer. UploadOutcomes sends the
    // redirect to a page with status 500 and expects a failure.
    site.Server().Handle("GET", "/torrents.php", [](const RecordedRequest&) { return FakeResponse::Text("torrent"); });
    uploadReply = [](const RecordedRequest&) { return FakeResponse::Redirect("/torrents.php?id=5"); };

    options.store = store;
    options.clock = [this] { return at; };
    req.Tracker = "MTV";
    // The extra slashes make the tests depend on the base URL being trimmed: DryRunContactsNobody
    // expects the endpoint to be BaseURL() plus "/upload.php", with a single slash.
    req.TrackerConfig.URL = site.BaseURL() + "//";
    req.Meta.ExternalIDs.Category = "MOVIE";
    req.Meta.Release.Resolution = "1080p";
    req.Meta.ReleaseName = "The Movie 2020 1080p";
    req.Meta.TorrentPath = torrent;
    // A pointer into the fixture, so later edits to assets are seen by the next call.
    req.Assets = &assets;
    // Final text is used as it stands apart from trimming; DescriptionOfFinalAssets shows that
    // text not marked final is converted.
    assets.Final = true;
    assets.Description = "  desc  ";
  }
  // Called only by tests that need a login. Without it the request has no user name, password or
  // code secret, so a test that succeeds must have used stored cookies.
  void credentials() {
    req.TrackerConfig.Username = "tester";
    req.TrackerConfig.Password = "hunter2";
    req.TrackerConfig.OTPURI = "otpauth://totp/MTV:tester?secret=" + std::string(kSecret);
  }
  // Compares the path exactly and adds each comparison as 0 or 1.
  int count(std::string_view method, std::string_view path) const {
    int n = 0;
    for (const auto& r : site.Requests()) n += r.method == method && r.path == path;
    return n;
  }
  // The result points into the caller's vector, which must outlive it and must not be changed
  // meanwhile. It is null when no upload was posted, and with several uploads the last one wins.
  const RecordedRequest* lastUpload(std::vector<RecordedRequest>& all) const {
    all = site.Requests();
    const RecordedRequest* up = nullptr;
    for (const auto& r : all) {
      if (r.method == "POST" && r.path == "/upload.php") up = &r;
    }
    return up;
  }

  testing::TempDir dir;
  FakeTracker site;
  std::string torrent;
  // A fixed instant keeps the two-factor codes the same on each run.
  std::chrono::system_clock::time_point at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  std::shared_ptr<mtvCookieStore> store = std::make_shared<mtvCookieStore>();
  std::function<FakeResponse(const RecordedRequest&)> uploadReply;
  SessionOptions options;
  DescriptionAssets assets;
  UploadRequest req;
};

// The shortest path: the session check with the stored cookie yields the authkey, and the upload
// follows with no login and no save.
TEST_F(MTVAdapterTest, StoredSessionUploads) {
  store->saved["MTV"] = {mtvCookie("sid", "live")};
  auto got = New(options)->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Uploaded, 1);
  // The default redirect carries id=5, yet no torrent entry is reported; success shows in the
  // count alone.
  EXPECT_TRUE(got->UploadedTorrents.empty());
  EXPECT_EQ(count("GET", "/login"), 0);
  std::vector<RecordedRequest> all;
  const RecordedRequest* up = lastUpload(all);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Header("User-Agent"), kUserAgent);
  EXPECT_EQ(up->Header("Cookie"), "sid=live");
  EXPECT_EQ(up->Part("auth")->content, kAuthKey);
  // Spaces in the release name become dots on the form, so "The Movie 2020 1080p" is sent in this
  // shape.
  EXPECT_EQ(up->Part("title")->content, "The.Movie.2020.1080p");
  EXPECT_EQ(up->Part("desc")->content, "desc");
  // A movie at 1080p is not standard definition, which gives "1"; at 480p the same release would
  // give "2".
  EXPECT_EQ(up->Part("category")->content, "1");
  const auto* file = up->Part("file_input");
  ASSERT_NE(file, nullptr);
  // The name sent is fixed, although the file on disk is called release.torrent.
  EXPECT_EQ(file->file_name, "[MTV].torrent");
  EXPECT_EQ(file->content_type, "application/octet-stream");
  EXPECT_EQ(file->content, testing::MinimalTorrentBytes());
  // A session that still works is not written back.
  EXPECT_EQ(store->saves, 0);
}

// An older cookie file exported from a browser holds other sites' cookies beside the site's
// own: the site is sent its own alone, on the session check and on the upload.
TEST_F(MTVAdapterTest, AnOlderFileSendsTheSiteItsOwnCookiesOnly) {
  req.AppConfig.MainSettings.DBPath = (dir.Path() / "pomex.db").string();
  // The text is one line of a Netscape cookie file: domain, subdomain flag, path, secure flag,
  // expiry, name and value, split by tabs. The domain is the loopback address so that it matches
  // the fake site.
  ASSERT_TRUE(cookies::WriteMixedCookieFile(req.AppConfig.MainSettings.DBPath, "MTV",
                                            "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tlive\n"));
  // With no store in the options, the cookies have to come from the file found through DBPath.
  options.store = nullptr;
  auto got = New(options)->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(count("POST", "/upload.php"), 1);
  // Compares the whole header, so one foreign cookie sent beside sid would fail the test.
  for (const RecordedRequest& r : site.Requests()) EXPECT_EQ(r.Header("Cookie"), "sid=live") << r.method << " " << r.path;
}

TEST_F(MTVAdapterTest, LoginWithTwoFactorSavesTheSessionForTheNextUpload) {
  credentials();
  auto adapter = New(options);
  auto got = adapter->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(count("POST", "/login"), 1);
  EXPECT_EQ(count("POST", "/twofactor/login"), 1);
  // Saved once, after both steps. The pending cookie from the first step does not cause a save of
  // its own.
  ASSERT_EQ(store->saves, 1);
  bool live = false;
  // The saved list may hold the pending cookie too, so sid is searched for rather than expected at
  // a fixed index.
  for (const auto& c : store->saved["MTV"]) live = live || (c.name == "sid" && c.value == "live");
  EXPECT_TRUE(live);
  for (const auto& r : site.Requests()) {
    if (r.method == "POST" && r.path == "/login") {
      // Compares the whole body, so adding, dropping or reordering a field fails here. The keys
      // stand in alphabetical order, and %7C is the encoded bar between the numbers of cinfo.
      EXPECT_EQ(r.body, "cinfo=1920%7C1080%7C24%7C0&iplocked=1&keeploggedin=1&password=hunter2&submit=login&token=" +
                            std::string(kFormToken) + "&username=tester");
      EXPECT_EQ(r.Header("User-Agent"), kUserAgent);
    }
  }
  // The second upload reuses the saved session: the login count stays at 1 while the upload count
  // rises to 2.
  got = adapter->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(count("POST", "/login"), 1);
  EXPECT_EQ(count("POST", "/upload.php"), 2);
}

TEST_F(MTVAdapterTest, LoginWithoutTwoFactorReplacesAStaleSession) {
  credentials();
  // The site asks for no code here, so an empty URI must do no harm. TwoFactorFailures keeps the
  // code page and shows the same setting failing.
  req.TrackerConfig.OTPURI = "";
  store->saved["MTV"] = {mtvCookie("sid", "stale")};
  site.Server().Handle("POST", "/login", [](const RecordedRequest& r) {
    if (r.FormValue("password") != "hunter2") return FakeResponse::Text(tokenPage(kFormToken));
    return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "sid=live; Path=/");
  });
  auto got = New(options)->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(count("POST", "/twofactor/login"), 0);
  ASSERT_EQ(store->saves, 1);
  // The new sid takes the place of the stale one of the same name; two entries would mean that
  // both had been kept.
  ASSERT_EQ(store->saved["MTV"].size(), 1u);
  EXPECT_EQ(store->saved["MTV"][0].value, "live");
}

TEST_F(MTVAdapterTest, NoSessionAndNoCredentials) {
  auto got = New(options)->Upload(Context(), req);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: MTV cookie invalid/missing and username/password not configured");
  // The session check is made once even with nothing stored; the missing credentials matter only
  // after it fails.
  EXPECT_EQ(count("GET", "/index.php"), 1);
  EXPECT_EQ(count("POST", "/upload.php"), 0);

  // Taken before the direct call, which, unlike Upload, must fail without sending a request when
  // there are neither cookies nor credentials.
  const size_t before = site.Requests().size();
  Status s = ResolveSessionForTrackerAuthLogin(Context(), req.TrackerConfig, "", {}, options);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: MTV cookie invalid/missing and username/password not configured");
  EXPECT_EQ(site.Requests().size(), before);

  // A stored but dead cookie gives a different error from no cookie at all: the text now names the
  // page where the check ended, /login with status 200.
  store->saved["MTV"] = {mtvCookie("sid", "stale")};
  got = New(options)->Upload(Context(), req);
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrMTVAuthKeyNotFound));
  EXPECT_EQ(got.error().Message(), "trackers: MTV auth key not found: path=/login status=200");
}

TEST_F(MTVAdapterTest, CredentialsStayOnTheConfiguredOrigin) {
  credentials();
  // A second server on another port, hence another origin. It serves a valid login form, so only
  // the origin tells the two apart.
  FakeTracker other;
  other.Server().Handle("GET", "/login",
                        [](const RecordedRequest&) { return FakeResponse::Text(tokenPage(kFormToken)); });
  other.Server().Handle("POST", "/login", [](const RecordedRequest&) { return FakeResponse::Text("stolen"); });
  site.Server().Handle("GET", "/login",
                       [&other](const RecordedRequest&) { return FakeResponse::Redirect(other.URL("/login")); });
  auto got = New(options)->Upload(Context(), req);
  ASSERT_FALSE(got);
  // The foreign page does hold a token, but it is not accepted, so the login stops before the
  // password is posted.
  EXPECT_EQ(got.error().Message(), "trackers: MTV login token not found");
  // The session check may follow the site's pages anywhere; no name or password goes along.
  for (const auto& r : other.Requests()) {
    EXPECT_NE(r.method, "POST") << r.target;
    EXPECT_FALSE(strings::Contains(r.body + r.raw_query, "hunter2")) << r.target;
  }

  // A login post redirected with its body (307) to another origin is not followed either.
  site.Server().Handle("GET", "/login",
                       [](const RecordedRequest&) { return FakeResponse::Text(tokenPage(kFormToken)); });
  // Status 307 tells a client to repeat the same method and body at the new address, so following
  // it would resend the password.
  site.Server().Handle("POST", "/login",
                       [&other](const RecordedRequest&) { return FakeResponse::Redirect(other.URL("/login"), 307); });
  got = New(options)->Upload(Context(), req);
  ASSERT_FALSE(got);
  // The path and status are those of the 307 answer itself, which shows that it was not followed.
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(),
                                 "trackers: MTV auth key not found after login final_path=/login status=307"))
      << got.error().Message();
  // The session check may follow the site's pages anywhere; no name or password goes along.
  for (const auto& r : other.Requests()) {
    EXPECT_NE(r.method, "POST") << r.target;
    EXPECT_FALSE(strings::Contains(r.body + r.raw_query, "hunter2")) << r.target;
  }
}

TEST_F(MTVAdapterTest, TwoFactorFailures) {
  credentials();
  // The password step still succeeds; the empty URI matters only once the site asks for a code.
  req.TrackerConfig.OTPURI = "";
  auto got = New(options)->Upload(Context(), req);
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: MTV 2FA required but otp_uri invalid:"))
      << got.error().Message();
  // The accounts screen asks the user for a code.
  Error classified = kit::ClassifyAdapterError("MTV", got.error());
  // The plain adapter error has to classify as Needs2FAError, so rewording its text may break the
  // classification as well as the check above.
  EXPECT_NE(errors::As<kit::Needs2FAError>(classified), nullptr) << classified.Message();

  // An unusable secret is never echoed.
  req.TrackerConfig.OTPURI = "otpauth://totp/MTV:tester?secret=NOT-BASE32-SECRET!";
  // The secret holds "-" and "!", which are outside the base32 alphabet, so no code can be
  // computed from it.
  got = New(options)->Upload(Context(), req);
  ASSERT_FALSE(got);
  EXPECT_FALSE(strings::Contains(got.error().Message(), "NOT-BASE32")) << got.error().Message();

  // The user's code, refused by the site.
  Status s = ResolveSessionForTrackerAuthLogin(Context(), req.TrackerConfig, "", {.Code = "000000"}, options);
  ASSERT_FALSE(s);
  // One error has to answer to both sentinels: callers can test for the general failure or for the
  // refused code.
  EXPECT_TRUE(errors::Is(s.error(), ErrMTVAuthKeyNotFound));
  EXPECT_TRUE(errors::Is(s.error(), ErrSubmitted2FARejected));
  EXPECT_TRUE(
      strings::HasPrefix(s.error().Message(), "trackers: MTV auth key not found after submitted 2FA final_path="))
      << s.error().Message();
  // The right code.
  s = ResolveSessionForTrackerAuthLogin(Context(), req.TrackerConfig, "", {.Code = testing::FakeTOTPCode(kSecret, at)},
                                        options);
  // The configured secret is still the unusable one, so success shows that the submitted code is
  // used in its place.
  ASSERT_TRUE(s) << s.error().Message();
  // The refused attempt stored nothing; the one save belongs to the right code.
  EXPECT_EQ(store->saves, 1);
  // Now stored: validated without a login.
  const int logins = count("POST", "/login");
  EXPECT_TRUE(ResolveSessionForTrackerAuthLogin(Context(), req.TrackerConfig, "", {}, options));
  // Compared with a count taken just before, because the earlier attempts in this test have
  // already posted to /login.
  EXPECT_EQ(count("POST", "/login"), logins);
}

TEST_F(MTVAdapterTest, LoginWithoutNewCookiesKeepsTheStoredOnes) {
  credentials();
  store->saved["MTV"] = {mtvCookie("sid", "stale")};
  // This login answers the authkey straight away and sets no cookie.
  site.Server().Handle("POST", "/login", [](const RecordedRequest&) {
    // The key stands in the body of the login's own answer, so the login counts as successful
    // although the session cookie did not change.
    return FakeResponse::Text("welcome authkey=" + std::string(kAuthKey));
  });
  auto got = New(options)->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  // With no new cookie there is nothing to save, and the stored list stays untouched.
  EXPECT_EQ(store->saves, 0);
  ASSERT_EQ(store->saved["MTV"].size(), 1u);
  EXPECT_EQ(store->saved["MTV"][0].value, "stale");
}

TEST_F(MTVAdapterTest, UploadOutcomes) {
  // A live session keeps the login out of the way, so each failure comes from the upload's answer.
  store->saved["MTV"] = {mtvCookie("sid", "live")};
  site.Server().Handle("GET", "/broken/torrents.php",
                       [](const RecordedRequest&) { return FakeResponse::Text("<html>Internal error</html>", 500); });
  struct Case {
    FakeResponse reply;
    // Only the start of the message: the full URL that follows holds the loopback server's
    // address.
    std::string want;
  };
  // The first answer gets a message of its own because of its text; the second has the same status
  // but the general form. The third shows that status 200 is still a failure when the upload form
  // comes back, and the fourth that a redirect is judged by the page it leads to.
  const std::vector<Case> cases = {
      {FakeResponse::Text("<h1>400 Bad Request</h1>Request Header Or Cookie Too Large", 400),
       "trackers: MTV data error (request header/cookie too large)"},
      {FakeResponse::Text("<p>No torrent file given</p>", 400), "trackers: MTV upload failed status=400 url="},
      {FakeResponse::Text("<form>the form again</form>"), "trackers: MTV upload failed status=200 url="},
      {FakeResponse::Redirect("/broken/torrents.php"), "trackers: MTV upload failed status=500 url="},
  };
  // Both paths lie inside the temporary directory, so the scan at the end would find a failure
  // file written there.
  req.AppConfig.MainSettings.DBPath = (dir.Path() / "pomex.db").string();
  req.Meta.SourcePath = (dir.Path() / "The.Movie.2020.1080p.mkv").string();
  for (const auto& c : cases) {
    uploadReply = [r = c.reply](const RecordedRequest&) { return r; };
    auto got = New(options)->Upload(Context(), req);
    ASSERT_FALSE(got) << c.want;
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.want)) << got.error().Message();
    EXPECT_EQ(kit::KindOf(got.error()), kit::UploadErrorKind::kRejected);
  }
  // MTV keeps no failure file: the site's words are in the error alone.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
    EXPECT_FALSE(strings::HasPrefix(e.path().filename().string(), "[MTV]")) << e.path();
}

TEST_F(MTVAdapterTest, DryRunContactsNobody) {
  auto adapter = New(options);
  // The dry run is called on the concrete type, so this cast holds only while New returns a
  // definition.
  auto got = static_cast<definition*>(adapter.get())->BuildUploadDryRun(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Status, "ready");
  EXPECT_EQ(got->Message, "dry-run payload generated (auth placeholder used)");
  EXPECT_EQ(got->Endpoint, site.BaseURL() + "/upload.php");
  // Equals the number of entries in buildUploadFields, so a form field added or dropped there must
  // change this number. The torrent is reported under Files instead.
  EXPECT_EQ(got->Payload.size(), 17u);
  // No session is checked in a dry run, so the real key is not known and a fixed text fills the
  // field.
  EXPECT_EQ(got->Payload.at("auth"), "dry-run-auth");
  EXPECT_EQ(got->ReleaseName, "The.Movie.2020.1080p");
  EXPECT_EQ(got->DescriptionGroup, "mtv");
  ASSERT_EQ(got->Files.size(), 1u);
  EXPECT_TRUE(got->Files[0].Present);
  EXPECT_TRUE(site.Requests().empty());

  // A missing torrent is an error even in a dry run, not a result with the file marked absent.
  req.Meta.TorrentPath = "";
  got = static_cast<definition*>(adapter.get())->BuildUploadDryRun(Context(), req);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: MTV torrent file not found");
}

TEST_F(MTVAdapterTest, DescriptionOfFinalAssets) {
  auto adapter = New(options);
  DescriptionRequest d;
  d.Tracker = "MTV";
  d.Assets = &assets;
  assets.Description = "  ";
  auto got = static_cast<definition*>(adapter.get())->BuildDescription(Context(), d);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Group, "mtv");
  // Blank final text gives an empty description, not an error.
  EXPECT_EQ(got->Description, "");
  assets.Final = false;
  assets.Description = "[quote]notes[/quote]";
  got = static_cast<definition*>(adapter.get())->BuildDescription(Context(), d);
  ASSERT_TRUE(got) << got.error().Message();
  // Text that is not final goes through the site's markup conversion, which turns the quote into a
  // spoiler titled Notes.
  EXPECT_EQ(got->Description, "[spoiler=Notes]notes[/spoiler]");
}

TEST(MTVPages, AuthKeyAndTrace) {
  struct Case {
    std::string page, want;
  };
  const std::string key(kAuthKey);
  // The run of 32 "a" is passed over and the later key is taken. The key ends after its 32nd
  // character, so "tail" is cut off.
  for (const auto& c : std::vector<Case>{{"authkey=" + std::string(32, 'a') + " authkey=" + key + "tail", key},
                                         {"authkey=   " + key, key},
                                         {"authkey=" + key.substr(0, 31), ""},
                                         {"no key", ""}}) {
    EXPECT_EQ(extractMTVAuthKey(c.page), c.want) << c.page;
  }
  EXPECT_EQ(mtvResponseTrace(nullptr), "path=unknown status=0");
  httpclient::Response resp;
  resp.status = 302;
  resp.url = "https://mtv.example/a%20b?authkey=secret";
  // The query is dropped, which keeps the authkey out of error texts, and the path keeps its
  // percent encoding.
  EXPECT_EQ(mtvResponseTrace(&resp), "path=/a%20b status=302");
  resp.url = "https://mtv.example";
  // A URL without a path is traced as "/".
  EXPECT_EQ(mtvResponseTrace(&resp), "path=/ status=302");
  config::TrackerConfig tc;
  // An empty setting falls back to the site's own address.
  EXPECT_EQ(baseURL(tc), "https://www.morethantv.me");
  tc.URL = " https://mtv.example/// ";
  // Outer spaces and all trailing slashes go, so callers can append "/upload.php" directly.
  EXPECT_EQ(baseURL(tc), "https://mtv.example");
}

}  // namespace
}  // namespace pomex::trackers::impl::mtv
