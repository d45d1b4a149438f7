// The HDS adapter against a loopback HDS site.
#include "trackers/impl/hds/adapter.h"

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
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::hds {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

constexpr const char* kHDSAnnounce = "https://hds.example/announce/abc";

// Each test gets its own temporary directory, database and fake site. SetUp leaves a movie that
// passes validateUpload, and tests alter meta or cfg from there.
class HDSAdapterTest : public ::testing::Test {
 public:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    cfg.Trackers.Trackers["HDS"].AnnounceURL = kHDSAnnounce;
    cfg.Description.ScreenshotHeader = " [b]Shots[/b] ";
    // The database, the auth file and the stored cookie all hang on the same DBPath, which is
    // where the adapter looks for its cookies.
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(cfg.MainSettings.DBPath, "alice", "a long enough password"));
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, "HDS", {{"uid", "3"}}));

    content = std::string(20000, 'h');
    // Built from the same name and bytes as the media file written below, so torrent and source
    // agree.
    torrent = testfakes::BuildTorrent("Film.2019.mkv", content);
    // The blanks around this name and the YouTube value are there to show that the form trims
    // them.
    meta.ReleaseName = " Film 2019 1080p BluRay x264-GRP ";
    meta.Release.Resolution = "1080p";
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalIDs.IMDBID = 42;
    auto& tmdb = meta.ExternalMetadata.TMDB.emplace();
    tmdb.Genres = "Drama";
    tmdb.YouTube = " yt ";
    meta.SourcePath = dir.WriteFile("media/Film.2019.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    // The redirect in the first test leads here, so the address needs an answer when it is
    // followed.
    site.Server().Respond("GET", "/download.php", FakeResponse::Text("<html>ready</html>"));
  }
  void TearDown() override {
    // repo is still null if SetUp stopped at opening the database.
    if (repo) (void)repo->Close();
  }
  // Reads cfg and meta at the moment of the call, so a test must make its changes before calling
  // this.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "HDS";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["HDS"];
    r.AppConfig = cfg;
    r.Repo = repo;
    return r;
  }
  void answer(FakeResponse r) { site.Server().Respond("POST", "/index.php", std::move(r)); }
  // The failure page lies in the directory of the release's clean torrent; its ending comes from
  // failure_artifact in the reply rules.
  std::string failureArtifact() {
    return (fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[HDS]upload_failure.html")
        .string();
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker site;
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::string content;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  // Must stay declared after site: members are built in order, and this one needs the fake site's
  // address.
  definition hds{site.BaseURL()};
};

// An absent part reads as "<missing>", which keeps it apart from a part sent empty, such as
// nuk_rea.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(HDSAdapterTest, PostsTheMovieFormAndFollowsTheRedirect) {
  dir.WriteFile("media/Film.nfo", "the nfo");
  // The id is in the redirect's address alone, as the page it leads to has no link. The "&ok=1"
  // checks that the id ends before it.
  answer(FakeResponse::Redirect("/download.php?id=ab12&ok=1"));
  auto got = hds.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  // Request 0 is the POST; the followed GET comes after it.
  auto req = site.Requests().at(0);
  EXPECT_EQ(req.QueryValue("page"), "upload");
  EXPECT_EQ(req.Header("Cookie"), "uid=3");
  // Category 19 is the movie number for 1080p. The info field is left out here because it is
  // checked by its parts below.
  const std::map<std::string, std::string> want = {
      {"nuk_rea", ""},
      {"nuk", "false"},
      {"req", "false"},
      {"submit", "Send"},
      {"user_id", ""},
      {"category", "19"},
      {"filename", "Film 2019 1080p BluRay x264-GRP"},
      {"genre", "Drama"},
      {"imdb", "https://www.imdb.com/title/tt0000042"},
      {"t3d", "false"},
      {"youtube_video", "yt"},
      {"anonymous", "false"},
  };
  for (const auto& [k, v] : want) EXPECT_EQ(partText(req, k), v) << k;
  std::string info = partText(req, "info");
  // The configured header arrives trimmed, and with no screenshots the signature follows it
  // directly.
  EXPECT_TRUE(strings::Contains(
      info, "[b]Shots[/b]\n\n[center][url=https://github.com/pomex-app/pomex][size=2]Uploaded by pomex"))
      << info;
  const auto* file = req.Part("torrent");
  ASSERT_NE(file, nullptr);
  // Compares info hashes, so the posted file must still describe the same torrent.
  EXPECT_EQ(testfakes::ReadWithLibtorrent(dir.WriteFile("posted.torrent", file->content).string())["hash"],
            torrent.InfoHash());
  ASSERT_NE(req.Part("nfo"), nullptr);
  EXPECT_EQ(req.Part("nfo")->content, "the nfo");
  const auto& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "ab12");
  EXPECT_EQ(t.TorrentURL, site.URL("/index.php?page=torrent-details&id=ab12"));
  EXPECT_EQ(t.DownloadURL, site.URL("/download.php?id=ab12"));
  // The written copy carries the user's announce URL, the new torrent's page as its comment, and
  // the site's source tag.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], kHDSAnnounce);
  EXPECT_EQ(written["comment"], t.TorrentURL);
  EXPECT_EQ(written["source"], "HD-Space");
}

TEST_F(HDSAdapterTest, TVEpisodeAndTheIdOfThePage) {
  // A lower-case category must still count as TV, and 1080i as full HD, which together give 22.
  meta.ExternalIDs.Category = "tv";
  meta.Release.Resolution = "1080i";
  meta.EpisodeTitle = "Pilot";
  meta.EpisodeOverview = "It begins.";
  // With no announce URL there is no torrent copy, hence the empty TorrentPath expected at the
  // end.
  cfg.Trackers.Trackers["HDS"].AnnounceURL = "";
  // No redirect this time, so the id has to come from the page's link.
  answer(FakeResponse::Text("<a href=\"download.php?id=XY9\">Download</a>"));
  auto got = hds.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = site.Requests().at(0);
  EXPECT_EQ(partText(req, "category"), "22");
  EXPECT_TRUE(strings::Contains(partText(req, "info"), "[center]Pilot[/center]\n\n[center]It begins.[/center]"));
  EXPECT_EQ(req.Part("nfo"), nullptr);
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "XY9");
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentPath, "");
}

// Each reply must end in an error that names the status and must leave a failure page on disk,
// even where a torrent id can be read from the reply.
TEST_F(HDSAdapterTest, Refusals) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string message;
  };
  // The text has 11 characters, so the loop ends at 70004 bytes, past the 65536 of kReplyLimit.
  std::string big;
  while (big.size() < 70000) big += "bad upload ";
  // An id is not accepted from plain text, from links to two different torrents, from a page that
  // reports a failure, or with a 404. The first case also checks that the page's text reaches the
  // message without its tags.
  const Case cases[] = {
      {"no link", FakeResponse::Text("<html>Upload failed: bad torrent</html>"),
       "trackers: HDS upload failed status=200: Upload failed: bad torrent"},
      {"id only in the text", FakeResponse::Text("<p>see download.php?id=77</p>"),
       "trackers: HDS upload failed status=200"},
      {"links to two torrents",
       FakeResponse::Text("<a href=\"download.php?id=1\">a</a><a href=\"download.php?id=2\">b</a>"),
       "trackers: HDS upload failed status=200"},
      {"a duplicate linking the torrent it clashed with",
       FakeResponse::Text("<p>Upload failed! This torrent already exists: <a href=\"download.php?id=9\">it</a></p>"),
       "trackers: HDS upload failed status=200"},
      {"404 with a link", FakeResponse::Text("<a href=\"download.php?id=1\">a</a>", 404),
       "trackers: HDS upload failed status=404"},
      {"page past the cap", FakeResponse::Text(big, 500), "trackers: HDS upload failed status=500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's page, so the one read below was written by this case.
    fs::remove(failureArtifact());
    answer(c.reply);
    auto got = hds.Upload(ctx, request());
    ASSERT_FALSE(got);
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.message)) << got.error().Message();
    auto artifact = files::ReadFile(failureArtifact(), 1 << 20);
    ASSERT_TRUE(artifact);
    // Matters for the last case, where the 70004 bytes must have been cut.
    EXPECT_LE(artifact->size(), static_cast<size_t>(kReplyLimit));
  }
}

// A blocked release still gets a dry run with its reason, while a real upload fails before it
// reaches the site.
TEST_F(HDSAdapterTest, Blocks) {
  struct Case {
    std::string name;
    std::string resolution;
    int64_t imdb;
    std::string reason;
  };
  // The fixture has no IMDB record, so id 0 leaves no URL. The 480p case lacks both requirements
  // and must report the IMDb one.
  const Case cases[] = {
      {"576p", "576p", 42, std::string(kReasonResolution)},
      {"no resolution", "", 42, std::string(kReasonResolution)},
      {"capital P", "1080P", 42, std::string(kReasonResolution)},
      {"no IMDb", "720p", 0, std::string(kReasonNoIMDb)},
      {"no IMDb wins", "480p", 0, std::string(kReasonNoIMDb)},
      {"2160p", "2160p", 42, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meta.Release.Resolution = c.resolution;
    meta.ExternalIDs.IMDBID = c.imdb;
    auto dry = hds.BuildUploadDryRun(ctx, request());
    ASSERT_TRUE(dry) << dry.error().Message();
    EXPECT_EQ(dry->Status, c.reason.empty() ? "ready" : "blocked");
    // The real upload is tried for blocked cases only, since the 2160p one would post.
    if (!c.reason.empty()) {
      EXPECT_EQ(dry->Message, c.reason);
      auto up = hds.Upload(ctx, request());
      ASSERT_FALSE(up);
      EXPECT_EQ(up.error().Message(), "trackers: HDS " + c.reason);
    }
    ASSERT_EQ(dry->Files.size(), 1u);
    EXPECT_EQ(dry->Files[0].Field, "torrent");
  }
  // Holds for the whole loop: neither the dry runs nor the refused uploads sent a request.
  EXPECT_TRUE(site.Requests().empty());
}

// Cancelling the context must end an upload that is waiting for the site's answer.
TEST_F(HDSAdapterTest, StalledSiteEndsWithTheContext) {
  auto stall = site.Stall("POST", "/index.php");
  auto [cctx, cancel] = WithCancel(ctx);
  // Runs on another thread because Upload blocks until it is cancelled; c is the worker's own copy
  // of the context.
  auto up = std::async(std::launch::async, [&, c = cctx] { return hds.Upload(c, request()); });
  // Cancelling before the request has arrived would test a different path, so wait for the stall
  // first.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  auto got = up.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: HDS upload request: ")) << got.error().Message();
}

// Calls the form helpers directly, without a site or database.
TEST(HDSFormTest, CategoriesAndScreenshots) {
  struct Case {
    std::string name;
    std::function<void(api::PreparedMetadata&)> set;
    int want;
  };
  // The BDMV case is also marked REMUX to show that the disc check wins. At "2160P" the
  // documentary gets 47 but the anime 27, as only the former ignores case. The last case sets no
  // category and so counts as a movie.
  const Case cases[] = {
      {"BDMV", [](api::PreparedMetadata& m) { m.DiscType = "bdmv", m.Type = "REMUX"; }, 15},
      {"remux", [](api::PreparedMetadata& m) { m.Type = "REMUX"; }, 40},
      {"documentary 2160P",
       [](api::PreparedMetadata& m) {
         m.ExternalMetadata.TMDB.emplace().Keywords = "Documentary", m.Release.Resolution = "2160P";
       },
       47},
      {"anime 2160P", [](api::PreparedMetadata& m) { m.Anime = true, m.Release.Resolution = "2160P"; }, 27},
      {"TV 1080i", [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "tv", m.Release.Resolution = "1080i"; }, 22},
      {"movie 720p", [](api::PreparedMetadata& m) { m.Release.Resolution = "720p"; }, 18},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    c.set(m);
    EXPECT_EQ(resolveCategoryID(m), c.want) << c.name;
  }
  auto shot = [](std::string web, std::string img) {
    api::ScreenshotImage s;
    s.WebURL = std::move(web);
    s.ImgURL = std::move(img);
    return s;
  };
  api::ScreenshotImage box = shot("https://imgbox.com/a", "https://thumbs.imgbox.com/a.png");
  api::ScreenshotImage other = shot("https://host/b", "https://host/b.png");
  api::ScreenshotImage noPage = shot("", "https://host/c.png");
  // The two imgbox images share a line and the repeated one is kept, the image without a page is
  // dropped, and the newline after the last image does not add a blank line.
  EXPECT_EQ(screenshotBlock({box, box, other, noPage}),
            "[center]\n[url=https://imgbox.com/a][img]https://thumbs.imgbox.com/a.png[/img][/url]"
            "[url=https://imgbox.com/a][img]https://thumbs.imgbox.com/a.png[/img][/url]"
            "[url=https://host/b][img]https://host/b.png[/img][/url]\n[/center]");
  EXPECT_EQ(screenshotBlock({noPage}), "");

  api::PreparedMetadata m;
  // Both records exist but only IMDB has a genre, so falling back on an empty TMDB list would show
  // up as "Drama".
  m.ExternalMetadata.TMDB.emplace();
  m.ExternalMetadata.IMDB.emplace().Genres = "Drama";
  EXPECT_EQ(resolveGenres(m), "") << "the TMDB record's genres, even empty";
}

}  // namespace
}  // namespace pomex::trackers::impl::hds
