// The FF adapter against a loopback FF site (login, upload) and a loopback poster host.
#include "trackers/impl/ff/adapter.h"

#include <gtest/gtest.h>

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
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::ff {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

constexpr const char* kFFAnnounce = "https://ff.example/announce/abc";

// The adapter drops a poster whose type does not start with "image/", so the plain text type has
// to be replaced.
FakeResponse image(std::string body) {
  FakeResponse r = FakeResponse::Text(std::move(body));
  r.content_type = "image/jpeg";
  return r;
}

// Gives a test its own temporary database, a fake FF site, a separate poster host and one complete
// movie release. Tests adjust meta, cfg or options and then call upload(), which builds the
// request from their state at that moment. No cookies are stored at the start, so a test that
// wants a stored session calls storeCookies() first.
class FFAdapterTest : public ::testing::Test {
 public:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    config::TrackerConfig& tc = cfg.Trackers.Trackers["FF"];
    tc.Username = "tester";
    // The surrounding spaces are deliberate: the login test expects the body to carry "hunter2"
    // without them.
    tc.Password = " hunter2 ";
    tc.AnnounceURL = kFFAnnounce;
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(cfg.MainSettings.DBPath, "alice", "a long enough password"));

    // The same bytes go into the torrent and the media file, so the release on disk agrees with
    // its torrent.
    content = std::string(30000, 'f');
    torrent = testfakes::BuildTorrent("Film.2019.1080p.mkv", content);
    meta.ReleaseNameClean = "Film 2019 1080p BluRay x264-GRP";
    meta.Release.Resolution = "1080p";
    meta.Source = "BluRay";
    meta.VideoCodec = "AVC";
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalIDs.IMDBID = 321;
    meta.ExternalMetadata.TMDB.emplace().Poster = posters.URL("/poster.jpg");
    meta.SourcePath = dir.WriteFile("media/Film.2019.1080p.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    // The NFO lies in the media file's directory because the adapter looks for it beside the
    // release.
    dir.WriteFile("media/Film.nfo", "NFO text");
    posters.Server().Respond("GET", "/poster.jpg", image("JPEGDATA"));

    auto guard = std::make_shared<commonhttp::PublicAddressGuard>();
    // The guard refuses loopback addresses by default, and the fake poster host is on one. The /32
    // exempts that single address.
    guard->AllowForTest(web::IPPrefix::MustParse("127.0.0.1/32"));
    options.site = site.BaseURL();
    options.guard = guard;
  }
  void TearDown() override {
    // gtest runs TearDown even when an ASSERT ended SetUp early, so the repository may still be
    // null.
    if (repo) (void)repo->Close();
  }

  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "FF";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["FF"];
    r.AppConfig = cfg;
    r.Repo = repo;
    r.Logger = logger;
    return r;
  }
  void storeCookies() {
    // A failed ASSERT ends this helper alone; the test that called it carries on.
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, "FF", {{"uid", "7"}}));
  }
  // The default location has a second query parameter, so the id has to be cut out of it rather
  // than taken as the rest of the string.
  void accept(std::string location = "/details.php?id=4711&uploaded=1", int status = 302) {
    site.Server().Respond("POST", "/takeupload.php", FakeResponse::Redirect(std::move(location), status));
  }
  // Returns the first match, so a test that uploads several times has to clear the recorded
  // requests in between or it sees an old one.
  std::optional<RecordedRequest> sent(std::string_view path) {
    for (const auto& r : site.Requests())
      if (r.path == path) return r;
    return std::nullopt;
  }
  // The failure page is kept in the same directory as the release's cleaned torrent.
  std::string failureArtifact() {
    return (fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[FF]upload_failure.html")
        .string();
  }
  Result<api::UploadSummary> upload() { return definition(options).Upload(ctx, request()); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker site;
  pomex::testing::FakeTracker posters;
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  std::string content;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  Options options;
};

// The marker keeps an absent part apart from one that is present with no content, which several
// form fields are.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

// Follows a whole upload with a stored session: the form, the three files, the summary and the
// tracker's torrent copy.
TEST_F(FFAdapterTest, StoredSessionPostsTheMovieForm) {
  storeCookies();
  accept();
  auto got = upload();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(sent("/takelogin.php")) << "stored cookies: no login";
  auto req = sent("/takeupload.php");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Cookie"), "uid=7");
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  // The IMDb id is padded to seven digits, so 321 becomes tt0000321.
  const std::map<std::string, std::string> want = {
      {"MAX_FILE_SIZE", "10000000"},
      {"tags", ""},
      {"type", "19"},
      {"descr", ""},
      {"movie_type", "x264"},
      {"movie_source", "BluRay"},
      {"movie_imdb", "https://www.imdb.com/title/tt0000321"},
      {"pack", "0"},
  };
  // Counting the text parts catches a field nobody expected, which the loop over the wanted names
  // would miss.
  size_t textParts = 0;
  for (const auto& p : req->parts) textParts += p.IsFile() ? 0 : 1;
  EXPECT_EQ(textParts, want.size());
  for (const auto& [name, value] : want) EXPECT_EQ(partText(*req, name), value) << name;
  // The three extra parts are the torrent, the poster and the NFO.
  ASSERT_EQ(req->parts.size(), want.size() + 3);
  // The eight text fields come first, so the torrent is at index 8, with the poster at 9 and the
  // NFO at 10.
  const auto& file = req->parts[want.size()];
  EXPECT_EQ(file.name, "file");
  EXPECT_EQ(file.file_name, "Film.2019.1080p.BluRay.x264-GRP.torrent");
  // Comparing info hashes shows that the posted file still describes the same content as the
  // source torrent.
  EXPECT_EQ(testfakes::ReadWithLibtorrent(dir.WriteFile("posted.torrent", file.content).string())["hash"],
            torrent.InfoHash());
  EXPECT_EQ(req->parts[want.size() + 1].name, "poster");
  EXPECT_EQ(req->parts[want.size() + 1].file_name, "poster.jpg");
  EXPECT_EQ(req->parts[want.size() + 1].content, "JPEGDATA");
  EXPECT_EQ(req->parts[want.size() + 2].name, "nfo");
  EXPECT_EQ(req->parts[want.size() + 2].file_name, "Film.nfo");
  EXPECT_EQ(req->parts[want.size() + 2].content, "NFO text");

  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const auto& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.TorrentID, "4711");
  EXPECT_EQ(t.TorrentURL, site.URL("/details.php?id=4711"));
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  // The copy is read back from disk, so these checks cover what was really written and not just
  // the summary.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], kFFAnnounce);
  EXPECT_EQ(written["comment"], t.TorrentURL);
  EXPECT_EQ(written["source"], "FunFile");
  // A single request rules out both a login and a visit to the details page.
  EXPECT_EQ(site.Requests().size(), 1u) << "no redirect followed";
}

// With nothing stored, the login runs first and its cookie is carried by the upload that follows.
// The metadata is switched to a TV pack to cover that form as well.
TEST_F(FFAdapterTest, LoginForTheUploadWhenNothingIsStored) {
  meta.ExternalIDs.Category = "TV";
  meta.SeasonInt = 1;
  meta.TVPack = true;
  meta.Source = "WEB-DL";
  // 576p counts as SD, which together with the WEB-DL source gives "Web-SD" below.
  meta.Release.Resolution = "576p";
  cfg.Trackers.Trackers["FF"].AnnounceURL = "";
  site.Server().Respond("POST", "/takelogin.php",
                        FakeResponse::Redirect("/index.php").Header("Set-Cookie", "pass=abc; Path=/"));
  accept("/details.php?id=5");
  auto got = upload();
  ASSERT_TRUE(got) << got.error().Message();
  auto login = sent("/takelogin.php");
  ASSERT_TRUE(login);
  // The fields are in name order, the password has lost its spaces and the slash is encoded as
  // %2F.
  EXPECT_EQ(login->body, "login=Login&password=hunter2&returnto=%2Findex.php&username=tester");
  auto req = sent("/takeupload.php");
  ASSERT_TRUE(req);
  // The Path attribute of Set-Cookie is an instruction to the client and is not sent back.
  EXPECT_EQ(req->Header("Cookie"), "pass=abc");
  EXPECT_EQ(partText(*req, "type"), "7");
  EXPECT_EQ(partText(*req, "tv_type"), "Web-SD");
  EXPECT_EQ(partText(*req, "tv_source"), "HDTV");
  EXPECT_EQ(partText(*req, "tv_imdb"), "https://www.imdb.com/title/tt0000321");
  EXPECT_EQ(partText(*req, "pack"), "1");
  EXPECT_EQ(req->Part("movie_type"), nullptr);
  EXPECT_EQ(got->UploadedTorrents[0].TorrentPath, "") << "no announce: no tracker torrent";
  auto stored = cookies::LoadTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, "FF");
  EXPECT_TRUE(!stored || stored->empty()) << "the login's cookies are not stored";
}

// The upload endpoint is ready to accept in each case, so its absence from the recorded requests
// shows that the missing session stopped the work.
TEST_F(FFAdapterTest, SessionFailures) {
  struct Case {
    std::string name;
    std::string user, password;
    FakeResponse login;
    std::string message;
  };
  const Case cases[] = {
      {"no credentials", "", "x", FakeResponse::Text("unused"),
       "trackers: FF cookie invalid/missing and username/password not configured"},
      {"login page again", "tester", "hunter2", FakeResponse::Text("<form>login</form>"),
       "trackers: FF login failed status=200"},
      {"303 is not a login", "tester", "hunter2", FakeResponse::Redirect("/index.php", 303),
       "trackers: FF login failed status=303"},
  };
  for (const Case& c : cases) {
    // Without this, sent() could find a request left by the case before.
    site.Server().ClearRequests();
    site.Server().Respond("POST", "/takelogin.php", c.login);
    cfg.Trackers.Trackers["FF"].Username = c.user;
    cfg.Trackers.Trackers["FF"].Password = c.password;
    accept();
    auto got = upload();
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), c.message) << c.name;
    EXPECT_FALSE(sent("/takeupload.php")) << c.name;
  }
  cfg.Trackers.Trackers["FF"].Username = "";
  // A dry run is checked apart from the table because it reports a missing session in its own
  // words and does not try the login.
  auto dry = definition(options).BuildUploadDryRun(ctx, request());
  ASSERT_FALSE(dry);
  EXPECT_EQ(dry.error().Message(), "trackers: FF cookies not found");
}

// The upload succeeds in all six cases; what varies is whether the form has a poster part.
TEST_F(FFAdapterTest, PosterIsOnlyAnImageTheHostServed) {
  struct Case {
    std::string name;
    FakeResponse reply;
    int64_t limit;
    bool guarded;
    bool sentPoster;
  };
  FakeResponse notFound = FakeResponse::Text("<html>404 Not Found</html>", 404);
  FakeResponse page = FakeResponse::Text("<html>a page</html>");
  // The limit is inclusive: with a limit of 64, a 64 byte image is sent and a 65 byte one is left
  // out.
  const Case cases[] = {
      {"image", image("JPEG"), kMaxPosterBytes, true, true},
      {"404 body", notFound, kMaxPosterBytes, true, false},
      {"not an image", page, kMaxPosterBytes, true, false},
      {"at the cap", image(std::string(64, 'j')), 64, true, true},
      {"past the cap", image(std::string(65, 'j')), 64, true, false},
      {"loopback refused by the real guard", image("JPEG"), kMaxPosterBytes, false, false},
  };
  storeCookies();
  accept();
  for (const Case& c : cases) {
    site.Server().ClearRequests();
    posters.Server().Respond("GET", "/poster.jpg", c.reply);
    Options o = options;
    o.posterLimit = c.limit;
    // Without a guard in the options, the default one applies and refuses the loopback poster
    // host.
    if (!c.guarded) o.guard = nullptr;
    ASSERT_TRUE(definition(o).Upload(ctx, request())) << c.name;
    auto req = sent("/takeupload.php");
    ASSERT_TRUE(req) << c.name;
    EXPECT_EQ(req->Part("poster") != nullptr, c.sentPoster) << c.name;
  }
}

// Success needs both a 302 and an id in the Location. The table offers one without the other: a
// 303 that has the id, and a 302 that leads elsewhere.
TEST_F(FFAdapterTest, RefusalsLeaveTheFailurePage) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string message;
  };
  FakeResponse see = FakeResponse::Redirect("/details.php?id=4711", 303);
  // The message is expected to hold the text of the page without its tags, here "moved".
  see.body = "<html>moved</html>";
  const Case cases[] = {
      {"303 with the id", see, "trackers: FF upload failed status=303: moved"},
      {"302 elsewhere", FakeResponse::Redirect("/upload.php?error=1"), "trackers: FF upload failed status=302"},
      {"form again", FakeResponse::Text("<html>Missing torrent file</html>"),
       "trackers: FF upload failed status=200: Missing torrent file"},
  };
  storeCookies();
  for (const Case& c : cases) {
    // Removed first, so the file found afterwards must come from this case.
    fs::remove(failureArtifact());
    site.Server().Respond("POST", "/takeupload.php", c.reply);
    auto got = upload();
    ASSERT_FALSE(got) << c.name;
    // The comparison is by prefix, which leaves room for further detail after the expected text.
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.message)) << c.name << ": " << got.error().Message();
    EXPECT_TRUE(fs::exists(failureArtifact())) << c.name;
  }
  // Eleven characters at a time, the body ends at 70004, past the 65536 limit, so the saved page
  // has to be cut.
  std::string big;
  while (big.size() < 70000) big += "error page ";
  fs::remove(failureArtifact());
  site.Server().Respond("POST", "/takeupload.php", FakeResponse::Text(big, 500));
  ASSERT_FALSE(upload());
  // The read limit of 1048576 is far above the reply limit, so an uncut page would show its full
  // size here.
  auto artifact = files::ReadFile(failureArtifact(), 1 << 20);
  ASSERT_TRUE(artifact);
  EXPECT_EQ(artifact->size(), static_cast<size_t>(kReplyLimit));
}

// The site accepts the upload but the local copy fails. The error has its own type, so a caller
// can tell this from an upload that was refused.
TEST_F(FFAdapterTest, UnwritableTrackerTorrentIsNotASuccess) {
  storeCookies();
  accept();
  auto artifact = ResolveTrackerTorrentArtifactPath(cfg.MainSettings.DBPath, "FF", meta);
  ASSERT_TRUE(artifact);
  // A directory at the path where the torrent copy belongs makes writing it fail.
  fs::create_directories(*artifact);
  auto got = upload();
  ASSERT_FALSE(got);
  EXPECT_NE(errors::As<commonhttp::UploadedWithWarnings>(got.error()), nullptr) << got.error().Message();
}

TEST_F(FFAdapterTest, StalledUploadEndsWithTheContext) {
  storeCookies();
  auto stall = site.Stall("POST", "/takeupload.php");
  auto [cctx, cancel] = WithCancel(ctx);
  // Upload blocks until the reply arrives, so it runs on another thread while this one cancels the
  // context.
  auto up = std::async(std::launch::async, [&, c = cctx] { return definition(options).Upload(c, request()); });
  // Waiting first makes sure the request is under way; an earlier cancel could end the upload
  // before it reached the site.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  auto got = up.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: FF upload request: ")) << got.error().Message();
}

// No cookies are stored, so the configured username and password alone have to make the dry run
// ready.
TEST_F(FFAdapterTest, DryRunSendsNothingAnywhere) {
  auto got = definition(options).BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(site.Requests().empty()) << "no login";
  EXPECT_TRUE(posters.Requests().empty()) << "no poster fetched";
  EXPECT_EQ(got->Status, "ready");
  EXPECT_EQ(got->Message, "dry-run payload generated");
  EXPECT_EQ(got->ReleaseName, "Film.2019.1080p.BluRay.x264-GRP");
  EXPECT_EQ(got->DescriptionGroup, "ff");
  EXPECT_EQ(got->Endpoint, site.URL("/takeupload.php"));
  EXPECT_EQ(got->Payload["movie_type"], "x264");
  // The release has an NFO and a poster address too, yet the view lists the torrent alone.
  ASSERT_EQ(got->Files.size(), 1u);
  EXPECT_EQ(got->Files[0].Field, "file");
  EXPECT_TRUE(got->Files[0].Present);
}

// Each case sets a few values on empty metadata and names the form fields it cares about; fields
// it does not name are left unchecked. The absent list guards against fields of another group
// slipping in.
TEST(FFFormTest, Groups) {
  struct Case {
    std::string name;
    std::function<void(api::PreparedMetadata&)> set;
    std::map<std::string, std::string> want;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"anime special",
       [](api::PreparedMetadata& m) {
         // No season is set here, and the result is "TVSpecial" despite the MOVIE category. The
         // next case adds season 1 and gets "Movie".
         m.Anime = true, m.ExternalIDs.Category = "MOVIE", m.VideoEncode = "H.264", m.Release.Resolution = "1080p";
       },
       {{"type", "44"},
        {"anime_type", "TVSpecial"},
        {"anime_v_codec", "h264"},
        {"anime_v_res", "1080p"},
        {"anime_container", "mkv"},
        {"anime_v_dar", "16_9"},
        {"anime_source", "Anime Series"}},
       {"pack", "movie_imdb", "tv_imdb"}},
      {"anime movie",
       [](api::PreparedMetadata& m) { m.Anime = true, m.SeasonInt = 1, m.ExternalIDs.Category = "movie"; },
       {{"anime_type", "Movie"}},
       {}},
      {"anime series",
       [](api::PreparedMetadata& m) { m.Anime = true, m.SeasonInt = 1, m.ExternalIDs.Category = "TV"; },
       {{"anime_type", "TVSeries"}},
       {}},
      {"movie WEB-DL",
       [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "MOVIE", m.Source = "WEB-DL"; },
       {{"movie_source", "BluRay"}},
       {}},
      {"movie WEBDL",
       [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "MOVIE", m.Source = "WEBDL"; },
       {{"movie_source", "WebRIP"}},
       {}},
      {"movie DVD",
       [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "movie ", m.Source = "DVD"; },
       {{"movie_type", "DVDR"}, {"movie_source", "DVD"}, {"type", "19"}},
       {"tv_type"}},
      {"TV HDTV 720p x265",
       [](api::PreparedMetadata& m) {
         // 720p counts as HD and the encoder picks the prefix, hence "x265-HD".
         m.ExternalIDs.Category = "TV", m.Source = "HDTV", m.Release.Resolution = "720p", m.VideoEncode = "x265";
       },
       {{"tv_type", "x265-HD"}, {"tv_source", "HDTV"}, {"pack", "0"}},
       {}},
      {"TV 480i is not SD",
       [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "TV", m.Release.Resolution = "480i"; },
       {{"tv_type", "x264-HD"}},
       {}},
      {"no category", [](api::PreparedMetadata&) {}, {{"type", "19"}, {"tv_type", "x264-HD"}}, {"movie_type"}},
      {"category from the analysis",
       [](api::PreparedMetadata& m) { m.DarodIrarCategory = "MOVIE"; },
       {{"movie_type", "x264"}},
       {}},
      {"IMDb record without address",
       [](api::PreparedMetadata& m) { m.ExternalIDs.IMDBID = 321, m.ExternalMetadata.IMDB.emplace(); },
       {{"tv_imdb", ""}},
       {}},
  };
  for (const Case& c : cases) {
    // Fresh metadata for each case keeps one case's settings out of the next.
    api::PreparedMetadata m;
    c.set(m);
    auto f = formFields(m, "d");
    // Indexing adds an entry for a key that is missing, so a name in the wanted list must not be
    // in the absent list as well.
    for (const auto& [k, v] : c.want) EXPECT_EQ(f[k], v) << c.name << " " << k;
    for (const auto& k : c.absent) EXPECT_EQ(f.count(k), 0u) << c.name << " " << k;
  }
}

// A scene release uses its scene name, trimmed, once there is one. Until then the release name
// serves, with its spaces turned into dots.
TEST(FFFormTest, Names) {
  api::PreparedMetadata m;
  m.Scene = true;
  m.ReleaseName = "Some Name 2019";
  EXPECT_EQ(resolveName(m), "Some.Name.2019") << "a scene release without its scene name";
  m.SceneName = " Some.Scene-GRP ";
  EXPECT_EQ(resolveName(m), "Some.Scene-GRP");
  EXPECT_EQ(resolveName(api::PreparedMetadata{}), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::ff
