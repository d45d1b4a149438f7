// The THR adapter against a loopback THR site: the login page, the login post and its landing
// page, and the upload form.
#include "trackers/impl/thr/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "base/files.h"
#include "base/strings.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::thr {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

constexpr const char* kAnnounce = "https://thr.example/announce/abc";
// The hidden username and the blank hidden field are there to be dealt with: the login must send
// its own user name and leave the blank field out.
constexpr const char* kLoginPage =
    "<html><form action=\"takelogin.php\" method=\"post\">"
    "<input type=\"hidden\" name=\"returnto\" value=\"/\"><input type=\"hidden\" name=\"empty\" value=\"\">"
    "<input type=\"hidden\" name=\"username\" value=\"someone\"><input name=\"username\"></form></html>";
// The relative logout link is the mark by which the login knows it succeeded.
constexpr const char* kIndexPage = "<html><a href=\"logout.php?key=1\">Odjava</a></html>";

// The placeholder keeps an absent part apart from one sent empty.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

// Gives each test its own fake site, database and release. Tests change cfg, meta or the site's
// replies first and then call request(), which takes a snapshot of them.
class THRAdapterTest : public ::testing::Test {
 public:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    config::TrackerConfig& tc = cfg.Trackers.Trackers["THR"];
    // The blanks and the trailing slash are deliberate, as the login has to cope with a loosely
    // typed address and user name.
    tc.URL = " " + site.BaseURL() + "/ ";
    tc.Username = " tester ";
    tc.Password = "hunter2";
    tc.AnnounceURL = kAnnounce;
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;

    // The same bytes go into the torrent and the media file, so the two match.
    content = std::string(40000, 'm');
    torrent = testfakes::BuildTorrent("Film.2019.1080p.mkv", content);
    meta.Release.Title = "Film";
    // Carries a colon and "DD+" so that the form test sees both rewrites of the name.
    meta.ReleaseName = "Film: Part One 2019 1080p BluRay DD+5.1 x264-GRP";
    meta.Release.Resolution = "1080p";
    meta.Type = "ENCODE";
    meta.ExternalIDs.IMDBID = 1234;
    meta.ExternalIDs.TMDBID = 77;
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalMetadata.TMDB.emplace();
    meta.ExternalMetadata.TMDB->Overview = "A film.";
    meta.ExternalMetadata.TMDB->YouTube = " yt123 ";
    // Holds a repeat in other spelling and a language without an id; only two ids should remain.
    meta.SubtitleLanguages = {"English", " english ", "Croatian", "German"};
    meta.SourcePath = dir.WriteFile("media/Film.2019.1080p.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\n").string();
    installSite();
  }
  // The login page, the login post and the index page of a working site.
  void installSite() {
    site.Respond("GET", "/login.php", FakeResponse::Text(kLoginPage));
    // A wrong password leads back to the login page without a cookie; the right one sets uid=42
    // and leads to the index page.
    site.Handle("POST", "/takelogin.php", [](const RecordedRequest& r) {
      if (r.FormValue("password") != "hunter2") return FakeResponse::Redirect("/login.php");
      return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "uid=42; Path=/");
    });
    // Without the cookie the page has no logout link, so a login that loses its cookie between
    // requests fails.
    site.Handle("GET", "/index.php", [](const RecordedRequest& r) {
      if (r.Header("Cookie") != "uid=42") return FakeResponse::Text("<html>who are you</html>");
      return FakeResponse::Text(kIndexPage);
    });
  }
  void TearDown() override {
    // repo is null when SetUp stopped before the database was open.
    if (repo) (void)repo->Close();
  }

  // Copies meta and cfg, so later changes to them do not reach a request already made.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "THR";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["THR"];
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Repo = repo;
    return r;
  }
  // The landing page needs a reply of its own, because the client follows the redirect and success
  // is read from the final address.
  void landOn(std::string location) {
    site.Respond("POST", "/takeupload.php", FakeResponse::Redirect(std::move(location)));
    site.Respond("GET", "/details.php", FakeResponse::Text("<html>details</html>"));
  }
  // An empty result means that no form was posted, which the failure and dry-run tests rely on.
  std::optional<RecordedRequest> uploadRequest() {
    for (const auto& r : site.Requests())
      if (r.path == "/takeupload.php") return r;
    return std::nullopt;
  }
  // The saved error page lies in the same directory as the cleaned upload torrent.
  std::string failureArtifact() { return (fs::path(releaseDir()) / "[THR]upload_failure.html").string(); }
  std::string releaseDir() { return fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path(); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker tracker;
  // A reference into tracker, which must therefore be declared first; thr below in turn takes its
  // address from site.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  std::string content;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  definition thr{site.BaseURL()};
};

TEST_F(THRAdapterTest, LogsInAndPostsTheMovieForm) {
  landOn("/details.php?id=123&uploaded=1");
  auto got = thr.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();

  auto login = site.Requests();
  // A working login takes three requests: the form page, the post and the index page.
  ASSERT_GE(login.size(), 3u);
  EXPECT_EQ(login[1].path, "/takelogin.php");
  // "someone" from the page has given way to the trimmed "tester", and the blank hidden field is
  // gone.
  EXPECT_EQ(login[1].body, "password=hunter2&returnto=%2F&ssl=yes&username=tester") << "hidden fields, key order";
  EXPECT_EQ(login[1].Header("Referer"), site.URL("/login.php"));

  auto req = uploadRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Cookie"), "uid=42") << "the session of the login";
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  // The double space in the name comes from the colon plus the space after it. Type 17 is a film
  // above SD without a disc type.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"name", "Film  Part One 2019 1080p BluRay DDP5.1 x264-GRP"},
      {"type", "17"},
      {"url", "https://www.imdb.com/title/tt0001234/"},
      {"tube", "yt123"},
      {"subs[0]", "2"},
      {"subs[1]", "1"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(partText(*req, name), value) << name;
  // Four languages went in, but the repeat and the unknown one add no field.
  EXPECT_EQ(req->Part("subs[2]"), nullptr);
  std::string descr = partText(*req, "descr");
  EXPECT_TRUE(strings::HasPrefix(descr, "[quote=Info]\nName: Film\n\nOverview: A film.")) << descr;
  EXPECT_TRUE(strings::Contains(descr, "TMDB: https://www.themoviedb.org/movie/77")) << descr;
  EXPECT_TRUE(strings::Contains(descr, "forums.php?action=viewtopic&topicid=8977]pomex")) << descr;

  const auto* file = req->Part("tfile");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "Film  Part One 2019 1080p BluRay DDP5.1 x264-GRP.torrent");
  // Compares info hashes, which identify the torrent's content whatever its outer fields say.
  EXPECT_EQ(testfakes::ReadWithLibtorrent(dir.WriteFile("posted.torrent", file->content).string())["hash"],
            torrent.InfoHash());
  const auto* nfo = req->Part("nfo");
  ASSERT_NE(nfo, nullptr);
  EXPECT_EQ(nfo->file_name, "DARODIRAR.txt");
  EXPECT_EQ(nfo->content, "General\n");

  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const api::UploadedTorrent& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.TorrentID, "123");
  EXPECT_EQ(t.TorrentURL, site.URL("/details.php?id=123&uploaded=1"));
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  // The local copy is the tracker's version: it has the announce address from the settings, the
  // landing page as comment and THR's source text.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], kAnnounce);
  EXPECT_EQ(written["comment"], t.TorrentURL);
  EXPECT_EQ(written["source"], std::string(kTorrentSource));
}

TEST_F(THRAdapterTest, EpisodeFormAndNoAnnounce) {
  // Clears the IMDb id and the category together, so the url field goes blank and only the season
  // and episode numbers mark this as TV.
  meta.ExternalIDs = {};
  meta.ExternalIDs.TMDBID = 5;
  meta.SeasonInt = 1;
  meta.EpisodeInt = 2;
  meta.Release.Resolution = "576i";
  meta.SubtitleLanguages = {};
  meta.DarodIrarTextPath = "";
  // The answer's outer blanks must be trimmed before it is used as the name.
  meta.TrackerQuestionnaireAnswers["THR"]["name_override"] = "  My.Show.S01E02  ";
  // A blank announce address must count as none, not as a value.
  cfg.Trackers.Trackers["THR"].AnnounceURL = " ";
  landOn("/details.php?uploaded=1");
  auto got = thr.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = uploadRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(partText(*req, "name"), "My.Show.S01E02");
  EXPECT_EQ(partText(*req, "type"), "7");
  EXPECT_EQ(partText(*req, "url"), "");
  EXPECT_TRUE(strings::Contains(partText(*req, "descr"), "TMDB: https://www.themoviedb.org/tv/5"));
  EXPECT_EQ(req->Part("subs[0]"), nullptr);
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "") << "uploaded=1 without an id";
  EXPECT_EQ(got->UploadedTorrents[0].TorrentPath, "") << "no announce: no tracker torrent";
}

// Checks for each way a login can fail that the message is exact, that only refusals by the site
// match ErrLoginFailed, and that nothing is uploaded.
TEST_F(THRAdapterTest, LoginFailures) {
  struct Case {
    std::string name;
    std::function<void(THRAdapterTest&)> arrange;
    std::string message;
    bool refused;
    // Shows how far the login got: 0 is no request, 1 the login page, 2 also the post, 3 also the
    // page it lands on.
    size_t requests;
  };
  // The oversized login page has 1048577 bytes, one more than the limit of 1048576.
  const Case cases[] = {
      {"blank password", [](THRAdapterTest& t) { t.cfg.Trackers.Trackers["THR"].Password = "  "; },
       "trackers: THR missing username/password", false, 0},
      {"403", [](THRAdapterTest& t) { t.site.Respond("POST", "/takelogin.php", FakeResponse::Text("no", 403)); },
       "trackers: THR login failed: status=403", true, 2},
      {"500", [](THRAdapterTest& t) { t.site.Respond("POST", "/takelogin.php", FakeResponse::Text("no", 500)); },
       "trackers: THR login response status=500", false, 2},
      {"back on the login form", [](THRAdapterTest& t) { t.cfg.Trackers.Trackers["THR"].Password = "wrong"; },
       "trackers: THR login failed: authenticated marker not found", true, 3},
      {"logout link elsewhere",
       [](THRAdapterTest& t) {
         // Neither a logout link on another host nor one under /forum/ proves a login here.
         t.site.Respond("GET", "/index.php",
                        FakeResponse::Text("<a href=\"https://other.example/logout.php\">x</a>"
                                           "<a href=\"/forum/logout.php\">y</a>"));
       },
       "trackers: THR login failed: authenticated marker not found", true, 3},
      {"login page over 1 MiB",
       [](THRAdapterTest& t) { t.site.Respond("GET", "/login.php", FakeResponse::Text(std::string(1048577, 'x'))); },
       "trackers: THR read login page: response exceeds 1048576 bytes", false, 1},
  };
  for (const Case& c : cases) {
    THRAdapterTest& t = *this;
    // Restores the working site and password first; arrange then breaks one thing, so cases do not
    // affect each other.
    installSite();
    cfg.Trackers.Trackers["THR"].Password = "hunter2";
    c.arrange(t);
    // Clearing after the set-up makes the count below cover this upload alone.
    site.ClearRequests();
    // The upload itself would succeed, so only the login can make it fail.
    landOn("/details.php?id=1&uploaded=1");
    auto up = thr.Upload(ctx, request());
    ASSERT_FALSE(up) << c.name;
    EXPECT_EQ(up.error().Message(), c.message) << c.name;
    EXPECT_EQ(errors::Is(up.error(), ErrLoginFailed), c.refused) << c.name;
    EXPECT_FALSE(uploadRequest()) << c.name << ": nothing uploaded";
    // The count must be taken before the dry run, which logs in again and adds requests.
    EXPECT_EQ(site.RequestCount(), c.requests) << c.name;
    // A dry run logs in as well, so it has to fail with the same message.
    auto dry = thr.BuildUploadDryRun(ctx, request());
    ASSERT_FALSE(dry) << c.name;
    EXPECT_EQ(dry.error().Message(), c.message) << c.name;
  }
}

// Each refused upload must save the site's page for the user, cut at 65536 bytes.
TEST_F(THRAdapterTest, RefusalsLeaveTheCappedPage) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string message;
    // Small pages are kept whole: "<html>Torrent already exists</html>" is 6 + 22 + 7 = 35 bytes.
    size_t artifactSize;
  };
  // Grows by 11 bytes a step from 6 and stops at 70010, well past the 65536 cap.
  std::string big = "<html>";
  while (big.size() < 70000) big += "error page ";
  const Case cases[] = {
      {"stays on the upload page", FakeResponse::Text("<html>Torrent already exists</html>"),
       "trackers: THR upload failed status=200: Torrent already exists", 35},
      {"page past the cap", FakeResponse::Text(big), "", 65536},
      {"page at the cap", FakeResponse::Text(big.substr(0, 65536)), "", 65536},
      {"error status", FakeResponse::Text("<html>Server error</html>", 500),
       "trackers: THR upload failed status=500: Server error", 25},
  };
  for (const Case& c : cases) {
    // Removes the previous case's page, so the size checked below belongs to this one.
    fs::remove(failureArtifact());
    site.Respond("POST", "/takeupload.php", c.reply);
    auto got = thr.Upload(ctx, request());
    ASSERT_FALSE(got) << c.name;
    // A blank message means the text is not checked, as with the two large pages.
    if (!c.message.empty()) {
      EXPECT_EQ(got.error().Message(), c.message) << c.name;
    }
    // That error type is kept for uploads the site accepted, which these are not.
    EXPECT_FALSE(errors::As<commonhttp::UploadedWithWarnings>(got.error())) << c.name;
    // The read limit of 1 MiB is far above the cap, so a page saved too long would show up in the
    // size.
    auto artifact = files::ReadFile(failureArtifact(), 1 << 20);
    ASSERT_TRUE(artifact) << c.name;
    EXPECT_EQ(artifact->size(), c.artifactSize) << c.name;
  }
}

TEST_F(THRAdapterTest, UploadTorrentThatIsNotOneGivesNoTrackerTorrent) {
  // HTML in place of the torrent still gets posted, and the fake site accepts it; the failure
  // comes only when the tracker's copy is made.
  ASSERT_TRUE(files::WriteFile(meta.TorrentPath, "<html>login</html>", 0600));
  landOn("/details.php?id=9&uploaded=1");
  auto got = thr.Upload(ctx, request());
  ASSERT_FALSE(got);
  const auto* warned = errors::As<commonhttp::UploadedWithWarnings>(got.error());
  ASSERT_NE(warned, nullptr) << got.error().Message();
  EXPECT_TRUE(strings::Contains(got.error().Message(), "load torrent artifact")) << got.error().Message();
  auto artifact = ResolveTrackerTorrentArtifactPath(cfg.MainSettings.DBPath, "THR", meta);
  ASSERT_TRUE(artifact);
  // The failed copy must not leave a file behind.
  EXPECT_FALSE(fs::exists(*artifact));
}

TEST_F(THRAdapterTest, UnwritableTrackerTorrentIsAWarningNotASuccess) {
  landOn("/details.php?id=9&uploaded=1");
  auto artifact = ResolveTrackerTorrentArtifactPath(cfg.MainSettings.DBPath, "THR", meta);
  ASSERT_TRUE(artifact);
  fs::create_directories(*artifact);  // the site holds the upload; its copy cannot be written
  auto got = thr.Upload(ctx, request());
  ASSERT_FALSE(got);
  // The upload cannot be undone, so the error still carries the summary with the torrent's id.
  const auto* warned = errors::As<commonhttp::UploadedWithWarnings>(got.error());
  ASSERT_NE(warned, nullptr) << got.error().Message();
  EXPECT_EQ(warned->summary().UploadedTorrents[0].TorrentID, "9");
}

TEST_F(THRAdapterTest, StalledUploadEndsWithTheContext) {
  // The stall has to be in place before the upload starts, or the request could be answered first.
  auto stall = tracker.Stall("POST", "/takeupload.php");
  auto [cctx, cancel] = WithCancel(ctx);
  // The lambda refers to the fixture, so up.get() must return before the test ends; the context is
  // captured by copy.
  auto up = std::async(std::launch::async, [&, c = cctx] { return thr.Upload(c, request()); });
  // Waiting for the stall makes the cancel hit the upload request and not the login before it.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  auto got = up.get();
  ASSERT_FALSE(got);
  // Only the start is compared, as the rest of the text comes from the cancelled request.
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: THR upload request: ")) << got.error().Message();
}

// A dry run does log in, but the form must never reach the upload address.
TEST_F(THRAdapterTest, DryRunLogsInAndSendsNothing) {
  auto got = thr.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(uploadRequest());
  EXPECT_EQ(got->Status, "ready");
  EXPECT_EQ(got->Message, "dry-run payload generated");
  EXPECT_EQ(got->Endpoint, site.URL("/takeupload.php"));
  EXPECT_EQ(got->DescriptionGroup, "thr");
  EXPECT_EQ(got->Payload["type"], "17");
  EXPECT_EQ(got->Payload["subs[1]"], "1");
  // The name shown for THR before the upload.
  EXPECT_EQ(got->Payload["name"], thr.UploadName(request().Meta, request().TrackerConfig));
  EXPECT_EQ(got->ReleaseName, got->Payload["name"]);
  // The fixture has a report for the NFO, yet the listing shows only the torrent.
  ASSERT_EQ(got->Files.size(), 1u);
  EXPECT_EQ(got->Files[0].Field, "tfile");
  ASSERT_TRUE(got->Questionnaire);
  ASSERT_EQ(got->Questionnaire->Fields.size(), 1u);
  EXPECT_EQ(got->Questionnaire->Fields[0].Key, "name_override");
  // No answer is stored, so the question offers the name derived from the release.
  EXPECT_EQ(got->Questionnaire->Fields[0].Value, "Film  Part One 2019 1080p BluRay DDP5.1 x264-GRP");
}

TEST(THRPayloadTest, Categories) {
  struct Case {
    std::string name;
    std::function<void(api::PreparedMetadata&)> set;
    std::string want;
  };
  // Cases without a resolution fall on the HD side: TV by id category gives "34". The documentary
  // genre case is also a TV pack, which shows that documentary wins.
  const Case cases[] = {
      {"TV pack 1080p", [](api::PreparedMetadata& m) { m.TVPack = true, m.Release.Resolution = "1080p"; }, "34"},
      {"TV 576i", [](api::PreparedMetadata& m) { m.SeasonInt = 1, m.Release.Resolution = "576i"; }, "7"},
      {"TV by id category", [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "tv"; }, "34"},
      {"DVD movie", [](api::PreparedMetadata& m) { m.DiscType = "dvd"; }, "14"},
      {"HD DVD movie", [](api::PreparedMetadata& m) { m.DiscType = "HDDVD"; }, "14"},
      {"BDMV movie", [](api::PreparedMetadata& m) { m.DiscType = "BDMV"; }, "40"},
      {"540p movie", [](api::PreparedMetadata& m) { m.Release.Resolution = "540p"; }, "4"},
      {"1080p movie", [](api::PreparedMetadata& m) { m.Release.Resolution = "1080p"; }, "17"},
      {"documentary genre", [](api::PreparedMetadata& m) { m.TVPack = true, m.Release.Genre = "Crime, Documentary"; },
       "12"},
      {"documentary keyword",
       [](api::PreparedMetadata& m) { m.ExternalMetadata.TMDB.emplace().Keywords = "DOCUMENTARY film"; }, "12"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    c.set(m);
    EXPECT_EQ(resolveCategory(m), c.want) << c.name;
  }
}

TEST(THRPayloadTest, Names) {
  // "Amélie:" shows both rules: the two bytes of "é" give one space, while the colon and the space
  // after it give two. Three colons and a space also give two.
  const std::pair<std::string, std::string> cases[] = {
      {"Film 2019 DD+5.1", "Film 2019 DDP5.1"},
      {"Amélie: Le Fabuleux", "Am lie  Le Fabuleux"},
      {"Ti\xc5\xa1ina::: [x]'s-cut", "Ti ina  [x]'s-cut"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    api::PreparedMetadata m;
    m.ReleaseName = in;
    // The file name is filled in to show that the release name wins over it; in the empty case
    // both are blank and the result is "".
    m.Filename = in.empty() ? "" : "unused";
    EXPECT_EQ(resolveName(m), want) << in;
  }
  api::PreparedMetadata fallback;
  // With no release name the title is next in line, and it comes back trimmed.
  fallback.Release.Title = " Title ";
  EXPECT_EQ(resolveName(fallback), "Title");
}

}  // namespace
}  // namespace pomex::trackers::impl::thr
