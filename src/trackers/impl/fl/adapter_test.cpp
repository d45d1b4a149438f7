// The FL adapter against a loopback FL site: login page, login, upload and the torrent download.
#include "trackers/impl/fl/adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/commonhttp/test_site_download.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::fl {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// The hidden validator input is what the login step reads off this page: the credential test
// expects tok123 back in the posted body, and a form without that input ends in the
// token-not-found error.
constexpr const char* kFLLoginPage =
    "<html><form action=\"takelogin.php\" method=\"post\"><input type=\"hidden\" name=\"validator\" "
    "value=\"tok123\"><input name=\"username\"><input type=\"password\" name=\"password\"></form></html>";
// Counts as a logged-in page. The refusal case that answers the login with it gets past the
// logged-in check and fails on the missing cookie instead.
constexpr const char* kFLIndex = "<html><a href=\"/logout.php\">Logout</a> welcome</html>";

// Gives each test its own directory, database, auth file, loopback site and a REMUX film that is
// ready to upload. Tests change meta, cfg or the site's replies first and call upload() after,
// because the request is put together from the fixture's values at that moment.
class FLAdapterTest : public ::testing::Test {
 public:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    config::TrackerConfig& tc = cfg.Trackers.Trackers["FL"];
    tc.Username = "tester";
    tc.Password = "hunter2";
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    // On failure the fixture leaves SetUp() with repo still null, which is why TearDown() tests it
    // before closing.
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;
    // Credential login needs this auth file, since the session is stored encrypted.
    // NoLoginWithoutEncryptedCookieStorage points DBPath at a directory without one and is
    // refused.
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(cfg.MainSettings.DBPath, "alice", "a long enough password"));

    // The same bytes go into the torrent and the media file on disk, so the two describe one
    // release.
    content = std::string(30000, 'l');
    torrent = testfakes::BuildTorrent("Film.2020.1080p.mkv", content);
    meta.ReleaseName = "Film 2020 1080p BluRay REMUX AVC DTS-HD MA 5.1-GRP";
    meta.Filename = "Film.2020.1080p.mkv";
    meta.Release.Resolution = "1080p";
    meta.Type = "REMUX";
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalIDs.IMDBID = 4242;
    meta.ExternalMetadata.TMDB.emplace().Genres = "Drama, Crime";
    // Romanian audio is what puts materialro=on in the form; the TV test clears the list and
    // expects the field to be gone.
    meta.AudioLanguages = {"Romanian"};
    meta.SourcePath = dir.WriteFile("media/Film.2020.1080p.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    // The blanks and newline around the text are deliberate: the nfo field must arrive trimmed, as
    // General.
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", " General \n").string();

    // Differs from the torrent that is uploaded, so comparing bytes shows whether the file kept
    // afterwards is the one the site served.
    siteTorrent = pomex::testing::MinimalTorrentBytes("https://fl.example/announce/personal");
    SetUpSite();
  }
  // The pages of a working site.
  void SetUpSite() {
    // A later Respond() for the same method and path takes the place of these replies. Tests use
    // that to break one step, and LoginRefusalsStoreNothing calls SetUpSite() again to undo it.
    site.Server().Respond("GET", "/login.php", FakeResponse::Text(kFLLoginPage));
    // The cookie comes with the redirect, not with the index page behind it, so the login has to
    // collect cookies along the way and not just from the last reply.
    site.Server().Respond("POST", "/takelogin.php",
                          FakeResponse::Redirect("/index.php").Header("Set-Cookie", "pass=fresh; Path=/"));
    site.Server().Respond("GET", "/index.php", FakeResponse::Text(kFLIndex));
    // Both parts of this address matter: uploaded marks the upload as accepted, and id=4711
    // becomes the torrent id and the id of the download request.
    site.Server().Respond("POST", "/takeupload.php", FakeResponse::Redirect("/details.php?id=4711&uploaded=1"));
    site.Server().Respond("GET", "/details.php", FakeResponse::Text("<html>details</html>"));
    FakeResponse download = FakeResponse::Text(siteTorrent);
    download.content_type = "application/x-bittorrent";
    site.Server().Respond("GET", "/download.php", download);
  }
  void TearDown() override {
    if (repo) (void)repo->Close();
  }

  // Built anew on each call, so a test that edits meta or cfg between two calls sees the change in
  // the second one.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "FL";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["FL"];
    r.AppConfig = cfg;
    r.Repo = repo;
    r.Logger = logger;
    return r;
  }
  // ASSERT_TRUE needs a function returning void, and a failure leaves this helper, not the test
  // that called it.
  void storeCookies(std::vector<web::Cookie> cookies) {
    ASSERT_TRUE(cookies::SaveTrackerHTTPCookies(&ctx, cfg.MainSettings.DBPath, "FL", cookies));
  }
  // A load that fails and a store without cookies both give an empty map, so a test can compare
  // the result directly.
  std::map<std::string, std::string> stored() {
    auto m = cookies::LoadTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, "FL");
    return m ? *m : std::map<std::string, std::string>{};
  }
  // Returns the first match in recorded order, or nothing when no such request was made. The log
  // grows until ClearRequests(), so an expected absence covers all uploads since then.
  std::optional<RecordedRequest> sent(std::string_view method, std::string_view path) {
    for (const auto& r : site.Requests())
      if (r.method == method && r.path == path) return r;
    return std::nullopt;
  }
  // Asks the adapter's own path resolver, so the expected location follows any change to the
  // naming scheme.
  std::string artifactPath() { return *ResolveReturnedTorrentPath(cfg.MainSettings.DBPath, "FL", meta); }
  // The failure page lies in the same directory as the cleaned upload torrent, so its path is
  // derived from that one.
  std::string failureArtifact() {
    return (fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[FL]upload_failure.html")
        .string();
  }
  Result<api::UploadSummary> upload() { return fl.Upload(ctx, request()); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker site;
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  // Handed to the adapter through request(); the credential test reads its lines back to see that
  // loading stored cookies was tried first.
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  std::string content, siteTorrent;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  // Built from site.BaseURL(), and members are initialised in the order they are declared, so this
  // must stay below site.
  definition fl{site.BaseURL()};
};

// The domain is the loopback host, so the cookie fits the fake site. Without expiresIn the expiry
// is left alone; a negative number of hours gives a cookie that has already expired.
web::Cookie cookie(std::string name, std::string value, std::optional<std::chrono::hours> expiresIn = std::nullopt) {
  web::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = "127.0.0.1";
  if (expiresIn) c.expires = std::chrono::system_clock::now() + *expiresIn;
  return c;
}

// The marker keeps an absent part apart from an empty one, which matters for descr: it must be
// sent, but with no text.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

// The path without a login: stored cookies go straight to the form post, the redirect is followed
// to the details page, and the site's torrent is fetched with the same cookies and saved.
TEST_F(FLAdapterTest, StoredSessionPostsTheFormAndKeepsTheSiteTorrent) {
  storeCookies({cookie("uid", "1"), cookie("pass", "p")});
  auto got = upload();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(sent("GET", "/login.php")) << "usable stored cookies: no login";
  auto req = sent("POST", "/takeupload.php");
  ASSERT_TRUE(req);
  std::string cookieHeader = req->Header("Cookie");
  // The cookies are looked for one by one, so their order in the header is left open.
  EXPECT_TRUE(strings::Contains(cookieHeader, "uid=1")) << cookieHeader;
  EXPECT_TRUE(strings::Contains(cookieHeader, "pass=p")) << cookieHeader;
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  // Worked from SetUp(): spaces in the release name become dots and BluRay REMUX becomes Remux, a
  // 1080p REMUX film is category 20, and the TMDB genres fill description because there is no IMDb
  // record.
  const std::map<std::string, std::string> want = {
      {"name", "Film.2020.1080p.Remux.AVC.DTS-HD.MA.5.1-GRP"},
      {"type", "20"},
      {"descr", ""},
      {"nfo", "General"},
      {"imdbid", "4242"},
      {"description", "Drama, Crime"},
      {"materialro", "on"},
      {"freeleech", "on"},
  };
  // Comparing the number of text parts catches a field that should not be there; the loop over the
  // wanted fields alone would miss it.
  size_t textParts = 0;
  for (const auto& p : req->parts) textParts += p.IsFile() ? 0 : 1;
  EXPECT_EQ(textParts, want.size());
  for (const auto& [k, v] : want) EXPECT_EQ(partText(*req, k), v) << k;
  const auto* file = req->Part("file");
  ASSERT_NE(file, nullptr);
  // Taken from meta.Filename with .mkv swapped for .torrent, not from the release name sent in the
  // name field.
  EXPECT_EQ(file->file_name, "Film.2020.1080p.torrent");

  auto download = sent("GET", "/download.php");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->QueryValue("id"), "4711");
  EXPECT_TRUE(strings::Contains(download->Header("Cookie"), "uid=1"));
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const auto& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.TorrentID, "4711");
  // The recorded page address keeps just the id; the uploaded=1 of the redirect is dropped.
  EXPECT_EQ(t.TorrentURL, site.URL("/details.php?id=4711"));
  EXPECT_EQ(t.DownloadURL, site.URL("/download.php?id=4711"));
  EXPECT_EQ(t.TorrentPath, artifactPath());
  EXPECT_EQ(*files::ReadFile(t.TorrentPath, 1 << 20), siteTorrent) << "the site's torrent, unchanged";
  // What every later dry run or upload of FL writes first leaves the site's torrent alone.
  ASSERT_TRUE(PrepareTrackerUploadTorrent(cfg.MainSettings.DBPath, "FL", meta, cfg.Trackers.Trackers["FL"]));
  EXPECT_EQ(*files::ReadFile(t.TorrentPath, 1 << 20), siteTorrent);
  struct stat st {};
  ASSERT_EQ(::stat(t.TorrentPath.c_str(), &st), 0);
  // The mask removes the file type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With no cookies stored the adapter fetches the login page, posts the credentials, checks the
// page it lands on, stores the session and then uploads with it.
TEST_F(FLAdapterTest, CredentialLoginStoresTheSessionOfALoggedInPage) {
  // A distinctive value, because the test later searches the raw database files for it and a short
  // word could turn up by chance.
  const std::string session = "fl-session-7f3a9c";
  site.Server().Respond("POST", "/takelogin.php",
                        FakeResponse::Redirect("/index.php").Header("Set-Cookie", "pass=" + session + "; Path=/"));
  meta.ReleaseName = "Show S01E03 576p WEB-DL AAC-GRP";
  meta.Filename = "Show.S01E03.576p.mkv";
  meta.ExternalIDs.Category = "TV";
  // Zero means no IMDb id, so the form must leave out imdbid and not send 0.
  meta.ExternalIDs.IMDBID = 0;
  meta.Type = "WEBDL";
  meta.SeasonInt = 1;
  meta.EpisodeInt = 3;
  meta.Release.Resolution = "576p";
  meta.AudioLanguages = {};
  auto got = upload();
  ASSERT_TRUE(got) << got.error().Message();
  bool logged = false;
  // Looks through the whole log for the failed cookie load, with the loopback host written with a
  // leading dot. Just the prefix is compared, as the cause follows it.
  for (const std::string& line : logger->Lines())
    logged =
        logged || strings::HasPrefix(line, "DEBUG trackers: LoadTrackerHTTPCookies failed for FL/.127.0.0.1, dbPath=" +
                                               cfg.MainSettings.DBPath + ": ");
  EXPECT_TRUE(logged);
  auto login = sent("POST", "/takelogin.php");
  ASSERT_TRUE(login);
  // The exact body fixes the order too: keys are sorted by name. The validator comes from the
  // login page, while unlock is added by the adapter, as the page has no such input.
  EXPECT_EQ(login->body, "password=hunter2&unlock=1&username=tester&validator=tok123");
  EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"pass", session}}));
  // SQLite can hold recent writes in the -wal file before they reach the main one, so both are
  // searched. The -wal file may not exist, and is then skipped.
  for (const char* suffix : {"", "-wal"}) {
    const fs::path file = cfg.MainSettings.DBPath + suffix;
    if (!fs::exists(file)) continue;
    auto raw = files::ReadFile(file, 64 << 20);
    ASSERT_TRUE(raw);
    EXPECT_FALSE(strings::Contains(*raw, session)) << "the session is stored sealed, never in the clear: " << file;
  }
  auto req = sent("POST", "/takeupload.php");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Cookie"), "pass=" + session);
  std::map<std::string, std::string> fields;
  // Collecting the text parts and comparing the map as a whole also proves that imdbid,
  // description, materialro and freeleech are absent.
  for (const auto& p : req->parts)
    if (!p.IsFile()) fields[p.name] = p.content;
  const std::map<std::string, std::string> want = {
      {"name", "Show.S01E03.576p.WEB-DL.AAC-GRP"}, {"type", "23"}, {"descr", ""}, {"nfo", "General"}};
  EXPECT_EQ(fields, want) << "no IMDb id, no Romanian audio, not free";
  ASSERT_NE(req->Part("file"), nullptr);
  EXPECT_EQ(req->Part("file")->file_name, "Show.S01E03.576p.torrent");
}

// Each case breaks one step of the login and expects its own message, no upload and an empty
// cookie store.
TEST_F(FLAdapterTest, LoginRefusalsStoreNothing) {
  struct Case {
    std::string name;
    // Takes the fixture as a reference to its base type. The lambdas can reach its members that
    // way because the fixture declares them public; protected ones would not compile here.
    std::function<void(FLAdapterTest&)> arrange;
    std::string message;
    // Whether the credentials were posted at all. A missing token or a blank password has to stop
    // the login before that.
    bool posted;
  };
  const Case cases[] = {
      {"no validator",
       [](FLAdapterTest& t) { t.site.Server().Respond("GET", "/login.php", FakeResponse::Text("<form></form>")); },
       "trackers: FL validator token not found", false},
      {"404",
       [](FLAdapterTest& t) {
         // The reply carries a cookie on purpose: a failing status must win, and the cookie must
         // not be stored.
         t.site.Server().Respond("POST", "/takelogin.php",
                                 FakeResponse::Text("gone", 404).Header("Set-Cookie", "pass=x; Path=/"));
       },
       "trackers: FL login failed status=404", true},
      {"the login form again with a cookie",
       [](FLAdapterTest& t) {
         // Status 200 and a cookie are no proof of a login, since a site may give a session to
         // anonymous visitors too. Showing the form again is what makes this a refusal.
         t.site.Server().Respond("POST", "/takelogin.php",
                                 FakeResponse::Text(kFLLoginPage).Header("Set-Cookie", "PHPSESSID=anon; Path=/"));
       },
       "trackers: FL login failed: the site did not show a logged-in page", true},
      {"logged in without a cookie",
       [](FLAdapterTest& t) { t.site.Server().Respond("POST", "/takelogin.php", FakeResponse::Text(kFLIndex)); },
       "trackers: FL login returned no usable cookies", true},
      {"no credentials", [](FLAdapterTest& t) { t.cfg.Trackers.Trackers["FL"].Password = " "; },
       "trackers: FL cookie invalid/missing and username/password not configured", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FLAdapterTest& t = *this;
    // Without this, a login posted by an earlier case would still be found by sent() and spoil the
    // posted check.
    site.Server().ClearRequests();
    // Restores the pages but not cfg, so the case that blanks the password has to stay last in the
    // table.
    SetUpSite();
    c.arrange(t);
    auto got = upload();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.message);
    EXPECT_EQ(sent("POST", "/takelogin.php").has_value(), c.posted);
    EXPECT_FALSE(sent("POST", "/takeupload.php"));
    EXPECT_TRUE(stored().empty());
  }
}

TEST_F(FLAdapterTest, NoLoginWithoutEncryptedCookieStorage) {
  // The auth file was made beside the path set in SetUp(), so this new directory has none.
  cfg.MainSettings.DBPath = dir.Join("bare/db.sqlite").string();
  fs::create_directories(dir.Join("bare"));
  auto got = upload();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "trackers: FL encrypted cookie storage unavailable before credential login: cookie encryption auth "
            "helper unavailable");
  // The storage check comes before the first request, so not even the login page is fetched when
  // the session could not be kept.
  EXPECT_TRUE(site.Requests().empty());
}

// Both replies end with status 200, so the status cannot tell success from failure. Success needs
// the details page with the uploaded parameter; an id alone is not enough.
TEST_F(FLAdapterTest, FinalAddressDecides) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string url;
  };
  const Case cases[] = {
      {"stays on the form", FakeResponse::Text("<html>Invalid filename</html>"), "/takeupload.php"},
      {"details without uploaded", FakeResponse::Redirect("/details.php?id=4711"), "/details.php?id=4711"},
  };
  storeCookies({cookie("uid", "1")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the page saved by the previous case, so the check below shows that this one wrote
    // its own. Removing a file that does not exist is no error.
    fs::remove(failureArtifact());
    site.Server().Respond("POST", "/takeupload.php", c.reply);
    auto got = upload();
    ASSERT_FALSE(got);
    EXPECT_TRUE(
        strings::HasPrefix(got.error().Message(), "trackers: FL upload failed status=200 url=" + site.URL(c.url)))
        << got.error().Message();
    EXPECT_TRUE(fs::exists(failureArtifact()));
    EXPECT_FALSE(sent("GET", "/download.php"));
  }
}

// The upload itself went through here and just the download is bad. The error therefore carries
// the summary with id 4711, so the caller still learns what was created on the site.
TEST_F(FLAdapterTest, SiteTorrentThatIsNotOneIsNeverKept) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string cause;
  };
  // The two cases share one cause because the body is judged and not the status: neither text
  // parses as a torrent.
  const Case cases[] = {
      {"HTML error page", FakeResponse::Text("<html>Please log in</html>"),
       "trackers: FL write torrent output: invalid torrent: "},
      {"404", FakeResponse::Text("missing", 404), "trackers: FL write torrent output: invalid torrent: "},
  };
  storeCookies({cookie("uid", "1")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.Server().Respond("GET", "/download.php", c.reply);
    auto got = upload();
    ASSERT_FALSE(got) << "never recorded as a clean success";
    const auto* warned = errors::As<commonhttp::UploadedWithWarnings>(got.error());
    ASSERT_NE(warned, nullptr) << got.error().Message();
    EXPECT_EQ(warned->summary().UploadedTorrents[0].TorrentID, "4711");
    EXPECT_TRUE(strings::HasPrefix(warned->warning().Message(), c.cause)) << warned->warning().Message();
    EXPECT_FALSE(fs::exists(artifactPath()));
  }
}

// The status is not looked at: the bytes decide, and each step fails in the site's words.
TEST(FLDownloadTest, DownloadWords) {
  // An empty body and an HTML page share their words, as both are turned down as invalid torrents
  // in the write step.
  commonhttp::testdownload::ExpectSiteWords(
      kDownloadTexts, {
                          .request_build = "trackers: FL torrent download request build: ",
                          .request = "trackers: FL torrent download request: ",
                          .status = "",
                          .other_success = "",
                          .oversize = "trackers: FL read torrent response: torrent response exceeds 200 bytes",
                          .empty = "trackers: FL write torrent output: invalid torrent: ",
                          .html = "trackers: FL write torrent output: invalid torrent: ",
                          .output_dir = "trackers: FL write torrent output: ",
                          .write = "trackers: FL write torrent output: ",
                      });
}

// A blank name counts as missing. The dry run reports that as a normal result with status blocked,
// while the upload returns an error. Cookies are stored so that no login is needed before it.
TEST_F(FLAdapterTest, MissingNameBlocks) {
  meta.ReleaseName = " ";
  storeCookies({cookie("uid", "1")});
  auto dry = fl.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Status, "blocked");
  EXPECT_EQ(dry->Message, "missing release name");
  auto got = upload();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: FL missing release name");
  EXPECT_FALSE(sent("POST", "/takeupload.php"));
}

TEST_F(FLAdapterTest, DryRunSendsNothing) {
  // The answer takes the place of meta.ReleaseName and is trimmed, both in the result and in the
  // value offered back in the questionnaire.
  meta.TrackerQuestionnaireAnswers["FL"]["name"] = " My.Release-GRP ";
  auto got = fl.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(site.Requests().empty());
  EXPECT_EQ(got->Status, "ready");
  EXPECT_EQ(got->ReleaseName, "My.Release-GRP");
  EXPECT_EQ(got->Endpoint, site.URL("/takeupload.php"));
  EXPECT_EQ(got->DescriptionGroup, "fl");
  ASSERT_TRUE(got->Questionnaire);
  ASSERT_EQ(got->Questionnaire->Fields.size(), 1u);
  EXPECT_EQ(got->Questionnaire->Fields[0].Key, "name");
  EXPECT_EQ(got->Questionnaire->Fields[0].Label, "FileList Name");
  EXPECT_EQ(got->Questionnaire->Fields[0].Value, "My.Release-GRP");
  ASSERT_EQ(got->Files.size(), 1u);
  EXPECT_EQ(got->Files[0].Field, "file");
  // No cookies are stored in this test, so the first dry run passed on the configured credentials
  // alone. Without a username neither way in is left.
  cfg.Trackers.Trackers["FL"].Username = "";
  auto none = fl.BuildUploadDryRun(ctx, request());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "trackers: FL cookies not found");
}

TEST_F(FLAdapterTest, StalledUploadEndsWithTheContext) {
  storeCookies({cookie("uid", "1")});
  auto stall = site.Stall("POST", "/takeupload.php");
  // Only the upload gets the cancellable context; the fixture's ctx stays usable for the rest.
  auto [cctx, cancel] = WithCancel(ctx);
  // Runs on its own thread because the call blocks until cancelled. The context is copied into c,
  // since C++17 lambdas cannot capture a structured binding by name.
  auto up = std::async(std::launch::async, [&, c = cctx] { return fl.Upload(c, request()); });
  // Cancelling before the request has reached the site could end the upload at an earlier step,
  // with other words than the ones checked below.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  auto got = up.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: FL upload request: ")) << got.error().Message();
}

TEST(FLFormTest, UsableCookies) {
  // An expired cookie and one with a blank name or value are dropped; pass, which has no expiry,
  // stays. The kept ones hold their order.
  auto got = validFLCookies({cookie("uid", "1", std::chrono::hours(24)), cookie("old", "x", std::chrono::hours(-1)),
                             cookie(" ", "v"), cookie("blank", " "), cookie("pass", "p")});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "uid");
  EXPECT_EQ(got[1].name, "pass");
}

TEST(FLFormTest, TorrentFileNames) {
  // Just a known media extension is cut off, in upper or lower case. The last dotted piece of a
  // release name, such as 264-GRP or 1080p, has to survive, and a dot in a directory name does not
  // count.
  const std::pair<std::string, std::string> cases[] = {
      {"Film.2020.1080p.mkv", "Film.2020.1080p"},
      {"Film.2020.1080p.BluRay-GRP", "Film.2020.1080p.BluRay-GRP"},
      {"Film.2020.1080p", "Film.2020.1080p"},
      {"Show.S01E02.720p.WEB-DL.DDP5.1.H.264-GRP", "Show.S01E02.720p.WEB-DL.DDP5.1.H.264-GRP"},
      {"Show.S01E02.720p.WEB-DL.DDP5.1.H.264-GRP.MP4", "Show.S01E02.720p.WEB-DL.DDP5.1.H.264-GRP"},
      {"dir.v2/Film 2020.m2ts", "dir.v2/Film 2020"},
      {"dir.v2/Film", "dir.v2/Film"},
      {" Film.2020.iso ", "Film.2020"},
  };
  for (const auto& [file, want] : cases) {
    api::PreparedMetadata m;
    m.Filename = file;
    EXPECT_EQ(resolveTorrentFileName("Upload.Name", m), want) << file;
  }
  // With the anime flag and this tag set, the upload name is used as it is and Filename is
  // ignored.
  api::PreparedMetadata anime;
  anime.Anime = true;
  anime.Tag = "-SubsPlease";
  anime.Filename = "x.mkv";
  EXPECT_EQ(resolveTorrentFileName("Upload.Name", anime), "Upload.Name");
}

TEST(FLFormTest, Names) {
  // In the first row DD+ 5.1 becomes DDP.5.1, DV becomes DoVi and HDR10+ becomes HDR, while a DV
  // that ends the name is kept. The last row shows outer dots and doubled blanks going away.
  const std::pair<std::string, std::string> cases[] = {
      {"Some Film 2019 2160p WEB-DL DD+ 5.1 DV HDR10+ H.265-GRP",
       "Some.Film.2019.2160p.WEB-DL.DDP.5.1.DoVi.HDR.H.265-GRP"},
      {"Film 2020 1080p BluRay REMUX AVC DTS-HD MA 5.1-GRP", "Film.2020.1080p.Remux.AVC.DTS-HD.MA.5.1-GRP"},
      {"Film 2020 DV", "Film.2020.DV"},
      {" . Film  PQ10 . ", "Film.HDR"},
  };
  for (const auto& [in, want] : cases) {
    api::PreparedMetadata m;
    m.ReleaseName = in;
    EXPECT_EQ(resolveName(nullptr, m), want) << in;
  }
  // A questionnaire answer wins over ReleaseName and is trimmed. The nullptr above stands for no
  // answers.
  std::map<std::string, std::string> answers = {{"name", " My.Release-GRP "}};
  api::PreparedMetadata m;
  m.ReleaseName = "Other";
  EXPECT_EQ(resolveName(&answers, m), "My.Release-GRP");
}

TEST(FLFormTest, Categories) {
  struct Case {
    std::string name;
    std::function<void(api::PreparedMetadata&)> set;
    int want;
  };
  // The rows pin the order of the rules: anime beats DVD, and TV beats REMUX, so a TV remux is 21.
  // Disc, type and category ignore case, but 2160P is not taken for 2160p and falls to 4. Romanian
  // counts through subtitles, not audio.
  const Case cases[] = {
      {"anime", [](api::PreparedMetadata& m) { m.Anime = true, m.DiscType = "DVD"; }, 24},
      {"DVD romanian subs", [](api::PreparedMetadata& m) { m.DiscType = "dvd", m.SubtitleLanguages = {"Romanian"}; },
       3},
      {"DVD ro subs", [](api::PreparedMetadata& m) { m.DiscType = "DVD", m.SubtitleLanguages = {"ro "}; }, 3},
      {"DVD", [](api::PreparedMetadata& m) { m.DiscType = "DVD"; }, 2},
      {"TV 2160p", [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "tv", m.Release.Resolution = "2160p"; }, 27},
      {"TV 480p", [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "TV", m.Release.Resolution = "480p"; }, 23},
      {"TV remux season", [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "TV", m.Type = "REMUX"; }, 21},
      {"UHD remux", [](api::PreparedMetadata& m) { m.Type = "remux", m.Release.Resolution = "2160p"; }, 26},
      {"BDMV", [](api::PreparedMetadata& m) { m.DiscType = "BDMV"; }, 20},
      {"2160p", [](api::PreparedMetadata& m) { m.Release.Resolution = "2160p"; }, 6},
      {"2160P is not 2160p", [](api::PreparedMetadata& m) { m.Release.Resolution = "2160P"; }, 4},
      {"576p", [](api::PreparedMetadata& m) { m.Release.Resolution = "576p"; }, 1},
      {"romanian subs", [](api::PreparedMetadata& m) { m.SubtitleLanguages = {"RO"}; }, 19},
      {"romanian audio only", [](api::PreparedMetadata& m) { m.AudioLanguages = {"romanian"}; }, 4},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    c.set(m);
    EXPECT_EQ(resolveCategoryID(m), c.want) << c.name;
  }
}

TEST(FLFormTest, OptionalFields) {
  api::PreparedMetadata m;
  config::TrackerConfig tc;
  tc.UploaderName = " me ";
  auto f = formFields(m, tc, "n", "d");
  // Absence is tested with count(), because reading a map with [] would add the missing key with
  // an empty value.
  EXPECT_EQ(f.count("imdbid"), 0u);
  EXPECT_EQ(f.count("description"), 0u);
  EXPECT_EQ(f["epenis"], "me");
  // Anonymous uploads leave the uploader name out altogether, even though one is configured.
  tc.Anon = true;
  EXPECT_EQ(formFields(m, tc, "n", "d").count("epenis"), 0u);
  m.ExternalIDs.IMDBID = 1;
  m.ExternalMetadata.IMDB.emplace();
  m.ExternalMetadata.TMDB.emplace().Genres = "Drama";
  EXPECT_EQ(formFields(m, tc, "n", "d")["description"], "") << "the IMDb record's genres, even empty";
}

}  // namespace
}  // namespace pomex::trackers::impl::fl
